#pragma once
// The account policies call control gave for GetRegisterPolicy, kept by the
// From and To addresses they were asked for, so that the engine answers a
// phone's next REGISTER itself (SetRegisterPolicy into its own queue)
// instead of a round trip through the control half. An answer holds while
// none of the tables it is made from (users, user_alias, domains,
// domain_alias) changed since, nor an extension's password or auth_adr, nor
// the set of extension rows.
// Thread-safety: any thread; one leaf lock (the text-queue level of
// foundation/lock_order.h), never held while a text is posted.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class sip_uri;

// Most answers kept; a full cache starts again empty.
constexpr int register_policy_cache_limit = 65536;

// The stamp the kept answers are checked against: the latest change of what
// an answer is made from (config/table.h: change_stamp, and the extensions'
// watched_change_stamp). Any thread.
uint64_t account_tables_stamp();

// Keeps the answer for this From and To (the header texts of
// GetRegisterPolicy; tags and display names do not count). `stamp` is
// account_tables_stamp() read under ctrl_run_mutex before the answer was
// made. Only an answer with credentials is worth keeping: the caller passes
// found answers with a password.
void remember_register_policy(str const& from, str const& to, uint64_t stamp, int domain,
                              str const& trusted, str const& realm, str const& username,
                              str const& password);

// When an answer is kept for this From and To and still holds, posts it as
// SetRegisterPolicy for `call_id` to the engine and returns true; false
// otherwise (the caller asks call control).
[[nodiscard]] bool answer_register_policy(str const& call_id, str const& from, str const& to);

// A kept answer as the engine's binding takes it.
struct kept_register_policy {
  int domain = 0;
  str trusted;
  str realm;
  str username;
  str password;
};

// The engine's own look-up for a REGISTER it holds parsed: when an answer
// is kept for these From and To URIs and still holds, copies it into `out`
// and returns true (no SetRegisterPolicy is posted); false otherwise, and a
// stale answer is forgotten.
[[nodiscard]] bool find_register_policy(sip_uri const& from, sip_uri const& to,
                                        kept_register_policy& out);

// Forgets every kept answer (a test's fresh start; the queues' clearing).
void clear_register_policy_cache();

// Number of answers kept (tests, the memory report).
int register_policy_cache_size();

}  // namespace vantrel
