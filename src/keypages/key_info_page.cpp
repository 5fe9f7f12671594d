#include "keypages/key_info_page.h"

#include "app/auto_type_state.h"
#include "app/device_session.h"
#include "keypages/product_model.h"
#include "ui/art/art.h"
#include "ui/widgets/color_label.h"

#include <QPainter>

#include <cstring>

namespace {

constexpr QColor kModelGrey(120, 120, 120);
constexpr QColor kTextGrey(139, 139, 139);

ColorLabel* MakeLabel(QWidget* parent, int controlId, const QString& text, int size, const QColor& color,
                      const QRect& rect)
{
    auto* label = new ColorLabel(text, parent);
    SkinnedDialog::SetControlId(label, controlId);
    label->SetFontSize(size);
    label->SetLabelColor(color);
    label->setGeometry(rect);
    return label;
}

} // namespace

KeyInfoPage::KeyInfoPage(DeviceSession& session, AutoTypeState& autoType, QWidget* parent)
    : KeyPage(kTemplateId, session, nullptr, parent), m_autoType(autoType), m_picture(ArtId::KeyNfc)
{
    m_pictureArea = new QWidget(this);
    SetControlId(m_pictureArea, kPictureId);
    m_pictureArea->setGeometry(EdgeRect(15, 145, 145, 275));
    m_pictureArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_model = MakeLabel(this, kModelId, QString(), 20, kModelGrey, EdgeRect(190, 135, 550, 171));
    m_model->SetBold(true);
    m_firmware = MakeLabel(this, kFirmwareId, QStringLiteral("Firmware: "), 17, kTextGrey,
                           EdgeRect(190, 208, 478, 244));
    m_serial =
        MakeLabel(this, kSerialId, QStringLiteral("SN: "), 17, kTextGrey, EdgeRect(190, 270, 490, 306));
    m_noKey = MakeLabel(this, kNoKeyId, QStringLiteral("Please insert your FIDO device."), 19, kTextGrey,
                        EdgeRect(160, 200, 490, 306));
}

void KeyInfoPage::OnInitDialog()
{
    KeyPage::OnInitDialog();
    RefreshFromDevice();
}

void KeyInfoPage::RefreshFromDevice()
{
    const DeviceInfo info = Session().Info();
    const ProductModel model = ModelOf(info.modelId, info.nfc != 0);
    m_model->setText(model.name);
    m_picture = model.picture;
    m_pictureArea->setAccessibleName(model.name.isEmpty()
                                         ? QStringLiteral("Security key")
                                         : QStringLiteral("%1 security key").arg(model.name));
    m_firmware->setText(FirmwareText(info.firmwareVersion));
    const auto* serial = reinterpret_cast<const char*>(info.serialNumber);
    m_serial->setText(QStringLiteral("SN: ") +
                      QString::fromLatin1(serial, qsizetype(strnlen(serial, sizeof info.serialNumber))));
    ShowPresence();
    update();
}

void KeyInfoPage::ShowPresence()
{
    m_present = Session().KeyConnected();
    m_noKey->setVisible(!m_present);
    for (QWidget* keyView : {static_cast<QWidget*>(m_firmware), m_pictureArea,
                             static_cast<QWidget*>(m_serial), static_cast<QWidget*>(m_model)}) {
        keyView->setVisible(m_present);
    }
    if (!m_present) {
        m_autoType.ClearValue();
    }
    update();
}

void KeyInfoPage::resizeEvent(QResizeEvent* event)
{
    KeyPage::resizeEvent(event);
    const bool wide = width() >= 560;
    const Qt::Alignment alignment = wide ? Qt::AlignLeft : Qt::AlignHCenter;
    if (wide) {
        m_pictureArea->setGeometry(EdgeRect(15, 145, 145, 275));
        m_model->setGeometry(EdgeRect(190, 135, 550, 171));
        m_firmware->setGeometry(EdgeRect(190, 208, 478, 244));
        m_serial->setGeometry(EdgeRect(190, 270, 490, 306));
        m_noKey->setGeometry(EdgeRect(160, 200, 490, 306));
    } else {
        const int w = width();
        m_pictureArea->setGeometry((w - 130) / 2, 40, 130, 130);
        m_model->setGeometry(10, 190, w - 20, 36);
        m_firmware->setGeometry(10, 240, w - 20, 36);
        m_serial->setGeometry(10, 285, w - 20, 36);
        m_noKey->setGeometry(10, 200, w - 20, 106);
    }
    for (ColorLabel* label : {m_model, m_firmware, m_serial, m_noKey}) {
        label->setAlignment(alignment | Qt::AlignTop);
    }
}

void KeyInfoPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    if (m_present) {
        ArtDrawing::DrawFitWidth(painter, m_pictureArea->geometry(), m_picture);
    }
}
