// The "About this app" box of the main window's Help menu.
#pragma once

#include <QDialog>

class AboutDialog : public QDialog
{
    Q_OBJECT
public:
    static constexpr int kTemplateId = 100;

    explicit AboutDialog(QWidget* parent);
};
