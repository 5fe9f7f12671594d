#include "accounts/qr_reader.h"

#include "crypto/wiped_buffers.h"

#include <ZXing/ReadBarcode.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringView>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace {

// How long the decoding child may take before it is given up.
constexpr int kChildLimitMs = 10000;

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

// Decodes in this process. The results are wiped, but the decoder's own passing copies of
// the texts go back to the heap as they are.
std::vector<std::string> decodeHere(const QImage& lum)
{
    const ZXing::ImageView view(lum.constBits(), lum.width(), lum.height(), ZXing::ImageFormat::Lum,
                                static_cast<int>(lum.bytesPerLine()));
    const auto hints = ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode);
    const WipedResults found(ZXing::ReadBarcodes(view, hints));
    std::vector<std::string> texts;
    // Room first: growing the list would move short texts and leave their bytes behind.
    texts.reserve(found.results().size());
    for (const ZXing::Result& result : found.results()) {
        if (result.isValid()) {
            texts.push_back(result.text());
        }
    }
    return texts;
}

bool writeAll(int fd, const void* data, std::size_t length)
{
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    while (length > 0) {
        const ssize_t written = ::write(fd, bytes, length);
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return false;
        }
        bytes += written;
        length -= static_cast<std::size_t>(written);
    }
    return true;
}

// The child's side: every text as its length (four bytes) and its bytes, then the end.
[[noreturn]] void decodeForParent(const QImage& lum, int out)
{
    std::vector<std::string> texts = decodeHere(lum);
    bool sent = true;
    for (const std::string& text : texts) {
        const auto length = static_cast<std::uint32_t>(text.size());
        sent = sent && writeAll(out, &length, sizeof length) && writeAll(out, text.data(), text.size());
    }
    // Neither the parent's exit handlers nor its buffers are the child's to run or flush.
    ::_exit(sent ? 0 : 1);
}

// Everything the child sends, until it closes its end; false when it took too long.
bool readFromChild(int in, WipedBytes& received)
{
    std::uint8_t chunk[4096];
    for (;;) {
        pollfd ready{in, POLLIN, 0};
        const int polled = ::poll(&ready, 1, kChildLimitMs);
        if (polled < 0 && errno == EINTR) {
            continue;
        }
        if (polled <= 0) {
            WipeMemory(chunk, sizeof chunk);
            return false;
        }
        const ssize_t got = ::read(in, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            WipeMemory(chunk, sizeof chunk);
            return got == 0;
        }
        received.append(chunk, static_cast<std::size_t>(got));
    }
}

// The texts of a child's message; false when it is not whole.
bool unpackTexts(const WipedBytes& received, std::vector<std::string>& texts)
{
    std::size_t count = 0;
    for (int pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            texts.reserve(count);
        }
        std::size_t at = 0;
        while (at < received.size()) {
            std::uint32_t length = 0;
            if (received.size() - at < sizeof length) {
                return false;
            }
            std::memcpy(&length, received.data() + at, sizeof length);
            at += sizeof length;
            if (received.size() - at < length) {
                return false;
            }
            if (pass == 0) {
                ++count;
            } else {
                texts.emplace_back(reinterpret_cast<const char*>(received.data() + at), length);
            }
            at += length;
        }
    }
    return true;
}

enum class ChildDecode
{
    Done,
    Failed,  // the child crashed, took too long or sent something broken: no texts
    NoChild, // no child could be started
};

// Decodes in a child process, whose memory, with every passing copy the decoder made of the
// texts, goes with it; a picture that upsets the decoder cannot take the application with it
// either.
ChildDecode decodeInChild(const QImage& lum, std::vector<std::string>& texts)
{
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        return ChildDecode::NoChild;
    }
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        decodeForParent(lum, ends[1]);
    }
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return ChildDecode::NoChild;
    }
    WipedBytes received;
    const bool whole = readFromChild(ends[0], received);
    ::close(ends[0]);
    if (!whole) {
        ::kill(child, SIGKILL);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (!whole || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || !unpackTexts(received, texts)) {
        WipeTexts(texts);
        return ChildDecode::Failed;
    }
    return ChildDecode::Done;
}

} // namespace

std::vector<std::string> ReadQrCodes(const QImage& image)
{
    std::vector<std::string> texts;
    if (image.isNull()) {
        return texts;
    }
    // The decoder works on luminance; one byte a pixel is also the cheapest copy of a screen.
    const GreyCopy grey(image);
    if (decodeInChild(grey.image(), texts) == ChildDecode::NoChild) {
        texts = decodeHere(grey.image());
    }
    return texts;
}

DecodedTexts PastedTexts(const QString& text)
{
    const QStringView trimmed = QStringView(text).trimmed();
    QByteArray bytes = trimmed.toUtf8();
    std::vector<std::string> texts;
    texts.reserve(1);
    texts.emplace_back(bytes.constData(), static_cast<std::size_t>(bytes.size()));
    WipeMemory(bytes.data(), static_cast<std::size_t>(bytes.size()));
    return DecodedTexts(std::move(texts));
}

void WipeTexts(std::vector<std::string>& texts)
{
    for (std::string& text : texts) {
        WipeString(text);
    }
    texts.clear();
}
