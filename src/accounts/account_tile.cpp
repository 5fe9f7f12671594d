/*
 * Shows one account as a clickable tile painted in two layers. SetAccount stores the record and
 * marks the cached face stale; the next paintEvent renders badge, code, caption and icon into a
 * pixmap, and later paints copy from it. The countdown ring is drawn over that copy, so
 * SetCountdown can move it without drawing any text again. Mouse releases and double-clicks leave
 * as signals that carry the tile number.
 */
#include "accounts/account_tile.h"

#include "accounts/account_text.h"
#include "session/startup_report.h"
#include "ui/art/art.h"
#include "ui/widgets/font_choice.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>

#include <cstring>
#include <utility>

namespace {

constexpr QColor kBadgeEven{0, 162, 233};
constexpr QColor kBadgeOdd{244, 163, 7};
constexpr QColor kCodeColor{128, 128, 128};
constexpr QColor kCaptionColor{130, 130, 130};
constexpr QColor kRingRemaining{200, 200, 200};
constexpr QColor kSelectedBackground{240, 240, 240};

// The tile's fonts, all in the face the font chooser picks for Arial.
QFont tileFont(int pixelSize, bool bold)
{
    QFont font(GetFontName(QStringLiteral("Arial")));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

int iconArt(TileIcon icon, bool selected)
{
    switch (icon) {
    case TileIcon::Touch:
        return selected ? ArtId::TouchIconSelected : ArtId::TouchIcon;
    case TileIcon::Refresh:
        return selected ? ArtId::RefreshIconSelected : ArtId::RefreshIcon;
    case TileIcon::None:
        break;
    }
    // 0 stands for no icon, and RenderFace then draws none.
    return 0;
}

} // namespace

AccountTile::AccountTile(int tileNumber, QWidget* parent) : QWidget(parent), m_tileNumber(tileNumber)
{
    resize(kSize);
    setFocusPolicy(Qt::StrongFocus);
    // Qt no longer clears the background before a paint, so paintEvent has to cover the whole area
    // itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void AccountTile::SetAccount(const TotpAccount& account, int position, bool selected)
{
    const bool sameAccount = std::memcmp(&account, &m_account, sizeof account) == 0;
    // The position matters only through the badge colour, so a move from 0 to 2 repaints nothing.
    // m_position then keeps its old value and is good only for telling even from odd.
    if (sameAccount && position % 2 == m_position % 2 && selected == m_selected) {
        return;
    }
    m_account = account;
    m_position = position;
    m_selected = selected;
    // Takes the ring away until the next SetCountdown, which has to follow for it to show again.
    m_ringDegrees = -1;
    m_faceStale = true;
    UpdateAccessibleText();
    update();
}

void AccountTile::SetWaitingForButton(bool waiting)
{
    if (waiting != m_waitingForButton) {
        m_waitingForButton = waiting;
        UpdateAccessibleText();
    }
}

void AccountTile::UpdateAccessibleText()
{
    setAccessibleName(AccountLabel(m_account));
    // Waiting comes first, so a code still on the tile is not announced as shown while the key's
    // button is awaited.
    if (m_waitingForButton) {
        setAccessibleDescription(QStringLiteral("Waiting for the key's button"));
    } else if (HasCode(m_account) && !IsMasked(m_account)) {
        setAccessibleDescription(QStringLiteral("Code shown"));
    } else {
        setAccessibleDescription(QStringLiteral("Code hidden"));
    }
}

void AccountTile::SetCountdown(int secondsIn30, int secondsIn60)
{
    const int degrees = ShowsCountdown(m_account) ? ElapsedDegrees(m_account, secondsIn30, secondsIn60) : -1;
    // A change to -1 passes this test too, and the repaint it causes removes the ring.
    if (degrees == m_ringDegrees) {
        return;
    }
    m_ringDegrees = degrees;
    update(kRingRect);
}

QString AccountTile::CodeLine() const
{
    return DisplayedCode(m_account);
}

QString AccountTile::Caption() const
{
    return ShortenCaption(AccountLabel(m_account));
}

void AccountTile::paintEvent(QPaintEvent* event)
{
    const qreal ratio = devicePixelRatioF();
    // The face is kept in device pixels, so a move to a screen with another scale makes it stale
    // as well: 208 by 82 at a ratio of 1.5 needs 312 by 123.
    if (m_faceStale || m_face.devicePixelRatio() != ratio || m_face.size() != size() * ratio) {
        m_face = QPixmap(size() * ratio);
        m_face.setDevicePixelRatio(ratio);
        // A new pixmap's content is undefined, so every pixel gets a colour before the art goes
        // on.
        m_face.fill(Qt::white);
        QPainter facePainter(&m_face);
        RenderFace(facePainter);
        m_faceStale = false;
    }
    QPainter painter(this);
    const QRect area = event->rect();
    // The target is in logical pixels and the source in device pixels: at a ratio of 2 the ring's
    // area at (180, 25), 14 by 14, is read from (360, 50), 28 by 28.
    painter.drawPixmap(area, m_face, QRectF(area.topLeft() * ratio, area.size() * ratio));
    if (m_ringDegrees >= 0) {
        PaintRing(painter);
    }
    // Runs on every paint with a readable code, not just the first, and only after the tile has
    // been drawn.
    if (m_account.name[0] != '\0' && HasCode(m_account) && !IsMasked(m_account)) {
        ReportFirstCodesPainted();
    }
}

void AccountTile::RenderFace(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    const QRect tile = rect();
    // An empty name means that the tile has no account: it gets the empty frame and nothing else.
    if (m_account.name[0] == '\0') {
        ArtDrawing::DrawStretched(painter, tile, ArtId::TileFrameEmpty);
        return;
    }
    ArtDrawing::DrawStretched(painter, tile, ArtId::TileFrame);
    if (m_selected) {
        ArtDrawing::DrawStretched(painter, tile.adjusted(5, 5, -5, -5), ArtId::TileFrameSelected);
    }

    const QString title = TileTitle(m_account);
    painter.setPen(Qt::NoPen);
    painter.setBrush(m_position % 2 == 0 ? kBadgeEven : kBadgeOdd);
    painter.drawEllipse(kBadgeRect);
    painter.setPen(Qt::white);
    painter.setFont(tileFont(18, false));
    painter.drawText(kBadgeRect, Qt::AlignCenter, BadgeLetter(title));

    const int textLeft = kBadgeRect.left() + 35;
    painter.setPen(kCodeColor);
    painter.setFont(tileFont(20, true));
    // The code's room ends where the icon begins: textLeft is 20 + 35 = 55, which leaves 175 - 55
    // = 120 pixels.
    painter.drawText(QRect(textLeft, kBadgeRect.top() - 2, kIconRect.left() - textLeft, 30),
                     Qt::AlignLeft | Qt::AlignVCenter, CodeLine());

    painter.setPen(kCaptionColor);
    painter.setFont(tileFont(12, false));
    painter.drawText(QRect(textLeft, kBadgeRect.top() + 30, tile.width() - textLeft - 8, 18),
                     Qt::AlignLeft | Qt::AlignVCenter, Caption());

    if (const int icon = iconArt(IconFor(m_account), m_selected)) {
        ArtDrawing::DrawStretched(painter, kIconRect, icon);
    }
}

void AccountTile::PaintRing(QPainter& painter) const
{
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    // Clockwise from twelve o'clock: Qt counts angles anticlockwise from three, in 1/16 degree.
    constexpr int kTwelve = 90 * 16;
    // With 90 degrees elapsed this is 1440. The first pie runs clockwise from twelve to three
    // o'clock in the tile's background colour, the second starts at 1440 - 1440 = 0 and spans the
    // other 270 degrees.
    const int elapsed = m_ringDegrees * 16;
    painter.setBrush(Background());
    painter.drawPie(kRingRect, kTwelve, -elapsed);
    painter.setBrush(kRingRemaining);
    painter.drawPie(kRingRect, kTwelve - elapsed, -(360 * 16 - elapsed));
}

QColor AccountTile::Background() const
{
    return m_selected ? kSelectedBackground : QColor(Qt::white);
}

void AccountTile::mousePressEvent(QMouseEvent*)
{
    // A press starts a new click (the second press of a double-click arrives as the
    // double-click itself).
    m_releaseEndsDoubleClick = false;
}

void AccountTile::mouseReleaseEvent(QMouseEvent* event)
{
    // The release that ends a double-click is not a click of its own.
    if (std::exchange(m_releaseEndsDoubleClick, false)) {
        return;
    }
    // A release outside the tile doesn't count, so dragging off it cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        emit clicked(m_tileNumber);
    }
}

void AccountTile::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        // Qt sends press, release, double-click, release. The receiver therefore gets clicked once
        // and then doubleClicked, and this flag swallows the last release.
        m_releaseEndsDoubleClick = true;
        emit doubleClicked(m_tileNumber);
    }
}
