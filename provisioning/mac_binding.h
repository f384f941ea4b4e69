#pragma once
// Which accounts a phone serves, by the MAC address it names itself with.
// A known address gives the accounts of its `macs` rows (each only while its
// provisioning window `pnp_open` is open, unless the request may act on the
// account); a new one is bound to the accounts the administrator prepared
// with the markers "$" (all, permanently), "*" (the first, permanently) or
// "?" (the first unregistered one, for this request only). A phone inside
// an open window gets its address trusted by the access list.
// Thread-safety: main thread or control timer thread, ctrl_run_mutex held.

#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct session;

// Seconds a request inside an open provisioning window keeps it open.
inline constexpr int pnp_window_extension = 300;

// The accounts (`users` rows, ascending by account name) for the MAC
// address (hex digits, any case) asked from `ip` (4 or 16 raw bytes). The
// markers are looked for in `domain` only. A known account skips the window
// test when `web_user` (the logged-in session of the request, nullptr for
// none) may act on it; any other goes through the window as for a phone
// that nobody vouches for.
std::vector<int> bind_mac_accounts(int domain, str const& mac, str const& ip,
                                   session const* web_user);

// Enters the address (4 or 16 raw bytes) as trusted in both sets of the
// access list and in its stored row (`accesslist`), unless either set
// already lists it: a blocked address stays blocked.
void trust_phone_address(str const& ip);

// Whether the account's provisioning window (`pnp_open`, 16 hex digits of
// the monotonic clock) is open now.
bool pnp_window_open(int account);

}  // namespace vantrel
