#pragma once
// Storage for a global that is constant-initialised and never destroyed:
// threads and other globals' destructors may still use it while the process
// exits.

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
