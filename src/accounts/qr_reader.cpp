#include "accounts/qr_reader.h"

#include "crypto/wiped_buffers.h"

#include <ZXing/ReadBarcode.h>

#include <QImage>

namespace {

// The decoder's results carry the texts' bytes; they are wiped before the results go.
class WipedResults
{
public:
    explicit WipedResults(ZXing::Results results) : m_results(std::move(results)) {}
    WipedResults(const WipedResults&) = delete;
    WipedResults& operator=(const WipedResults&) = delete;
    ~WipedResults()
    {
        for (const ZXing::Result& result : m_results) {
            const ZXing::ByteArray& bytes = result.bytes();
            WipeMemory(const_cast<std::uint8_t*>(bytes.data()), bytes.capacity());
        }
    }

    const ZXing::Results& results() const { return m_results; }

private:
    ZXing::Results m_results;
};

// A grey copy of a picture of the screen shows the code as plainly as the picture: wiped
// when it goes, unless it is the caller's own picture.
class GreyCopy
{
public:
    explicit GreyCopy(const QImage& image)
        : m_grey(image.convertToFormat(QImage::Format_Grayscale8)),
          m_own(m_grey.constBits() != image.constBits())
    {}
    GreyCopy(const GreyCopy&) = delete;
    GreyCopy& operator=(const GreyCopy&) = delete;
    ~GreyCopy()
    {
        if (m_own && !m_grey.isNull()) {
            // The copy is this holder's alone, so bits() gives its own block and copies nothing.
            WipeMemory(m_grey.bits(), static_cast<std::size_t>(m_grey.sizeInBytes()));
        }
    }

    const QImage& image() const { return m_grey; }

private:
    QImage m_grey;
    bool m_own;
};

} // namespace

std::vector<std::string> ReadQrCodes(const QImage& image)
{
    std::vector<std::string> texts;
    if (image.isNull()) {
        return texts;
    }
    // The decoder works on luminance; one byte a pixel is also the cheapest copy of a screen.
    const GreyCopy grey(image);
    const QImage& lum = grey.image();
    const ZXing::ImageView view(lum.constBits(), lum.width(), lum.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(lum.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
    const WipedResults found(ZXing::ReadBarcodes(view, hints));
    // Room first: growing the list would move short texts and leave their bytes behind.
    texts.reserve(found.results().size());
    for (const ZXing::Result& result : found.results()) {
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
