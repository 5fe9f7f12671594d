// Base of the main window's pages: a white 500 x 450 panel on which Enter clicks the focused
// button and Escape does nothing.
#pragma once

#include <QWidget>

class SkinnedPage : public QWidget
{
    Q_OBJECT
public:
    explicit SkinnedPage(QWidget* parent);

protected:
    void keyPressEvent(QKeyEvent* event) override;
};
