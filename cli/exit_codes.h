// The tool's exit statuses, which scripts test.
#pragma once

inline constexpr int kExitOk = 0;
inline constexpr int kExitKeyFailed = 1; // the key refused or failed
inline constexpr int kExitUsage = 2;
inline constexpr int kExitNoKey = 3;
inline constexpr int kExitNoPermission = 4; // a key is present but this user may not open it
