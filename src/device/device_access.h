// Everything other subsystems use of device access: discovery and registry, transports,
// the command exchange, result codes and the choice of backend.
#pragma once

#include "device/command_exchange.h"
#include "device/device_registry.h"
#include "device/device_setup.h"
#include "device/hid_transport.h"
#include "device/result_codes.h"
