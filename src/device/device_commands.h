// Every command the application sends to a key, by family.
#pragma once

#include "device/device_info.h"
#include "device/fingerprint.h"
#include "device/fingerprint_list.h"
#include "device/hotp.h"
#include "device/pin.h"
#include "device/result_codes.h"
#include "device/result_text.h"
#include "device/select_device_path.h"
#include "device/totp_store.h"
