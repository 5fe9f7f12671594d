#include "accounts/qr_reader.h"

#include "crypto/wiped_buffers.h"
#include "device/account_input.h"

#include <ZXing/ReadBarcode.h>

#include <QImage>

std::vector<std::string> ReadQrCodes(const QImage& image)
{
    std::vector<std::string> texts;
    if (image.isNull()) {
        return texts;
    }
    // The decoder works on luminance; one byte a pixel is also the cheapest copy of a screen.
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(grey.constBits(), grey.width(), grey.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(grey.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
    for (const ZXing::Result& result : ZXing::ReadBarcodes(view, hints)) {
        if (!result.isValid()) {
            continue;
        }
        texts.push_back(result.text());
    }
    return texts;
}

void WipeTexts(std::vector<std::string>& texts)
{
    for (std::string& text : texts) {
        WipeString(text);
    }
    texts.clear();
}
