// The application object: prepares the toolkit and runs the main window.
#pragma once

#include "app/main_window.h"

#include <QApplication>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // Runs the main window until it closes ("Exit" or the window's close), listening on
    // activationSocket for second starts; returns the event loop's exit code.
    int Run(StartMode startMode, const QString& activationSocket);
};
