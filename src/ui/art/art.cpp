/*
 * Turns bitmap numbers into drawn SVG artwork. A request goes from a drawing helper through render
 * to rendererFor, which parses an image at its first use and then serves it from a cache.
 * ArtForBitmapId supplies the resource path and registers the resources beforehand, so callers
 * need no set-up call. An unknown number gives an empty path, then a null renderer, and so reaches
 * the caller as false, an invalid size or an empty icon.
 */
#include "ui/art/art.h"

#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <map>
#include <memory>

// Resources in a static library are registered explicitly, once, before the first lookup.
static void registerArtResources()
{
    static const bool registered = [] {
        // Q_INIT_RESOURCE declares an external function and so cannot be used inside a namespace,
        // which is why this function stands outside the unnamed one. The static initialiser makes
        // it run once, however often the lookup is called.
        Q_INIT_RESOURCE(art);
        return true;
    }();
    (void)registered;
}

namespace {

struct ArtEntry
{
    // Numbers should be unique in the table, because the lookup stops at the first match.
    int bitmapId;
    const char* file;
};

// The one table from bitmap numbers to artwork.
constexpr ArtEntry kArtTable[] = {
    {ArtId::AppIcon, "app_icon.svg"},
    {ArtId::ResetButton, "reset_button.svg"},
    {ArtId::SetPinButton, "set_pin_button.svg"},
    {ArtId::ResetButtonHover, "reset_button_hover.svg"},
    {ArtId::FingerprintAddButton, "fingerprint_add_button.svg"},
    {ArtId::FingerprintVerifyButton, "fingerprint_verify_button.svg"},
    {ArtId::SetPinButtonHover, "set_pin_button_hover.svg"},
    {ArtId::MainBackground, "main_background.svg"},
    {ArtId::SmallSuccess, "small_success.svg"},
    {ArtId::SmallFailure, "small_failure.svg"},
    {ArtId::CheckOn, "check_on.svg"},
    {ArtId::CheckOff, "check_off.svg"},
    {ArtId::RadioOn, "radio_on.svg"},
    {ArtId::RadioOff, "radio_off.svg"},
    {ArtId::HotpDeleteButton, "hotp_delete_button.svg"},
    {ArtId::HotpDeleteButtonHover, "hotp_delete_button_hover.svg"},
    {ArtId::HotpConfigureButton, "hotp_configure_button.svg"},
    {ArtId::HotpConfigureButtonHover, "hotp_configure_button_hover.svg"},
    {ArtId::SubmitButton, "submit_button.svg"},
    {ArtId::SubmitButtonHover, "submit_button_hover.svg"},
    {ArtId::WarningSign, "warning_sign.svg"},
    {ArtId::SuccessMark, "success_mark.svg"},
    {ArtId::VerifyByPinOption, "verify_pin_option.svg"},
    {ArtId::VerifyByPinOptionHover, "verify_pin_option_hover.svg"},
    {ArtId::VerifyByFingerprintOption, "verify_fingerprint_option.svg"},
    {ArtId::VerifyByFingerprintOptionHover, "verify_fingerprint_option_hover.svg"},
    {ArtId::PinPicture, "pin_picture.svg"},
    {ArtId::TouchKeyPicture, "touch_key_picture.svg"},
    {ArtId::ChangePinButton, "change_pin_button.svg"},
    {ArtId::ChangePinButtonHover, "change_pin_button_hover.svg"},
    {ArtId::FingerprintProgress1, "fingerprint_progress_1.svg"},
    {ArtId::FingerprintProgress2, "fingerprint_progress_2.svg"},
    {ArtId::FingerprintProgress3, "fingerprint_progress_3.svg"},
    {ArtId::FingerprintFailed, "fingerprint_failed.svg"},
    {ArtId::FingerprintDone, "fingerprint_done.svg"},
    {ArtId::DialogBackground, "dialog_background.svg"},
    {ArtId::CloseMark, "close_mark.svg"},
    {ArtId::CloseMarkHover, "close_mark_hover.svg"},
    {ArtId::KeyNfc, "key_nfc.svg"},
    {ArtId::KeyAlu, "key_alu.svg"},
    {ArtId::KeyPro, "key_pro.svg"},
    {ArtId::KeyBio, "key_bio.svg"},
    {ArtId::TileFrame, "tile_frame.svg"},
    {ArtId::TileFrameSelected, "tile_frame_selected.svg"},
    {ArtId::TileFrameEmpty, "tile_frame_empty.svg"},
    {ArtId::TouchIcon, "touch_icon.svg"},
    {ArtId::TouchIconSelected, "touch_icon_selected.svg"},
    {ArtId::RefreshIcon, "refresh_icon.svg"},
    {ArtId::RefreshIconSelected, "refresh_icon_selected.svg"},
    {ArtId::SearchIcon, "search_icon.svg"},
    {ArtId::AddAccountButton, "add_account_button.svg"},
    {ArtId::AddAccountButtonHover, "add_account_button_hover.svg"},
    {ArtId::CopyCodeButton, "copy_code_button.svg"},
    {ArtId::CopyCodeButtonHover, "copy_code_button_hover.svg"},
    {ArtId::DeleteAccountButton, "delete_account_button.svg"},
    {ArtId::DeleteAccountButtonHover, "delete_account_button_hover.svg"},
};

// Parsed images, kept for the life of the process; used from the UI thread only.
QSvgRenderer* rendererFor(int bitmapId)
{
    // The map has no lock, so calls from a second thread would race on it.
    static std::map<int, std::unique_ptr<QSvgRenderer>> renderers;
    const auto found = renderers.find(bitmapId);
    if (found != renderers.end()) {
        return found->second.get();
    }
    const QString path = ArtForBitmapId(bitmapId);
    if (path.isEmpty()) {
        return nullptr;
    }
    auto renderer = std::make_unique<QSvgRenderer>(path);
    // A file that is missing or does not parse is not cached: the renderer is dropped here, and
    // the next request tries to load it again.
    if (!renderer->isValid()) {
        return nullptr;
    }
    // The map keeps ownership and the caller gets a plain pointer. It stays valid because entries
    // are never erased and std::map does not move them when others are added.
    return renderers.emplace(bitmapId, std::move(renderer)).first->second.get();
}

bool render(QPainter& painter, const QRectF& target, int bitmapId)
{
    QSvgRenderer* renderer = rendererFor(bitmapId);
    if (!renderer) {
        return false;
    }
    renderer->render(&painter, target);
    return true;
}

} // namespace

