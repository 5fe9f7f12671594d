// An on/off switch drawn as a picture: 203 when on, 204 when off. A click flips it.
#pragma once

#include <QAbstractButton>

class CPictureToggle : public QAbstractButton
{
    Q_OBJECT
public:
    explicit CPictureToggle(const QString& accessibleName, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};
