// Sample accounts for demonstrations: one tagged "[A]", one that needs the button, one
// event-based, one SHA-256 with 8 digits and 60 s, and a few ordinary ones.
#pragma once

#include "sim/key_state.h"

#include <vector>

namespace sim {

std::vector<OtpAccount> demoAccounts();

} // namespace sim
