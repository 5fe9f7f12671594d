// The instruction heads (CLA INS P1 P2) of the key's commands, named once for every sender.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

using ApduHead = std::array<std::uint8_t, 4>;

inline constexpr std::uint8_t kClaIso = 0x00;
inline constexpr std::uint8_t kClaVendor = 0x80;
// The vendor's own instruction: its P1 picks the area, its P2 the item.
inline constexpr std::uint8_t kInsVendor = 0xC5;
// The fingerprint commands of keys without CTAP2 biometric management.
inline constexpr std::uint8_t kInsVendorFingerprint = 0x57;

inline constexpr ApduHead kHeadGetChallenge = {kClaIso, 0x84, 0x00, 0x00};
inline constexpr ApduHead kHeadReadIdentifier = {kClaVendor, 0x33, 0x00, 0x00};

inline constexpr ApduHead kHeadWriteHotpSlot = {kClaVendor, kInsVendor, 0x00, 0x00};
inline constexpr ApduHead kHeadFetchAgreementKey = {kClaVendor, kInsVendor, 0x01, 0x00};
// Configuration: P2 names the item; item 0 is the information block.
inline constexpr std::uint8_t kP1Configuration = 0x02;
inline constexpr ApduHead kHeadReadInfoBlock = {kClaVendor, kInsVendor, kP1Configuration, 0x00};
inline constexpr ApduHead kHeadCtap2Tunnel = {kClaVendor, kInsVendor, 0x03, 0x00};
inline constexpr ApduHead kHeadStoreQuery = {kClaVendor, kInsVendor, 0x05, 0x00};
inline constexpr ApduHead kHeadStoreNextPart = {kClaVendor, kInsVendor, 0x05, 0x01};
inline constexpr ApduHead kHeadStoreSealedWrite = {kClaVendor, kInsVendor, 0x05, 0x02};

// Configuration items (P2 of the configuration head).
inline constexpr std::uint8_t kItemInterfaces = 0x01;
inline constexpr std::uint8_t kItemNoEnterAfterCode = 0x02;
inline constexpr std::uint8_t kItemNumericKeypad = 0x06;

inline constexpr ApduHead kHeadFingerprintEnumerate = {kClaVendor, kInsVendorFingerprint, 0x00, 0x80};
inline constexpr ApduHead kHeadFingerprintStatus = {kClaVendor, kInsVendorFingerprint, 0x01, 0x00};
inline constexpr ApduHead kHeadFingerprintEnrol = {kClaVendor, kInsVendorFingerprint, 0x02, 0x00};
inline constexpr ApduHead kHeadFingerprintVerify = {kClaVendor, kInsVendorFingerprint, 0x03, 0x00};
inline constexpr ApduHead kHeadFingerprintDelete = {kClaVendor, kInsVendorFingerprint, 0x04, 0x01};
inline constexpr ApduHead kHeadFingerprintCancel = {kClaVendor, kInsVendorFingerprint, 0x05, 0x00};
inline constexpr ApduHead kHeadFingerprintRename = {kClaVendor, kInsVendorFingerprint, 0x0B, 0x01};

// A whole command: its head, then the rest (Lc and data, or Le) as written.
template <std::size_t N>
constexpr std::array<std::uint8_t, 4 + N> CommandApdu(const ApduHead& head, const std::uint8_t (&rest)[N])
{
    std::array<std::uint8_t, 4 + N> apdu{};
    for (std::size_t i = 0; i < 4; ++i) {
        apdu[i] = head[i];
    }
    for (std::size_t i = 0; i < N; ++i) {
        apdu[4 + i] = rest[i];
    }
    return apdu;
}
