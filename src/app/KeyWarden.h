// The application object: prepares the toolkit and runs the main window modally.
#pragma once

#include "KeyWardenDlg.h"

#include <QApplication>

class CKeyWardenApp : public QApplication
{
    Q_OBJECT
public:
    CKeyWardenApp(int& argc, char** argv);

    // Runs the main window until it closes, listening on activationSocket for second starts.
    // Always false: there is no event loop after it.
    bool InitInstance(StartMode startMode, const QString& activationSocket);
};
