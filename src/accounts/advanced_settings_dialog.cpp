/*
 * Edits an account's type, algorithm, period and digits through four two-entry lists. The
 * constructor selects the entries that match the values passed in, and releasing the left button
 * on the close mark makes AcceptFromLists read the lists back into the members that the getters
 * return. Until then the members stay as given, except that TypeChanged sets the period at once
 * when HOTP is selected. The mouse handlers keep one hover flag, which paintEvent reads to pick
 * the mark's picture.
 */
#include "accounts/advanced_settings_dialog.h"

#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/option_combo_box.h"
#include "ui/widgets/color_label.h"

#include <QMouseEvent>
#include <QPainter>

namespace {

constexpr QSize kSize(300, 340);
constexpr QRect kTitle(20, 12, 200, 26);
constexpr QRect kCloseMark = EdgeRect(kSize.width() - 50, 10, kSize.width() - 20, 34);

// Each list sits under its caption.
constexpr int kListLeft = 30;
constexpr int kListWidth = 240;
constexpr int kLabelHeight = 20;
constexpr QRect captionAt(int top)
{
    return QRect(kListLeft, top, kListWidth, kLabelHeight);
}
// For the caption at 60 the list starts at 60 + 20 + 2 = 82 and is 30 high, which leaves 13 pixels
// before the next caption at 125.
constexpr QRect listAt(int captionTop)
{
    return QRect(kListLeft, captionTop + kLabelHeight + 2, kListWidth, 30);
}
constexpr int kTypeTop = 60;
constexpr int kAlgorithmTop = 125;
constexpr int kPeriodTop = 190;
constexpr int kDigitsTop = 255;

// List entries: index 0 and 1 of each list.
constexpr int kHotpIndex = 0;
constexpr int kTotpIndex = 1;
constexpr int kPeriod30Index = 0;
constexpr int kDigits6Index = 0;

constexpr int kEventPeriod = 1;

const QColor kLabelGrey(100, 100, 100);
const QColor kFrameColor(213, 219, 225);

} // namespace

AdvancedSettingsDialog::AdvancedSettingsDialog(int isTotp, int algorithm, int period, int digits,
                                               QWidget* parent)
    : SkinnedDialog(parent), m_isTotp(isTotp), m_algorithm(algorithm), m_period(period), m_digits(digits)
{
    // Without tracking, Qt sends move events only while a button is held, and the close mark would
    // not react to hovering.
    setMouseTracking(true);
    setFixedSize(kSize);

    auto* title = new ColorLabel(QStringLiteral("advanced settings"), this);
    title->setObjectName(QStringLiteral("titleLabel"));
    title->setAccessibleName(QStringLiteral("Advanced settings"));
    title->SetFontSize(16);
    title->SetLabelColor(kLabelGrey);
    title->setGeometry(kTitle);

    m_type = AddList(QStringLiteral("type"), QStringLiteral("Type"),
                     {QStringLiteral("HOTP"), QStringLiteral("TOTP")}, kTypeTop);
    m_algorithmList = AddList(QStringLiteral("algorithm"), QStringLiteral("Algorithm"),
                              {QStringLiteral("SHA1"), QStringLiteral("SHA256")}, kAlgorithmTop);
    m_periodList = AddList(QStringLiteral("period"), QStringLiteral("Period"),
                           {QStringLiteral("30s"), QStringLiteral("60s")}, kPeriodTop);
    m_digitsList = AddList(QStringLiteral("digits"), QStringLiteral("Digits"),
                           {QStringLiteral("6"), QStringLiteral("8")}, kDigitsTop);

    m_type->setCurrentIndex(m_isTotp == 1 ? kTotpIndex : kHotpIndex);
    // Called by hand because the signal is connected only below. It needs m_periodList to exist,
    // and for HOTP it sets m_period to 1 before the period entry is chosen from it.
    TypeChanged(m_type->currentIndex());
    // A value that matches neither entry selects the second one: 7 digits would show as 8 and be
    // accepted as 8.
    m_algorithmList->setCurrentIndex(m_algorithm == 1 ? 0 : 1);
    // An event-based account's period of 1 shows as "60s", disabled.
    m_periodList->setCurrentIndex(m_period == 30 ? kPeriod30Index : 1);
    m_digitsList->setCurrentIndex(m_digits == 6 ? kDigits6Index : 1);
    connect(m_type, &QComboBox::currentIndexChanged, this, &AdvancedSettingsDialog::TypeChanged);
}

