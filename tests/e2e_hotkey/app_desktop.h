// The application as a user meets it, on a private X server: the simulated key daemon, the
// keywarden window on it, and a window that records what is typed into it.
#pragma once

#include "tools/xvfb_server.h"

#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <chrono>
#include <functional>
#include <string>

struct AppDesktopPrograms
{
    QString keywarden;
    QString simulator;    // r7m7-sim
    QString typingTarget; // records what it receives
    QString commandLine;  // keywarden-cli
};

class AppDesktop
{
public:
    explicit AppDesktop(AppDesktopPrograms programs);
    ~AppDesktop();
    AppDesktop(const AppDesktop&) = delete;
    AppDesktop& operator=(const AppDesktop&) = delete;

    // Whether the X server and the temporary folder came up.
    bool IsReady() const;
    const std::string& Display() const { return m_xvfb.display(); }

    // Starts the key daemon with these arguments (besides its socket) and waits for its socket.
    bool StartKey(const QStringList& arguments);
    // Runs keywarden-cli against the key, with this standard input; whether it succeeded. Its
    // standard output goes to output when given.
    bool RunCommandLine(const QStringList& arguments, const QByteArray& input = {},
                        QString* output = nullptr);
    // A CONTROL request to the key ("unplug", "plug", ...); whether it was answered.
    bool ControlKey(const QString& command);

    // Starts the application against the key and waits until its first codes are painted.
    bool StartApplication();
    // Starts the recording window and waits until it has the keyboard focus.
    bool StartTarget();
    // Gives the recording window the keyboard focus again (after a dialog of the application).
    bool FocusTarget();

    // Keys pressed and windows found the way a user's tools do it, in xdotool's words.
    bool Xdotool(const QStringList& arguments);
    // The X window id of a window with this title, or empty.
    QString FindWindow(const QString& title);

    // Everything the recording window received so far.
    std::string Record() const;
    // The settings file the application keeps.
    QString SettingsFilePath() const;
    QByteArray SettingsFile() const;

    // WaitUntil with the longer default a whole application on a private X server needs.
    static bool WaitFor(const std::function<bool()>& done,
                        std::chrono::milliseconds limit = std::chrono::seconds(10));

private:
    QProcessEnvironment Environment() const;
    QString SocketPath() const;

    AppDesktopPrograms m_programs;
    XvfbServer m_xvfb;
    QTemporaryDir m_dir;
    QProcess m_key;
    QProcess m_application;
    QProcess m_target;
    QString m_applicationErrors;
};
