// The two report transports: CTAPHID packets and the maker's feature-report chunks.
#pragma once

#include "device/device_handle.h"

#include <cstdint>

// CTAPHID command bytes.
inline constexpr std::uint8_t kCtaphidInit = 0x86;
inline constexpr std::uint8_t kCtaphidCbor = 0x90;
inline constexpr std::uint8_t kCtaphidCancel = 0x91;
inline constexpr std::uint8_t kCtaphidKeepalive = 0xBB;
inline constexpr std::uint8_t kCtaphidError = 0xBF;
inline constexpr std::uint8_t kCtaphidVendorApdu = 0xC1;
inline constexpr std::uint8_t kCtaphidVendorApdu2 = 0x89;
inline constexpr std::uint8_t kCtaphidErrorChannelBusy = 0x06;
inline constexpr int kCtaphidHeaderSize = 7;
inline constexpr int kCtaphidInitPayloadSize = 57;
inline constexpr int kCtaphidContPayloadSize = 59;
// Sequence numbers run 0..127, so a message carries at most this many payload bytes.
inline constexpr int kCtaphidMaxPayload = kCtaphidInitPayloadSize + 128 * kCtaphidContPayloadSize;

// Feature-report framing.
inline constexpr std::uint8_t kFeatureMarker = 0x21;
inline constexpr std::uint8_t kFeatureMoreChunks = 0x20;
inline constexpr std::uint8_t kFeatureStatusReport = 0xC3;
inline constexpr std::uint8_t kFeatureBusy = 0xC4;
inline constexpr int kFeatureChunkSize = 61;

// Sends request over CTAPHID and returns the reply. *replyLength is the capacity of reply on
// entry and the reply's length on return. In normal mode the request is the payload of the
// vendor APDU command on the key's channel (allocated by INIT on first use) and the reply is
// the payload. In pass-through mode the request is a whole CTAPHID message and the reply is
// the whole reply message followed by 0x90 0x00.
int CtaphidExchange(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                    int* replyLength);

// Sends request as feature-report chunks and polls for the reply chunks. A null request
// sends one report holding only the marker. Same reply convention as CtaphidExchange.
int FeatureExchange(DeviceHandle handle, const std::uint8_t* request, int requestLength, std::uint8_t* reply,
                    int* replyLength);

// Copies *flag into the pass-through mode (bit 0) of the calling thread: a pass-through
// sequence sets and clears it around its exchanges, and exchanges other threads make
// meanwhile keep normal framing. The handle is not used.
int SetPassThrough(DeviceHandle handle, const std::uint8_t* flag);

// Asks the exchanges running now to cancel; value is four bytes, big-endian (zero asks
// nothing). A cancel requested while no exchange runs, or still pending when its exchange
// ends, is dropped: it never reaches a later exchange.
int RequestCancel(const std::uint8_t* value);
// The same for the exchanges running now on this key only.
int RequestCancel(DeviceHandle handle, const std::uint8_t* value);

// The status byte of the last keepalive or feature status report, of whichever key.
std::uint8_t GetLastDeviceStatus();
// The same of this key's exchanges; 0 for a handle with no record.
std::uint8_t GetLastDeviceStatus(DeviceHandle handle);

// Reads one input report (without its report identifier) into buffer, at most maxLength
// bytes, waiting up to timeoutMs (negative: no limit). A report that arrives after the limit
// is the next one read. Returns the byte count, 0 on time-out, -1 on failure,
// kResultInvalidArgument for a bad argument or a handle with no record.
int ReadInputReport(DeviceHandle handle, std::uint8_t* buffer, int maxLength, int timeoutMs);

// Sends one output report: length bytes (at most 64, without report identifier), zero-filled.
// Returns length, -1 on failure, kResultInvalidArgument for a bad argument or unknown handle.
int WriteOutputReport(DeviceHandle handle, const std::uint8_t* buffer, int length);
