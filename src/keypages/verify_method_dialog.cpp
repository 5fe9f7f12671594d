/*
 * Shows two picture buttons and a close mark, and hands the user's choice back as the dialog's
 * result code. Each option ends the dialog through done() with its own Choice value, while the
 * close mark goes through reject(), which gives Cancelled. No other state is kept, so the caller
 * needs just the value from exec().
 */
#include "keypages/verify_method_dialog.h"

#include "keypages/close_mark.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

namespace {

constexpr QSize kSize(313, 276);
// From the owner window's top-left corner.
constexpr QPoint kOffset(300, 170);
constexpr QRect kCaption = EdgeRect(20, 14, 250, 40);
constexpr QRect kPinOption = EdgeRect(0, 70, 313, 145);
constexpr QRect kFingerprintOption = EdgeRect(0, 150, 313, 225);

constexpr int kCaptionSize = 14;
constexpr QColor kCaptionGrey(50, 50, 50);

} // namespace

VerifyMethodDialog::VerifyMethodDialog(QWidget* parent) : SkinnedDialog(parent)
{
    setWindowTitle(QStringLiteral("Verification Options"));
    setFixedSize(kSize);
    if (parentWidget() != nullptr) {
        // An owner window at (100, 50) puts the dialog at (400, 220). Without a parent the
        // position is left to the system.
        move(parentWidget()->window()->geometry().topLeft() + kOffset);
    }
    auto* caption = new ColorLabel(QStringLiteral("Verification Options"), this);
    caption->setObjectName(QStringLiteral("captionLabel"));
    caption->SetFontSize(kCaptionSize);
    caption->SetLabelColor(kCaptionGrey);
    caption->setGeometry(kCaption);
    const auto addOption = [this](const QString& objectName, int hover, int normal, const QString& name,
                                  Choice choice, const QRect& rect) {
        auto* option = new ImageButton(this);
        option->setObjectName(objectName);
        option->SetBitmaps(hover, normal);
        option->setAccessibleName(name);
        option->setAutoDefault(false);
        option->setGeometry(rect);
        // The codes are 2 for Pin and 3 for Fingerprint, so neither can be mistaken for QDialog's
        // own 0 and 1.
        connect(option, &QAbstractButton::clicked, this, [this, choice] { done(int(choice)); });
    };
    addOption(QStringLiteral("pinOptionButton"), ArtId::VerifyByPinOptionHover, ArtId::VerifyByPinOption,
              QStringLiteral("Verify with PIN"), Choice::Pin, kPinOption);
    addOption(QStringLiteral("fingerprintOptionButton"), ArtId::VerifyByFingerprintOptionHover,
              ArtId::VerifyByFingerprintOption, QStringLiteral("Verify with fingerprint"),
              Choice::Fingerprint, kFingerprintOption);
    m_closeMark = new CloseMark(this);
    m_closeMark->setObjectName(QStringLiteral("closeMark"));
    // Placed from rect(), so the fixed size must have been set before this.
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
    connect(m_closeMark, &QAbstractButton::clicked, this, &QDialog::reject);
}

bool VerifyMethodDialog::IsDragArea(const QPoint& pos) const
{
    // The close mark is left out of the drag area, so that a press on it is not taken as the start
    // of moving the dialog.
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

void VerifyMethodDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
}
