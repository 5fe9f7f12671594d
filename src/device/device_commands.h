// Every command the application sends to a key, by family.
#pragma once

#include "device_info.h"
#include "fingerprint.h"
#include "fingerprint_list.h"
#include "hotp.h"
#include "pin.h"
#include "result_codes.h"
#include "result_text.h"
#include "select_device_path.h"
#include "totp_store.h"
