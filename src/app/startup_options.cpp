/*
 * Turns the command line into a plain StartupOptions value and supplies the texts for help and
 * version. Parsing only records what was asked: nothing is printed and nothing exits here, so the
 * caller decides whether an error, help or version comes first. The version text is built on
 * ApplicationVersion, so both report the same string.
 */
#include "app/startup_options.h"

StartupOptions ParseStartupOptions(const QStringList& arguments)
{
    StartupOptions options;
    for (const QString& argument : arguments) {
        if (argument == QLatin1String("--minimized")) {
            options.minimized = true;
        } else if (argument == QLatin1String("--help") || argument == QLatin1String("-h")) {
            options.help = true;
        } else if (argument == QLatin1String("--version")) {
            options.version = true;
        } else if (argument.startsWith(QLatin1String("--"))) {
            // The loop goes on after an error, so the last unknown option is the one reported:
            // "--foo --bar" names --bar, and flags recognised on either side stay set. Matching is
            // exact, so "--minimized=1" ends up here too.
            options.error = QStringLiteral("unknown option %1 (see keywarden --help)").arg(argument);
        }
    }
    return options;
}

QString StartupHelpText()
{
    return QStringLiteral(
        "usage: keywarden [--minimized]\n"
        "\n"
        "Shows the one-time-password codes stored on an R7M7 security key, types the code of the\n"
        "account tagged [A] on Ctrl+Alt+letter, and waits in the system tray.\n"
        "\n"
        "Options:\n"
        "  --minimized   start in the tray without showing the window (minimised to the\n"
        "                taskbar where there is no tray)\n"
        "  --help        this text\n"
        "  --version     the application's version\n"
        "\n"
        "A second start brings the running window to the front.\n"
        "\n"
        "Environment:\n"
        "  KEYWARDEN_HID             how keys are reached: hidapi (the default) or unix:PATH,\n"
        "                            the socket of a simulated key (r7m7-sim)\n"
        "  XDG_CONFIG_HOME           folder of the settings file VLTOTP.ini and of the autostart\n"
        "                            entry (default: ~/.config)\n"
        "  XDG_RUNTIME_DIR           folder of the single-instance lock and its socket\n"
        "  KEYWARDEN_REPORT_STARTUP  when set, prints when the first codes are painted\n"
        "  QT_QPA_PLATFORM           the toolkit's display platform (xcb, wayland, offscreen)\n");
}

QString ApplicationVersion()
{
    // QStringLiteral needs a literal, so KW_VERSION must expand to a quoted string.
    return QStringLiteral(KW_VERSION);
}

QString StartupVersionText()
{
    return QStringLiteral("keywarden %1\n").arg(ApplicationVersion());
}
