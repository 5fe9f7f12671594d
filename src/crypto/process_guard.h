// Keeps what the process holds in memory (PINs, secrets on their way to the key) out of core
// dumps and out of reach of other processes of the same user that would attach to it.
#pragma once

// Marks the process non-dumpable, which also refuses ptrace attaches from unprivileged
// processes. Called first thing in main. Whether the process is now non-dumpable.
bool MakeProcessUndumpable();
