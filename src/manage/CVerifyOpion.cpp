/*
 * Offers two picture buttons, PIN or fingerprint, and remembers which one was clicked. The
 * constructor builds the controls; a click on an option ends the dialog with IDOK, while the close
 * mark ends it with IDCANCEL and leaves the stored choice as it was. OnInitDialog fixes the size
 * first, because the close mark is placed against it.
 */
#include "CVerifyOpion.h"

#include "ButtonEx.h"
#include "CloseMark.h"
#include "XColorStatic.h"
#include "art.h"

#include <QPainter>

CVerifyOpion::CVerifyOpion(QWidget* parent) : MyCDialogEx(kTemplateId, parent)
{
    setWindowTitle(QStringLiteral("Verification Options"));
    auto* caption = new CXColorStatic(QStringLiteral("Verification Options"), this);
    SetControlId(caption, kCaptionId);
    caption->SetFontSize(14);
    caption->SetLabelColor(QColor(50, 50, 50));
    caption->setGeometry(EdgeRect(20, 14, 250, 40));
    const auto addOption = [this](int controlId, int hover, int normal, const QString& name, int choice,
                                  const QRect& rect) {
        auto* option = new CButtonEx(this);
        SetControlId(option, controlId);
        option->SetBitmaps(hover, normal);
        option->setAccessibleName(name);
        option->setAutoDefault(false);
        option->setGeometry(rect);
        // The choice is stored before EndDialog, so it is already there when the caller sees IDOK.
        connect(option, &QAbstractButton::clicked, this, [this, choice] {
            m_choice = choice;
            EndDialog(IDOK);
        });
    };
    addOption(kPinOptionId, ArtId::VerifyByPinOptionHover, ArtId::VerifyByPinOption,
              QStringLiteral("Verify with PIN"), Pin, EdgeRect(0, 70, 313, 145));
    addOption(kFingerprintOptionId, ArtId::VerifyByFingerprintOptionHover, ArtId::VerifyByFingerprintOption,
              QStringLiteral("Verify with fingerprint"), Fingerprint, EdgeRect(0, 150, 313, 225));
    m_closeMark = new CCloseMark(this);
    connect(m_closeMark, &QAbstractButton::clicked, this, [this] { EndDialog(IDCANCEL); });
}

void CVerifyOpion::OnInitDialog()
{
    setFixedSize(313, 276);
    if (parentWidget() != nullptr) {
        // Measured from the top-level window, not the direct parent: a window at (100, 100) puts
        // the dialog at (400, 270).
        move(parentWidget()->window()->geometry().topLeft() + QPoint(300, 170));
    }
    m_closeMark->setGeometry(CCloseMark::PlaceIn(rect()));
}

bool CVerifyOpion::IsDragArea(const QPoint& pos) const
{
    return MyCDialogEx::IsDragArea(pos) && !m_closeMark->geometry().contains(pos);
}

void CVerifyOpion::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    CImageOperation::DrawStretched(painter, rect(), ArtId::DialogBackground);
}