QString ArtForBitmapId(int bitmapId)
{
    registerArtResources();
    for (const ArtEntry& entry : kArtTable) {
        if (entry.bitmapId == bitmapId) {
            return QStringLiteral(":/art/") + QLatin1String(entry.file);
        }
    }
    return {};
}

QSize ArtSize(int bitmapId)
{
    const QSvgRenderer* renderer = rendererFor(bitmapId);
    // The size comes from the parsed image, so asking for it also loads the image into the cache.
    return renderer ? renderer->defaultSize() : QSize();
}

QIcon ArtIcon(int bitmapId)
{
    QIcon icon;
    // Checked up front so that a failed lookup gives a null icon, not one filled with transparent
    // pixmaps.
    if (!rendererFor(bitmapId)) {
        return icon;
    }
    for (const int side : {16, 22, 24, 32, 48, 64, 128, 256}) {
        QPixmap pixmap(side, side);
        // A new QPixmap has undefined contents, so it is cleared before the image is drawn over
        // it.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        // The target is always square, so artwork of another shape would be stretched to fit.
        render(painter, QRectF(0, 0, side, side), bitmapId);
        // Painting has to be finished before the pixmap is copied into the icon.
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

namespace ArtDrawing {

bool DrawFitWidth(QPainter& painter, const QRect& rect, int bitmapId)
{
    const QSize size = ArtSize(bitmapId);
    // An unknown number gives an invalid size, and a zero width would make the division below
    // fail.
    if (!size.isValid() || size.width() == 0) {
        return false;
    }
    // A 200 x 100 image in a rectangle 50 wide gets scale 0.25 and is drawn 50 x 25. The
    // rectangle's height is not consulted, so a tall image can reach below it.
    const qreal scale = qreal(rect.width()) / size.width();
    const QSizeF drawn(size.width() * scale, size.height() * scale);
    const QPointF topLeft(rect.left() + (rect.width() - drawn.width()) / 2, rect.top());
    return render(painter, QRectF(topLeft, drawn), bitmapId);
}

bool DrawStretched(QPainter& painter, const QRect& rect, int bitmapId)
{
    return render(painter, QRectF(rect), bitmapId);
}

bool DrawNatural(QPainter& painter, const QPoint& topLeft, int bitmapId)
{
    const QSize size = ArtSize(bitmapId);
    // The validity test comes first so that no target rectangle is built from the invalid size of
    // an unknown number.
    return size.isValid() && render(painter, QRectF(topLeft, size), bitmapId);
}

} // namespace ArtDrawing
