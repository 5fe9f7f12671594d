// Acts on the modal dialogs a flow opens: each step runs once on the next dialog that comes up.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>

class ModalDriver : public QObject
{
public:
    using Step = std::function<void(QWidget* dialog)>;

    ModalDriver()
    {
        connect(&m_timer, &QTimer::timeout, this, &ModalDriver::Poll);
        m_timer.start(5);
    }

    ModalDriver& Then(Step step)
    {
        m_steps.push_back({nullptr, std::move(step)});
        return *this;
    }

    // A step for a dialog that may close before it is seen: skipped when the next dialog is
    // not a Dialog.
    template <typename Dialog>
    ModalDriver& ThenIfShown(Step step)
    {
        m_steps.push_back(
            {[](QWidget* dialog) { return qobject_cast<Dialog*>(dialog) != nullptr; }, std::move(step)});
        return *this;
    }

    // Steps not run yet. A dialog that comes up after the last step is closed as cancelled.
    std::size_t Pending() const { return m_steps.size(); }
    int DialogsSeen() const { return m_seen; }

private:
    void Poll()
    {
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog == m_last || !dialog->isVisible()) {
            return;
        }
        m_last = dialog;
        ++m_seen;
        while (!m_steps.empty() && m_steps.front().accepts && !m_steps.front().accepts(dialog)) {
            m_steps.pop_front();
        }
        if (m_steps.empty()) {
            // Not scripted: closed as cancelled, so that the flow cannot hang the test.
            dialog->close();
            return;
        }
        Step step = std::move(m_steps.front().step);
        m_steps.pop_front();
        step(dialog);
    }

    QTimer m_timer;
    QPointer<QWidget> m_last;
    struct Entry
    {
        std::function<bool(QWidget*)> accepts; // null: any dialog
        Step step;
    };
    std::deque<Entry> m_steps;
    int m_seen = 0;
};
