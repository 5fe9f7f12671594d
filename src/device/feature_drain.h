// What a cancelled feature-report exchange leaves behind. A cancel ends the host's polling at
// once, yet the key still answers the request it was working on; left queued, that answer
// would be read as the reply to the next request.
#pragma once

#include "device/device_handle.h"

// Reads and drops the reply chunks and status reports the key still holds, until it has
// nothing more to say (a report without the marker), a read fails, or limitMs have passed.
void DiscardAbandonedFeatureReplies(DeviceHandle handle, int limitMs);
