// QR codes in a picture, read in process.
#pragma once

#include <string>
#include <vector>

class QImage;

// The texts of every QR code found in the image, in the order found; empty when there is
// none. The texts may hold account secrets: the caller holds them in DecodedTexts or wipes
// them (WipeTexts). The decoder's own copies of them, and its grey copy of the picture, are
// wiped before this returns.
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
