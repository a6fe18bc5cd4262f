// Static locks over SRW locks: a zero word is an unlocked SRW lock, and it
// has no handle or allocation behind it.
#include <windows.h>

#include "platform/platform.h"

namespace plat {
namespace {

static_assert(sizeof(SRWLOCK) == sizeof(StaticLock) && alignof(SRWLOCK) <= alignof(StaticLock));

PSRWLOCK SrwOf(StaticLock& lock) { return reinterpret_cast<PSRWLOCK>(&lock.word); }

}  // namespace

void LockStatic(StaticLock& lock) { AcquireSRWLockExclusive(SrwOf(lock)); }

void UnlockStatic(StaticLock& lock) { ReleaseSRWLockExclusive(SrwOf(lock)); }

}  // namespace plat
