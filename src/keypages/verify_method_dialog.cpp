#include "keypages/verify_method_dialog.h"

#include "keypages/close_mark.h"
#include "ui/art/art.h"
#include "ui/widgets/color_label.h"
#include "ui/widgets/image_button.h"

#include <QPainter>

VerifyMethodDialog::VerifyMethodDialog(QWidget* parent) : SkinnedDialog(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Verification Options"));
    auto* caption = new ColorLabel(QStringLiteral("Verification Options"), this);
    SetControlId(caption, kCaptionId);
    caption->SetFontSize(14);
    caption->SetLabelColor(QColor(50, 50, 50));
    caption->setGeometry(EdgeRect(20, 14, 250, 40));
    const auto addOption = [this](int controlId, int hover, int normal, const QString& name, int choice,
                                  const QRect& rect) {
        auto* option = new ImageButton(this);
        SetControlId(option, controlId);
        option->SetBitmaps(hover, normal);
        option->setAccessibleName(name);
        option->setAutoDefault(false);
        option->setGeometry(rect);
        connect(option, &QAbstractButton::clicked, this, [this, choice] {
            m_choice = choice;
            EndDialog(IDOK);
        });
    };
    addOption(kPinOptionId, ArtId::VerifyByPinOptionHover, ArtId::VerifyByPinOption,
              QStringLiteral("Verify with PIN"), Pin, EdgeRect(0, 70, 313, 145));
    addOption(kFingerprintOptionId, ArtId::VerifyByFingerprintOptionHover, ArtId::VerifyByFingerprintOption,
              QStringLiteral("Verify with fingerprint"), Fingerprint, EdgeRect(0, 150, 313, 225));
    m_closeMark = new CloseMark(this);
    connect(m_closeMark, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

void VerifyMethodDialog::OnInitDialog()
{
    setFixedSize(313, 276);
    if (parentWidget() != nullptr) {
        move(parentWidget()->window()->geometry().topLeft() + QPoint(300, 170));
    }
    m_closeMark->setGeometry(CloseMark::PlaceIn(rect()));
}

bool VerifyMethodDialog::IsDragArea(const QPoint& pos) const
{
    return SkinnedDialog::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

void VerifyMethodDialog::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    ArtDrawing::DrawStretched(painter, rect(), ArtId::DialogBackground);
}
