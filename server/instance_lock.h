#pragma once
// One server per working folder: an advisory lock (flock) on the file
// "vantrel.lock" in the folder, taken at start before any configuration is
// read or written and held for the life of the process. The file holds the
// holder's process id, so a second start can name it. Main thread only,
// during start-up.

#include "foundation/str.h"

namespace vantrel {

// The name of the lock file in the working folder.
extern char const instance_lock_name[];

// Takes the lock of the current folder. 1 when this process holds it; 0
// when another process holds it or the file cannot be made, after one line
// on `err_fd` naming the folder (and the holder's pid when it is known).
// The descriptor is close-on-exec, so no program the server runs keeps
// the folder locked after the server ended; a fork (detaching) shares it.
[[nodiscard]] int take_instance_lock(int err_fd);
// Writes this process's id into the lock file (after detaching, the
// child that keeps the lock).
void record_instance_pid();
// Releases the lock (tests).
void release_instance_lock();

}  // namespace vantrel
