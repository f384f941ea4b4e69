#pragma once
// The address black and white list: IPv4 and IPv6 prefixes marked allowed
// (white) or blocked (black), in two families (1: SIP, 0: web), and the
// counting of failed authentications that blocks a guessing address.
// Thread-safety: every operation takes the leaf lock `bw_mutex`; the two
// counts for the memory report are atomics read without it. The block
// report and the two limits come through `address_list_hooks`, installed by
// the engine control protocol before threads start.

#include <cstddef>

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "foundation/timestamp.h"

namespace vantrel {

// The families of the list.
inline constexpr int bw_family_web = 0;
inline constexpr int bw_family_sip = 1;

// Services the list needs from above (owner engine_control): the report of a
// block (or of a cleared failure record) to call control, and the two limits
// read from the settings. Defaults: no report, 10 attempts, 1000 ms.
struct address_list_hooks {
  // Address text (IPv6 in brackets), 1 for a block and 0 for a cleared
  // record, the scheme ("sip", "http") and the detail text (the request).
  void (*report)(str const& address, int blocked, str const& scheme, str const& detail) = nullptr;
  int (*attempts)() = nullptr;
  int (*period_ms)() = nullptr;
};
extern hook_set<address_list_hooks> address_list_hook;

// Addresses are 4 (IPv4) or 16 (IPv6) bytes in network order. An IPv4-mapped
// IPv6 address (::ffff:a.b.c.d) is taken as its 4-byte IPv4 address by every
// operation. A `family` other than 0 means SIP.

// 1 when the address may talk to the system (the longest matching prefix is
// white, or nothing matches), 0 when it is refused or is no address.
int bw_valid_source(str const& address, int family);
// 1 for a white match, -1 for a black match, 0 for none or no address.
int bw_lookup(str const& address, int family);
// Sets (or overwrites) the entry of the address's prefix of that length.
// IPv4 lengths: 32, 30..20, 16, 8, 0; IPv6: 128, 96, 64, 0. Any other length,
// or an address of another size, changes nothing.
void bw_add_source(str const& address, int prefix, int allowed, int family);
void bw_sub_source(str const& address, int prefix, int family);
// Records the outcome of an authentication attempt from the address at time
// `now`. White-listed addresses are never counted. A success clears the
// address's failure record (reported as not blocked); the failure that
// reaches the attempt limit blocks the address (a black full-length entry)
// and reports it. Failure records older than the period are purged.
// Who reports what: the SIP intake reports every received request other
// than SERVICE, OPTIONS, PING and ACK as a failure (family 1, "sip", the
// packet text); requests that reach a call leg, requests the system sends
// and accepted registrations are successes. Responses the system sends never
// count (a guesser's own 401s would clear its record). The web server
// reports refused log-ins and Basic challenges as failures and accepted
// log-ins as successes (family 0, "http", empty detail).
void authentication_result(rtimestamp now, str const& address, bool success, int family,
                           str const& scheme, str const& detail);

// Whether the address proved itself: a success of the family reported for
// it (authentication_result) less than `proven_source_seconds` before
// `now`, or a white match. Under overload the SIP thread serves the
// requests of proven sources first. At most `max_proven_sources` addresses
// are remembered per family; past it those proven longest ago are
// forgotten.
int bw_proven_source(str const& address, int family, rtimestamp now);
inline constexpr int proven_source_seconds = 3600;
inline constexpr size_t max_proven_sources = 65536;

// Counts for the memory report (no lock).
int authentication_failures_size();
int authentication_list_size();

// Empties every prefix map and the failure records (tests and restart).
void bw_clear();

}  // namespace vantrel
