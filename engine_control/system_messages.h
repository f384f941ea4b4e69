#pragma once
// The messages that concern the engine as a whole: Reset (drop every leg,
// binding, connection, transaction, mixer and trunk), ReplicateDomains (the
// IP addresses of each tenant domain, from which its SIP is sent) and
// LyncUpdate (an account's state for its presence-server client); and
// `format_uuid`, which makes the instance ids of presence clients.
// Thread-safety: writers run under ctrl_run_mutex (post_replicate_domains
// reads tables); the decoders are plain functions.

#include <map>
#include <set>

#include "foundation/str.h"

namespace vantrel {

// ---- writers (control side) ------------------------------------------------------------

void post_reset();
// One Domain element per row of `domains` (ascending id) with the names of
// its `domain_alias` rows (ascending id). Caller holds ctrl_run_mutex.
void post_replicate_domains();
// The body of post_replicate_domains (also for tests).
str replicate_domains_body();
// Logs "Update presence for %s" and posts LyncUpdate.
void post_lync_update(int domain, str const& display_name, str const& user_name,
                      str const& auth_name, str const& password, str const& address,
                      str const& instance, int calls);

// The RFC 4122 version-4 text of the first 16 bytes (36 lower-case
// characters, groups 8-4-4-4-12); "" when fewer than 16 bytes are given.
str format_uuid(str const& bytes);
// Four hex digits of the first two bytes (big-endian), ANDed with `mask`
// and ORed with `bits`; the two bytes are removed from `bytes`.
str uuid_hex_group(str& bytes, int mask, int bits);

// ---- decoded requests (engine) ---------------------------------------------------------

struct lync_update_input {
  int domain = 0;
  str display_name;
  str user_name;
  str auth_name;
  str password;
  str address;
  str instance;
  int calls = 0;
};
lync_update_input read_lync_update(str const& content);

// ---- ReplicateDomains (engine) ---------------------------------------------------------

// Domain id to the 4- or 16-byte addresses (network order) of that domain.
using domain_address_table = std::map<int, std::set<str>>;
// The table a ReplicateDomains content describes: per Domain with an ID
// other than 0, its aliases that are IP addresses (brackets allowed), the
// unspecified addresses left out; a later Domain of the same id replaces an
// earlier one. The engine's reader puts it in place of the transport's table.
domain_address_table read_replicate_domains(str const& content);

}  // namespace vantrel
