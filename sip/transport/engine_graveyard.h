#pragma once
// Objects the engine drops while it holds srv_run_mutex (answers kept for
// repetitions, finished transactions, ended bindings) are buried here and
// freed by the same thread right after it lets go of the lock: freeing a
// message is thousands of string releases, which would otherwise serialise
// every engine thread. Each thread has its own graveyard; nothing is shared.
// While the process is single-threaded (start-up, tests), or when the
// caller does not hold the lock, an object is freed at once.

#include <memory>
#include <utility>
#include <vector>

namespace vantrel {

// What a graveyard holds: anything, freed by its own destructor.
struct engine_grave {
  virtual ~engine_grave() = default;
};

template <class T>
struct engine_grave_of : engine_grave {
  explicit engine_grave_of(T&& dead) : value(std::move(dead)) {}
  T value;
};

// True when `dead` may wait in the calling thread's graveyard (the thread
// holds srv_run_mutex and other threads run); it then owns the grave.
bool keep_engine_grave(std::unique_ptr<engine_grave>& grave);

// Takes the object over; it is destroyed when the calling thread releases
// srv_run_mutex for the last time, or now. Cheap to move types only (a map's
// node handle, a unique_ptr): moving is done under the lock. Timers the
// object owns must be cleared by the caller first.
template <class T>
void bury_after_engine_lock(T&& dead) {
  std::unique_ptr<engine_grave> grave = std::make_unique<engine_grave_of<T>>(std::move(dead));
  (void)keep_engine_grave(grave);
}

// Frees the calling thread's graveyard now (run by srv_run_mutex's release
// hook; tests call it). Returns how many objects went.
int free_engine_graves();
// Objects waiting in the calling thread's graveyard.
int engine_graves_waiting();

}  // namespace vantrel
