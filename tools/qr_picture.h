// QR codes drawn at test time.
#pragma once

#include <QImage>

#include <string>

// A black-on-white QR code of the text, `side` pixels square with a white margin.
QImage QrPicture(const std::string& text, int side);
