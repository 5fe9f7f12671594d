// The application object: prepares the toolkit and runs the main window modally.
#pragma once

#include <QApplication>

class CKeyWardenApp : public QApplication
{
    Q_OBJECT
public:
    CKeyWardenApp(int& argc, char** argv);

    // Runs the main window until it closes. Always false: there is no event loop after it.
    bool InitInstance();
};
