// An on/off switch drawn as a picture (by default the check pictures). A click flips it.
#pragma once

#include "ui/art/art.h"

#include <QAbstractButton>

class PictureToggle : public QAbstractButton
{
    Q_OBJECT
public:
    PictureToggle(const QString& accessibleName, QWidget* parent, int onImage = ArtId::CheckOn,
                  int offImage = ArtId::CheckOff);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_onImage;
    int m_offImage;
};
