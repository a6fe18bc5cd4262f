// Shared between the thread and the message-queue files of the POSIX half.
#pragma once

namespace plat::posix {

// Destroys the calling thread's message queue and timers, if it has them.
// Runs when a thread ends; posts to the thread fail from then on.
void ReleaseCurrentThreadQueue();
// At unload: threads that outlive the library must not call back into it
// when they end (their queues stay in the registry, which is never freed).
void StopQueueReleaseAtThreadExit();

}  // namespace plat::posix
