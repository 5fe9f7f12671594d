#include "keyservice/key_service.h"

KeyService::KeyService(CurrentKey currentKey, DeviceBusy& busy, QObject* parent)
    : QObject(parent), m_currentKey(std::move(currentKey)), m_busy(busy)
{}

KeyService::~KeyService() = default;

void KeyService::Interrupt(std::function<void(DeviceHandle)> work)
{
    m_interrupts.Post([this, work = std::move(work)](std::stop_token) { work(m_currentKey()); });
}
