// The application object: prepares the toolkit and runs the main window modally.
#pragma once

#include "app/main_window.h"

#include <QApplication>

class Application : public QApplication
{
    Q_OBJECT
public:
    Application(int& argc, char** argv);

    // Runs the main window until it closes, listening on activationSocket for second starts.
    // Always false: there is no event loop after it.
    bool InitInstance(StartMode startMode, const QString& activationSocket);
};
