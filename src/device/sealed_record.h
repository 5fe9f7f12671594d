// Encrypted writes: the key's agreement key is fetched for each one and the record sealed
// under a secret agreed with it. The HOTP slot and the account store both write this way.
#pragma once

#include "crypto/wiped_buffers.h"
#include "device/apdu_exchange.h"
#include "device/command_bytes.h"
#include "device/device_handle.h"
#include "device/key_agreement.h"

#include <cstddef>
#include <cstdint>

// Head, Lc, the host's public key and the cipher of the largest record.
inline constexpr std::size_t kMaxSealedApdu = 5 + kPublicKeySize + kMaxSealedRecord + 16;

inline constexpr auto kFetchAgreementKeyApdu = CommandApdu(kHeadFetchAgreementKey, {0x00});

// Asks for the key's agreement public key (x then y) through Transceive. Returns the transport
// result; the reply comes back as it came, status word included, for the caller to judge.
int FetchAgreementKey(DeviceHandle handle, CommandReply& reply);

struct SealedApdu
{
    WipedArray<kMaxSealedApdu> bytes;
    std::size_t length = 0;
};

// head, Lc, the host's public key and the cipher SealRecord makes of record with iv
// (null: zero). Returns 0 or SealRecord's failure.
int BuildSealedApdu(const ApduHead& head, const std::uint8_t* keyPublic, const std::uint8_t* record,
                    std::size_t length, const std::uint8_t* iv, SealedApdu& apdu);

// BuildSealedApdu, then the exchange through Transceive with the status-word check.
int SendSealedRecord(DeviceHandle handle, const ApduHead& head, const std::uint8_t* keyPublic,
                     const std::uint8_t* record, std::size_t length, const std::uint8_t* iv);
