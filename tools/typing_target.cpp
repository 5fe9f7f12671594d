// A window that records the keys typed into it, for the end-to-end typing tests.
//
// Usage: typing_target <record-file>
// The record file is created once the window has the keyboard focus; every key press is then
// appended to it: its text as it stands, Return as a line break, and a key pressed together
// with Control, Alt or Meta as "<Ctrl+Alt+Z>", so that leaked modifiers show.

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QKeySequence>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

// A forgotten window must not outlive the test that started it.
constexpr int kLifetimeMs = 120'000;

bool isModifierKey(int key)
{
    switch (key) {
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
        return true;
    default:
        return false;
    }
}

QString describe(const QKeyEvent& event)
{
    if (isModifierKey(event.key())) {
        return {};
    }
    if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)) {
        return "<" + QKeySequence(event.keyCombination()).toString(QKeySequence::PortableText) + ">";
    }
    if (event.key() == Qt::Key_Return || event.key() == Qt::Key_Enter) {
        return "\n";
    }
    return event.text();
}

class RecordingWindow : public QWidget
{
public:
    explicit RecordingWindow(const QString& path) : m_record(path)
    {
        setWindowTitle("typing target");
        setFocusPolicy(Qt::StrongFocus);
    }

protected:
    void focusInEvent(QFocusEvent*) override
    {
        if (!m_record.isOpen()) {
            m_record.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered);
        }
    }

    void keyPressEvent(QKeyEvent* event) override
    {
        const QString entry = describe(*event);
        if (!entry.isEmpty() && m_record.isOpen()) {
            m_record.write(entry.toUtf8());
        }
    }

private:
    QFile m_record;
};

} // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: typing_target <record-file>\n", stderr);
        return 2;
    }
    RecordingWindow window(QString::fromLocal8Bit(argv[1]));
    window.resize(200, 100);
    window.show();
    window.activateWindow();
    QTimer::singleShot(kLifetimeMs, &app, &QCoreApplication::quit);
    return app.exec();
}
