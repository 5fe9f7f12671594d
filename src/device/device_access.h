// Everything other subsystems use of device access: discovery and registry, transports,
// the command exchange, result codes and the choice of backend.
#pragma once

#include "command_exchange.h"
#include "device_registry.h"
#include "device_setup.h"
#include "hid_transport.h"
#include "result_codes.h"
