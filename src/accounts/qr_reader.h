// QR codes in a picture, read in process.
#pragma once

#include <string>
#include <vector>

class QImage;

// The texts of every QR code found in the image, in the order found; empty when there is
// none. The texts may hold account secrets: the caller wipes them (WipeTexts).
std::vector<std::string> ReadQrCodes(const QImage& image);

// Wipes and empties a list of decoded texts.
void WipeTexts(std::vector<std::string>& texts);
