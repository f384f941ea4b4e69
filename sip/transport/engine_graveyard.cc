// The per-thread graveyard of the engine: see engine_graveyard.h.
#include "sip/transport/engine_graveyard.h"

#include "config/run_mutex.h"
#include "sip/transport/datagram_queue.h"

namespace vantrel {

namespace {

std::vector<std::unique_ptr<engine_grave>>& thread_graves() {
  thread_local std::vector<std::unique_ptr<engine_grave>> graves;
  return graves;
}

}  // namespace

bool keep_engine_grave(std::unique_ptr<engine_grave>& grave) {
  if (single_threaded.load(std::memory_order_relaxed) || !srv_run_mutex.owned_by_caller()) {
    grave.reset();
    return false;
  }
  // Installed by the first burial: nothing waits before that.
  static bool const installed = [] {
    srv_run_mutex.set_release_hook(after_engine_lock_release);
    return true;
  }();
  (void)installed;
  thread_graves().push_back(std::move(grave));
  return true;
}

int free_engine_graves() {
  std::vector<std::unique_ptr<engine_grave>>& graves = thread_graves();
  if (graves.empty()) return 0;
  // Taken out first: a destructor that took and let go of the lock would
  // come back here.
  std::vector<std::unique_ptr<engine_grave>> dead;
  dead.swap(graves);
  int const count = static_cast<int>(dead.size());
  dead.clear();
  // The emptied vector's room is kept for the next hold.
  if (graves.empty()) graves.swap(dead);
  return count;
}

int engine_graves_waiting() { return static_cast<int>(thread_graves().size()); }

}  // namespace vantrel
