// What the key-information page shows for a key: its model name and picture by model code,
// and its firmware version.
#pragma once

#include <QString>

#include <cstdint>

struct ProductModel
{
    QString name; // empty for an unknown model code
    int picture;  // an ArtId
};

ProductModel ModelOf(std::uint32_t modelId, bool nfc);

// "Firmware: major.minor.patch"; a key that reports 0.0.0 runs 2.0.1.
QString FirmwareText(std::int32_t firmwareVersion);
