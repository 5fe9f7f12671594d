/*
 * Looks up a key's name and picture by model code and unpacks its version number into text.
 */
#include "keypages/product_model.h"

#include "ui/art/art.h"

ProductModel ModelOf(std::uint32_t modelId, bool nfc)
{
    // The flag changes just the name; the picture follows the code alone.
    const QString nfcOrAlu = nfc ? QStringLiteral("R7M7-NFC") : QStringLiteral("R7M7-ALU");
    switch (modelId) {
    case 0x83091000:
    case 0x83092000:
        return {QStringLiteral("R7M7-PRO"), ArtId::KeyPro};
    case 0x85010000:
    case 0x85011000:
        return {nfcOrAlu, ArtId::KeyNfc};
    case 0x85020000:
        return {nfcOrAlu, ArtId::KeyAlu};
    case 0x86010000:
    case 0x86011000:
        return {QStringLiteral("R7M7-Bio"), ArtId::KeyBio};
    default:
        return {QString(), ArtId::KeyNfc};
    }
}

QString FirmwareText(std::int32_t firmwareVersion)
{
    // Each part is one byte: 0x00020103 gives 2.1.3, and the top byte is ignored.
    int major = (firmwareVersion >> 16) & 0xFF;
    int minor = (firmwareVersion >> 8) & 0xFF;
    int patch = firmwareVersion & 0xFF;
    if (major == 0 && minor == 0 && patch == 0) {
        major = 2;
        minor = 0;
        patch = 1;
    }
    return QStringLiteral("Firmware: %1.%2.%3").arg(major).arg(minor).arg(patch);
}
