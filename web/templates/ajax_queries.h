#pragma once
// The small questions the pages ask while the user types (ajax.htm): is a
// name taken, do the agents exist, which accounts, address-book entries or
// star codes start with the typed text, the row id or type of an account.
// Each writes its whole answer (XML, or a bare value); every value inside
// the XML goes through xml_escape.
// Threads: main thread, ctrl_run_mutex held; they only read tables.

#include "foundation/str.h"

namespace vantrel {

void ajax_verify_extension(str& answer, str const& name, str const& domain);
void ajax_verify_service_flag(str& answer, str const& name, str const& domain);
// Stops at the first name that is not found and names it.
void ajax_verify_agents(str& answer, str const& names, str const& domain);
// The `users` row id / type of the alias of the domain (bare, empty when
// none).
void ajax_get_user_id(str& answer, str const& domain, str const& name);
void ajax_get_user_type(str& answer, str const& domain, str const& name);
// The enabled accounts of one type whose primary alias starts with the
// prefix (case-sensitive).
void ajax_extension_list(str& answer, str const& prefix, str const& domain);
void ajax_autoattendant_list(str& answer, str const& prefix, str const& domain);
void ajax_conference_list(str& answer, str const& prefix, str const& domain);
void ajax_serviceflag_list(str& answer, str const& prefix, str const& domain);
void ajax_ivr_list(str& answer, str const& prefix, str const& domain);
// "Codes in Use", then the domain's address-book speed codes starting
// with the text ("8": every code starting with "*").
void ajax_speed_codes(str& answer, str const& prefix, str const& domain);
// The account's own address-book entries whose first or last name starts
// with the text (ASCII case-insensitive): a row per number and mobile.
void ajax_adrbook(str& answer, str const& prefix, str const& domain, str const& account);
// The domain's enabled accounts whose first name, display text or alias
// starts with the text (ASCII case-insensitive). The answer comes from a
// lower-cased index of those three texts per domain, made again whenever
// one of the tables it is made from has changed since (so it answers as
// the tables stand at the request, without reading every account).
void ajax_accounts(str& answer, str const& prefix, str const& domain, str const& account);
// How often the accounts index was made, for tests and benchmarks.
int ajax_accounts_index_builds();

}  // namespace vantrel
