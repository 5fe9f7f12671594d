// The application's command line, read before the toolkit starts.
#pragma once

#include <QString>
#include <QStringList>

struct StartupOptions
{
    bool minimized = false; // start in the tray (or minimised where there is no tray)
    bool help = false;
    bool version = false;
    QString error; // not empty: the command line is wrong and this says why
};

// Reads the options; arguments that are not ours (the toolkit's own, such as -platform)
// are left alone.
StartupOptions ParseStartupOptions(const QStringList& arguments);

// What --help prints, with the environment variables the application reads.
QString StartupHelpText();
// The project's version, the one the package carries too.
QString ApplicationVersion();
// What --version prints.
QString StartupVersionText();
