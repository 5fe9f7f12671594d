#include "keyservice/key_service.h"

KeyService::KeyService(CurrentKey currentKey, DeviceBusy& busy, QObject* parent)
    : QObject(parent), m_currentKey(std::move(currentKey)), m_busy(busy)
{}

KeyService::~KeyService() = default;
