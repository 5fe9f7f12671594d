#include "keyservice/key_service.h"

KeyService::KeyService(CurrentKey currentKey, QObject* parent)
    : QObject(parent), m_currentKey(std::move(currentKey))
{}

KeyService::~KeyService() = default;
