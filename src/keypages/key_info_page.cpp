/*
 * Presents the session's cached DeviceInfo as a picture and three labels, or a single line asking
 * for a key. RefreshFromDevice fills the content and ends in ShowPresence, which chooses between
 * the two views and can also be called alone when only the presence changed. The picture is
 * painted by the page itself within the geometry of m_pictureArea, so resizeEvent moves it by
 * moving that empty widget. The page makes no requests to the key.
 */
#include "keypages/key_info_page.h"

#include "keypages/product_model.h"
#include "session/auto_type_state.h"
#include "session/device_session.h"
#include "ui/art/art.h"
#include "ui/edge_rect.h"
#include "ui/widgets/color_label.h"

#include <QPainter>

#include <cstring>

namespace {

// A window at least this wide shows the picture beside the labels.
constexpr int kWideFrom = 560;
constexpr QRect kPicture = EdgeRect(15, 145, 145, 275);
constexpr QRect kModel = EdgeRect(190, 135, 550, 171);
constexpr QRect kFirmware = EdgeRect(190, 208, 478, 244);
constexpr QRect kSerial = EdgeRect(190, 270, 490, 306);
constexpr QRect kNoKey = EdgeRect(160, 200, 490, 306);

// A narrower window: the picture centred above rows as wide as the window less the margins.
struct Row
{
    int top;
    int height;
};
constexpr QSize kNarrowPicture(130, 130);
constexpr int kNarrowPictureTop = 40;
constexpr int kNarrowMargin = 10;
constexpr Row kNarrowModel{190, 36};
constexpr Row kNarrowFirmware{240, 36};
constexpr Row kNarrowSerial{285, 36};
constexpr Row kNarrowNoKey{200, 106};

constexpr int kModelSize = 20;
constexpr int kDetailSize = 17;
constexpr int kNoKeySize = 19;
constexpr QColor kModelGrey(120, 120, 120);
constexpr QColor kTextGrey(139, 139, 139);

ColorLabel* makeLabel(QWidget* parent, const QString& objectName, const QString& text, int size,
                      const QColor& color, const QRect& rect)
{
    auto* label = new ColorLabel(text, parent);
    label->setObjectName(objectName);
    label->SetFontSize(size);
    label->SetLabelColor(color);
    label->setGeometry(rect);
    return label;
}

// A page 400 wide gives a row starting at 10 and 400 - 2 * 10 = 380 wide.
QRect narrowRow(int width, const Row& row)
{
    return QRect(kNarrowMargin, row.top, width - 2 * kNarrowMargin, row.height);
}

} // namespace

// Service and device are null here, so Service() and Request, which dereference the service, must
// not be used on this page. The picture given is only a start value, replaced by RefreshFromDevice
// below.
KeyInfoPage::KeyInfoPage(DeviceSession& session, AutoTypeState& autoType, QWidget* parent)
    : KeyPage(session, nullptr, nullptr, parent), m_autoType(autoType), m_picture(ArtId::KeyNfc)
{
    // Draws nothing itself: it holds the picture's place, its visibility and its accessible name,
    // while paintEvent does the drawing.
    m_pictureArea = new QWidget(this);
    m_pictureArea->setObjectName(QStringLiteral("keyPicture"));
    m_pictureArea->setGeometry(kPicture);
    m_pictureArea->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_model = makeLabel(this, QStringLiteral("modelLabel"), QString(), kModelSize, kModelGrey, kModel);
    m_model->SetBold(true);
    m_firmware = makeLabel(this, QStringLiteral("firmwareLabel"), QStringLiteral("Firmware: "), kDetailSize,
                           kTextGrey, kFirmware);
    m_serial = makeLabel(this, QStringLiteral("serialLabel"), QStringLiteral("SN: "), kDetailSize, kTextGrey,
                         kSerial);
    m_noKey = makeLabel(this, QStringLiteral("noKeyLabel"), QStringLiteral("Please insert your FIDO device."),
                        kNoKeySize, kTextGrey, kNoKey);
    RefreshFromDevice();
}

void KeyInfoPage::RefreshFromDevice()
{
    const DeviceInfo info = Session().Info();
    const ProductModel model = ModelOf(info.modelId, info.nfc != 0);
    m_model->setText(model.name);
    m_picture = model.picture;
    // A model without a name gets the general wording, so that assistive tools do not read out a
    // text beginning with a blank.
    m_pictureArea->setAccessibleName(model.name.isEmpty()
                                         ? QStringLiteral("Security key")
                                         : QStringLiteral("%1 security key").arg(model.name));
    m_firmware->setText(FirmwareText(info.firmwareVersion));
    const auto* serial = reinterpret_cast<const char*>(info.serialNumber);
    // The serial number is a fixed-size field that may fill all its bytes without a terminator.
    // strnlen stops at the first zero or at the field's end: the bytes 'A', '1', 0 give "SN: A1".
    m_serial->setText(QStringLiteral("SN: ") +
                      QString::fromLatin1(serial, qsizetype(strnlen(serial, sizeof info.serialNumber))));
    // Comes after the texts are set, so a key view that appears now already shows this key's
    // values.
    ShowPresence();
    update();
}

void KeyInfoPage::ShowPresence()
{
    m_present = Session().KeyConnected();
    m_noKey->setVisible(!m_present);
    // The labels are cast because the elements of a braced list in a range-for must all have one
    // type.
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
    // The limit itself counts as wide: 560 uses the side-by-side layout, 559 the stacked one.
    const bool wide = width() >= kWideFrom;
    const Qt::Alignment alignment = wide ? Qt::AlignLeft : Qt::AlignHCenter;
    if (wide) {
        m_pictureArea->setGeometry(kPicture);
        m_model->setGeometry(kModel);
        m_firmware->setGeometry(kFirmware);
        m_serial->setGeometry(kSerial);
        m_noKey->setGeometry(kNoKey);
    } else {
        const int w = width();
        // In a page 400 wide the picture starts at (400 - 130) / 2 = 135.
        m_pictureArea->setGeometry(
            QRect(QPoint((w - kNarrowPicture.width()) / 2, kNarrowPictureTop), kNarrowPicture));
        m_model->setGeometry(narrowRow(w, kNarrowModel));
        m_firmware->setGeometry(narrowRow(w, kNarrowFirmware));
        m_serial->setGeometry(narrowRow(w, kNarrowSerial));
        m_noKey->setGeometry(narrowRow(w, kNarrowNoKey));
    }
    // Labels hidden at the moment are placed and aligned too, because ShowPresence only switches
    // visibility and does no layout.
    for (ColorLabel* label : {m_model, m_firmware, m_serial, m_noKey}) {
        label->setAlignment(alignment | Qt::AlignTop);
    }
}

void KeyInfoPage::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.fillRect(rect(), Qt::white);
    // Without a key m_picture may still name a model's picture, so it is the presence that decides
    // whether to draw.
    if (m_present) {
        ArtDrawing::DrawFitWidth(painter, m_pictureArea->geometry(), m_picture);
    }
}