QRect AdvancedSettingsDialog::CloseMarkRect() const
{
    return kCloseMark;
}

OptionComboBox* AdvancedSettingsDialog::AddList(const QString& name, const QString& label,
                                                const QStringList& entries, int top)
{
    auto* caption = new ColorLabel(label, this);
    caption->setObjectName(name + QStringLiteral("Label"));
    caption->SetFontSize(14);
    caption->SetLabelColor(kLabelGrey);
    caption->setGeometry(captionAt(top));

    auto* list = new OptionComboBox(this);
    list->setObjectName(name + QStringLiteral("List"));
    // The caption is drawn above the list, not tied to it: screen readers need the name here.
    list->setAccessibleName(label);
    list->addItems(entries);
    list->setGeometry(listAt(top));
    return list;
}

void AdvancedSettingsDialog::TypeChanged(int typeIndex)
{
    const bool totp = typeIndex == kTotpIndex;
    m_periodList->setEnabled(totp);
    if (!totp) {
        m_period = kEventPeriod;
    }
}

void AdvancedSettingsDialog::AcceptFromLists()
{
    const bool totp = m_type->currentIndex() == kTotpIndex;
    m_isTotp = totp ? 1 : 0;
    // Index 0 gives 1 and index 1 gives 2, so this depends on the order of the entries given to
    // AddList.
    m_algorithm = m_algorithmList->currentIndex() + 1;
    // Worked out afresh from the lists: after a switch to HOTP and back, m_period still holds 1
    // while the period list has kept its selection.
    m_period = !totp ? kEventPeriod : (m_periodList->currentIndex() == kPeriod30Index ? 30 : 60);
    m_digits = m_digitsList->currentIndex() == kDigits6Index ? 6 : 8;
    // Comes last because accept() emits its signals at once, and their receivers may read the
    // getters.
    accept();
}

bool AdvancedSettingsDialog::IsDragArea(const QPoint& pos) const
{
    return SkinnedDialog::IsDragArea(pos) && !CloseMarkRect().contains(pos);
}

void AdvancedSettingsDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(kFrameColor);
    // With a one-pixel pen drawRect covers one pixel more than the rectangle's width and height,
    // so the size is reduced to keep the right and bottom lines inside the dialog.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    ArtDrawing::DrawStretched(painter, CloseMarkRect(),
                              m_closeMarkHovered ? ArtId::CloseMarkHover : ArtId::CloseMark);
}

void AdvancedSettingsDialog::mouseMoveEvent(QMouseEvent* event)
{
    SetCloseMarkHovered(CloseMarkRect().contains(event->position().toPoint()));
    SkinnedDialog::mouseMoveEvent(event);
}

void AdvancedSettingsDialog::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton && CloseMarkRect().contains(event->position().toPoint())) {
        AcceptFromLists();
        return;
    }
    SkinnedDialog::mouseReleaseEvent(event);
}

void AdvancedSettingsDialog::leaveEvent(QEvent* event)
{
    SetCloseMarkHovered(false);
    SkinnedDialog::leaveEvent(event);
}

void AdvancedSettingsDialog::SetCloseMarkHovered(bool hovered)
{
    // Move events arrive in quick succession: only a change repaints, and only the mark's own
    // area.
    if (hovered != m_closeMarkHovered) {
        m_closeMarkHovered = hovered;
        update(CloseMarkRect());
    }
}
