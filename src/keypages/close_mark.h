// The close mark of the small skinned dialogs: image 235, image 236 while the pointer is over
// it; a click (released over it) closes the dialog.
#pragma once

#include <QAbstractButton>

class CloseMark : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CloseMark(QWidget* parent);

    // (right - 50, top + 10) to (right - 20, top + 34) of the dialog's client area.
    static QRect PlaceIn(const QRect& client);
    bool Hovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    bool m_hovered = false;
};
