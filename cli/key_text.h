// Text the key sends (serial number, account names and issuers, fingerprint names, codes) made
// safe to print: the key promises UTF-8 but nothing enforces it.
#pragma once

#include <string>
#include <string_view>

// The text with every byte sequence that is not valid UTF-8 replaced by U+FFFD.
std::string KeyText(std::string_view bytes);
