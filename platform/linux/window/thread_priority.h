// Real-time priority for a thread that must wake on time, where the system
// grants it without asking the user.
#pragma once

// Raises the calling thread to a real-time policy: SCHED_FIFO when the
// resource limit or the process's privileges permit it, else through
// RealtimeKit on the system bus. False when neither grants it (or the thread
// already runs under a real-time policy it was given elsewhere).
bool RaiseCallingThreadPriority();
// Puts the calling thread back to the policy it had before a successful
// RaiseCallingThreadPriority; nothing otherwise.
void RestoreCallingThreadPriority();
