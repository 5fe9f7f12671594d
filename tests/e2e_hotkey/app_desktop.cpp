/*
 * Runs a private desktop for a test: an X server, the simulated key, the application and a window
 * that records typing. One environment ties them together by naming the display, the key's socket
 * and the directories, which lie in a temporary directory of their own. The start calls block
 * until their program gives a sign of life: a socket file, a line on the error output or the
 * record file. The key comes before the application, which reaches it through that socket, and the
 * destructor stops them in the opposite order.
 */
#include "app_desktop.h"

#include "support/wait_until.h"

#include <QDir>
#include <QFile>

namespace {

// The application says so when asked through this variable (see its start-up report).
const char* const kReportStartup = "KEYWARDEN_REPORT_STARTUP";
const char* const kFirstCodesPainted = "first codes painted";

// Asks politely first and kills only after five seconds, so one stubborn process can hold up the
// end by about ten.
void stop(QProcess& process)
{
    if (process.state() != QProcess::NotRunning) {
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(5000);
        }
    }
}

} // namespace

AppDesktop::AppDesktop(AppDesktopPrograms programs) : m_programs(std::move(programs))
{
    for (QProcess* process : {&m_key, &m_application, &m_target}) {
        process->setProcessEnvironment(Environment());
    }
    QDir(m_dir.path()).mkpath("config");
    QDir(m_dir.path()).mkpath("run");
    // The XDG rules want the runtime directory open to its owner only.
    QFile::setPermissions(m_dir.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

AppDesktop::~AppDesktop()
{
    // The application first, so that it never sees its key vanish on the way out.
    for (QProcess* process : {&m_target, &m_application, &m_key}) {
        stop(*process);
    }
}

bool AppDesktop::IsReady() const
{
    return !m_xvfb.display().empty() && m_dir.isValid();
}

QProcessEnvironment AppDesktop::Environment() const
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert("DISPLAY", QString::fromStdString(m_xvfb.display()));
    environment.insert("QT_QPA_PLATFORM", "xcb");
    environment.insert("XDG_CONFIG_HOME", m_dir.filePath("config"));
    environment.insert("XDG_RUNTIME_DIR", m_dir.filePath("run"));
    environment.insert("KEYWARDEN_HID", "unix:" + SocketPath());
    // The inherited values would point the programs at the session the tests are run from.
    environment.remove("DBUS_SESSION_BUS_ADDRESS");
    environment.remove("WAYLAND_DISPLAY");
    return environment;
}

QString AppDesktop::SocketPath() const
{
    return m_dir.filePath("key.sock");
}

bool AppDesktop::StartKey(const QStringList& arguments)
{
    m_key.setProcessChannelMode(QProcess::ForwardedChannels);
    m_key.start(m_programs.simulator, QStringList{"--socket", SocketPath()} + arguments);
    return WaitFor([this] { return QFile::exists(SocketPath()); });
}

bool AppDesktop::RunCommandLine(const QStringList& arguments, const QByteArray& input, QString* output)
{
    QProcess tool;
    tool.setProcessEnvironment(Environment());
    tool.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    tool.start(m_programs.commandLine, arguments);
    tool.write(input);
    // Closing the channel gives the tool its end of input, even when the input is empty; a tool
    // that reads to the end would otherwise wait until the limit.
    tool.closeWriteChannel();
    const bool ran =
        tool.waitForFinished(10000) && tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
    // Filled on failure too, so what the tool printed before it failed can still be read.
    if (output != nullptr) {
        *output = QString::fromUtf8(tool.readAllStandardOutput());
    }
    return ran;
}

bool AppDesktop::ControlKey(const QString& command)
{
    QProcess control;
    control.setProcessEnvironment(Environment());
    control.start(m_programs.simulator, {"ctl", SocketPath(), command});
    return control.waitForFinished(10000) && control.exitCode() == 0;
}

bool AppDesktop::StartApplication()
{
    // Replaces the environment set in the constructor, so the start-up report is asked of the
    // application alone.
    QProcessEnvironment environment = Environment();
    environment.insert(kReportStartup, "1");
    m_application.setProcessEnvironment(environment);
    m_application.setProcessChannelMode(QProcess::SeparateChannels);
    m_application.setStandardOutputFile(QProcess::nullDevice());
    m_application.start(m_programs.keywarden);
    return WaitFor([this] {
        // Each read empties the channel, so the pieces are collected until the awaited text is
        // whole.
        m_applicationErrors += QString::fromUtf8(m_application.readAllStandardError());
        return m_applicationErrors.contains(kFirstCodesPainted);
    });
}

bool AppDesktop::StartTarget()
{
    m_target.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    const QString record = m_dir.filePath("record.txt");
    m_target.start(m_programs.typingTarget, {record});
    return WaitFor([record] { return QFile::exists(record); });
}

bool AppDesktop::FocusTarget()
{
    const QString window = FindWindow("typing target");
    // Without a window id xdotool is not called at all.
    return !window.isEmpty() && Xdotool({"windowfocus", "--sync", window});
}

bool AppDesktop::Xdotool(const QStringList& arguments)
{
    std::vector<std::string> argv{"xdotool"};
    for (const QString& argument : arguments) {
        argv.push_back(argument.toStdString());
    }
    return runProgram(argv, m_xvfb.display()) == 0;
}

QString AppDesktop::FindWindow(const QString& title)
{
    QProcess search;
    search.setProcessEnvironment(Environment());
    // The name is a regular expression. The anchors keep "typing target" from matching a longer
    // title, but special characters within a title keep their meaning.
    search.start("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    search.waitForFinished(10000);
    const QStringList found =
        QString::fromUtf8(search.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    return found.isEmpty() ? QString() : found.constFirst();
}

std::string AppDesktop::Record() const
{
    QFile file(m_dir.filePath("record.txt"));
    // A missing file reads as an empty record, so callers can poll and compare sizes without a
    // separate check.
    return file.open(QIODevice::ReadOnly) ? file.readAll().toStdString() : std::string();
}

QString AppDesktop::SettingsFilePath() const
{
    return m_dir.filePath("config/VLTOTP.ini");
}

QByteArray AppDesktop::SettingsFile() const
{
    QFile file(SettingsFilePath());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool AppDesktop::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    return WaitUntil(done, limit);
}
