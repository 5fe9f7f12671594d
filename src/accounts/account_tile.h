// One account's tile on the accounts page: badge, code, caption, icon and the countdown
// ring of the time step.
#pragma once

#include "accounts/code_display.h"
#include "device/totp_store.h"

#include <QPixmap>
#include <QWidget>

class AccountTile : public QWidget
{
    Q_OBJECT
public:
    static constexpr QSize kSize{208, 82};
    static constexpr QRect kRingRect{180, 25, 14, 14};
    static constexpr QRect kBadgeRect{20, 20, 28, 28};
    static constexpr QRect kIconRect{175, 25, 24, 24};

    AccountTile(int tileNumber, QWidget* parent);

    // The account shown, its position in the shown list (the badge colour alternates with it)
    // and whether the tile is the selected one. Repaints only when something changed.
    void SetAccount(const TotpAccount& account, int position, bool selected);
    const TotpAccount& Account() const { return m_account; }
    bool IsSelected() const { return m_selected; }
    // A fetch of this tile's code waits for the key's button.
    void SetWaitingForButton(bool waiting);

    // The countdown at this second. Only the ring's rectangle is repainted, and only when the
    // ring moved.
    void SetCountdown(int secondsIn30, int secondsIn60);
    // The elapsed part of the ring in degrees; -1 while the tile shows no ring.
    int RingDegrees() const { return m_ringDegrees; }

    // What the tile shows, as text: the code line and the caption.
    QString CodeLine() const;
    QString Caption() const;

signals:
    void clicked(int tile);
    void doubleClicked(int tile);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    // Everything but the ring, drawn once per change into m_face.
    void RenderFace(QPainter& painter) const;
    // What a screen reader says of the tile: its caption, and the state of its code.
    void UpdateAccessibleText();
    void PaintRing(QPainter& painter) const;
    QColor Background() const;

    const int m_tileNumber;
    TotpAccount m_account{};
    int m_position = 0;
    bool m_selected = false;
    bool m_waitingForButton = false;
    int m_ringDegrees = -1;
    QPixmap m_face;
    bool m_faceStale = true;
    bool m_releaseEndsDoubleClick = false;
};
