// Placeholder bodies so the headers build; replaced by the real units.
#include "device_access.h"

// Answers device-access calls with fixed results and keeps no state between them: operations that
// return a result code fail with kResultTransportError, lookups find no record, and queries give
// neutral values. Out parameters and buffers are left unwritten, so a caller has to test the
// result before reading them.
int EnumerateDevices(char*, unsigned*)
{
    return kResultTransportError;
}
int IsDevicePresent(const char*, int*)
{
    return kResultTransportError;
}
int OpenDevice(const char*, DeviceHandle*)
{
    return kResultTransportError;
}
int CloseDevice(DeviceHandle)
{
    return kResultTransportError;
}
// GetDeviceInfo turns this null record into kResultInvalidArgument, so there the failure shows up
// as a bad handle and not as a transport error.
std::shared_ptr<DeviceRecord> FindRecordByHandle(DeviceHandle)
{
    return nullptr;
}
std::shared_ptr<DeviceRecord> FindRecordByPath(const char*)
{
    return nullptr;
}
std::uint32_t ParseVidPid(const char*)
{
    return 0;
}
int GetInterfaceKind(const char*)
{
    return kInterfaceInvalid;
}
bool IsModelWithoutTotp(const char*)
{
    return false;
}
int CtaphidExchange(DeviceHandle, const std::uint8_t*, int, std::uint8_t*, int*)
{
    return kResultTransportError;
}
int FeatureExchange(DeviceHandle, const std::uint8_t*, int, std::uint8_t*, int*)
{
    return kResultTransportError;
}
int SetPassThrough(DeviceHandle, const std::uint8_t*)
{
    return kResultTransportError;
}
int RequestCancel(const std::uint8_t*)
{
    return kResultTransportError;
}
std::uint8_t GetLastDeviceStatus()
{
    return 0;
}
int ReadInputReport(DeviceHandle, std::uint8_t*, int, int)
{
    return kResultTransportError;
}
int WriteOutputReport(DeviceHandle, const std::uint8_t*, int)
{
    return kResultTransportError;
}
int Transceive(DeviceHandle, const std::uint8_t*, int, std::uint8_t*, int*)
{
    return kResultTransportError;
}
// Fails whatever the bytes are, 90 00 included.
int CheckStatusWord(const std::uint8_t*, int)
{
    return kResultTransportError;
}
void SetHidBackend(std::shared_ptr<hid::Backend>) {}
void SetDeviceSleep(std::function<void(int)>) {}
