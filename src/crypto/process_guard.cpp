/*
 * Clears the process's dumpable flag, then reads it back to confirm.
 */
#include "crypto/process_guard.h"

#include <sys/prctl.h>

bool MakeProcessUndumpable()
{
    return prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) == 0 && prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) == 0;
}
