// Whether the library is attached to its process: every thread may ask, and
// code that would touch the tables or the adapter after process detach has
// begun stops instead.
#pragma once

// Set at process attach, cleared at the start of process detach.
bool IsDllAttached();
// Process attach and detach only.
void SetDllAttached(bool attached);
