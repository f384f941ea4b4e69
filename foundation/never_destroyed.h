#pragma once
// Storage for a global that is constant-initialised and never destroyed:
// detached threads and other globals' destructors may still use it while the
// process exits. The engine's and the control half's run mutexes, the timer
// queues and the log lock live in such storage, each published through a
// reference (`mutex& srv_run_mutex = storage.value;`).

#include <utility>

namespace vantrel {

template <typename T>
union never_destroyed {
  template <typename... A>
  constexpr explicit never_destroyed(A&&... args) : value(std::forward<A>(args)...) {}
  ~never_destroyed() {}
  T value;
};

}  // namespace vantrel
