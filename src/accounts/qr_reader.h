// QR codes in a picture, read in process.
#pragma once

#include <string>
#include <vector>

class QImage;
class QString;

// The texts of every QR code found in the image, in the order found; empty when there is
// none (or the decoder failed on the picture). The texts may hold account secrets: the caller
// holds them in DecodedTexts or wipes them (WipeTexts). The decoding runs in a child process,
// so that the decoder's own passing copies of the texts never are in this one (in process only
// when no child can be started); the grey copy of the picture is wiped before this returns.
std::vector<std::string> ReadQrCodes(const QImage& image);

// Wipes and empties a list of decoded texts.
void WipeTexts(std::vector<std::string>& texts);

// Decoded texts, wiped whichever way their scope is left.
class DecodedTexts
{
public:
    explicit DecodedTexts(std::vector<std::string> texts) : m_texts(std::move(texts)) {}
    DecodedTexts(const DecodedTexts&) = delete;
    DecodedTexts& operator=(const DecodedTexts&) = delete;
    ~DecodedTexts() { WipeTexts(m_texts); }

    const std::vector<std::string>& texts() const { return m_texts; }

private:
    std::vector<std::string> m_texts;
};

// A pasted or dropped URI as a decoded text: its UTF-8 bytes, the blanks around it dropped.
// No other copy of it is left behind.
DecodedTexts PastedTexts(const QString& text);
