// Shared between the thread, message-queue, window-message and library-entry
// files of the POSIX half.
#pragma once

namespace plat::posix {

// Destroys the calling thread's message queue and timers, if it has them.
// Runs when a thread ends; posts to the thread fail from then on.
void ReleaseCurrentThreadQueue();
// The last step of an unload, once the worker has been joined: threads that
// outlive the library no longer call back into it when they end, and the
// registry goes, with every queue still in it. Nothing of the library runs
// after it.
void FreeQueuesAtUnload();
// The same for the names of registered window messages.
void FreeMessageNamesAtUnload();

}  // namespace plat::posix
