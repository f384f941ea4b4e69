#pragma once
// The lists the dynamic pages load with a JSON action: the domain's trunks
// and trunk names, the music-on-hold files, the call records and the
// recordings, one page at a time. A refused request leaves the answer
// empty (status 200 "Ok", which the dispatcher preset).
// Threads: main thread, ctrl_run_mutex held; they only read tables.

#include "foundation/json.h"
#include "foundation/str.h"

namespace vantrel {

// "load-trunks": [{"id":..,"name":..,...}] of the session's domain
// ("domain" page variable; domain "0" without one). Sessions other than
// the administrator types need to administer that domain.
void json_load_trunks(str const& session_id, json const& request, int& code, str& text,
                      str& reply);
// "list-trunks": {"<id>":{"name":..}} of every trunk for the administrator
// types, of the session's domain for a domain administrator of the
// request's domain (its account's); nothing for anyone else.
void json_list_trunks(str const& session_id, json const& request, int& code, str& text,
                      str& reply);
// "load-mohs": {"<id>":{"domain":..,"name":..,"type":..,"file":..,
// "string":..}}, of the session's domain when the request's "domain" is
// true, else of all domains (administrator types only).
void json_load_mohs(str const& session_id, json const& request, int& code, str& text,
                    str& reply);
// "load-cdr-summary" / "count-cdr-summary" (`count` 1): the call records,
// newest first, entries after "start" up to "start" + "length", with the
// accounts and trunks of each record as numbers; the count stops there
// too. Filtered and refused as "load-mohs".
void json_cdr_summary(str const& session_id, json const& request, int& code, str& text,
                      str& reply, int count);
// "load-recordings" / "count-recordings" (`count` 1): the recordings of
// the session's domain, newest first; with "extension" those it answered
// and those of groups whose "playrec" list admits it, with "group" that
// group's. Administrators of the domain see them; anyone else only with
// its own account as "extension". The count counts every match.
void json_recordings(str const& session_id, json const& request, int& code, str& text,
                     str& reply, int count);
// How many `cdre` and `cdrt` rows the call-record lists have read since
// the start (they follow each record's "cid").
long long cdr_part_rows_read();

}  // namespace vantrel
