// Compiled only, never linked: a command server's call of a verb that takes gVerbLock, as
// handleCommandOn makes it through the command list. The lock analysis must accept it with the
// lock held (QEL_HOLD_VERB_LOCK) and refuse it without.
#include "control/qelDecodeServer.h"

void callLockedVerb(const CommandRow& row, char** str, ReplySink& out) {
#ifdef QEL_HOLD_VERB_LOCK
    box::MutexLock verb(gVerbLock);
#endif
    row.handler(str, out, verbLockHeld());
}
