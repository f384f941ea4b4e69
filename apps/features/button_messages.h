#pragma once
// Key presses that phones send back as "application/x-buttons" MESSAGE
// requests (do-not-disturb, forwarding, agent log-in) and the seizure of
// shared CO lines.
// Thread-safety: control half, ctrl_run_mutex held (table operations).

#include "foundation/str.h"

namespace vantrel {

// The key text is the user part of `to`; the registration names the phone
// (its `tuser` the account, its `domain` the codes). `from` and `body` are
// not read: the engine names the registration only for its own binding.
void handle_button_message(int registration, str const& from, str const& to, str const& body);

// The named line of the domain for the registration's account.
void seize_coline(int domain, int registration, str const& name);
void release_coline_by_name(int domain, str const& name);
// Clears the seizure of the `colines` row and tells the line's watchers.
void release_coline(int line);

}  // namespace vantrel
