#pragma once
// The deletions behind the list pages' buttons: the user's voice messages,
// recordings and outbound numbers, a domain's dial plans, locations and
// address-book entries, the system's domains, music on hold and audio
// files. Each selected row passes its owner check first; a row that does
// not exist or fails it is skipped without a word. Main thread, under
// ctrl_run_mutex, inside the form handler's row batch.
#include <map>
#include <vector>

#include "foundation/str.h"
#include "web/server/sessions.h"

namespace vantrel {

using deletion_fields = std::map<str, str>;

// Row-id fields: every field whose name's second underscore-separated
// piece is a non-zero number selects that row ("msg_17" → 17).
std::vector<int> selected_row_ids(deletion_fields const& fields);
// A list field: the blank-separated numbers of the field's value.
std::vector<int> listed_row_ids(deletion_fields const& fields, str const& name);

// Messages, outbound numbers: only the account's own rows.
void delete_own_voicemails(deletion_fields const& fields, int account);
void delete_own_outbounds(deletion_fields const& fields, int account);
void reset_own_outbounds(deletion_fields const& fields, int account);
// Dial plans whose `domain` is the domain text.
void delete_domain_dial_plans(deletion_fields const& fields, str const& domain);
// Locations of the session's domain (administrators: any); a user session
// only those whose `user` is its account.
void delete_locations(deletion_fields const& fields, session const& s);
// Address-book entries ("adrbook" list when the form has it, else row-id
// fields) of the domain text; with `account` not 0 (a user session) only
// rows whose `user` is that account.
void delete_address_book_entries(deletion_fields const& fields, str const& domain, int account);
void set_address_book_entries_type(deletion_fields const& fields, str const& domain, int account,
                                   str const& type);
// Recordings of the "playfile" list in the domain text that the account may
// delete (`domain_access`, its own, or the right "playrec" over the
// recorded account); the file goes first, quietly.
void delete_selected_recordings(deletion_fields const& fields, str const& domain, int account,
                                bool domain_access);
// "domains" list: whole domains; else row-id fields: aliases.
void delete_selected_domains(deletion_fields const& fields);
// "moh" list; a "file" entry takes "audio_moh/<file>" with it.
void delete_selected_mohs(deletion_fields const& fields);
// Row-id fields of audio files; the file, then every reference in `rb`,
// `rbb` of domains and `rf`, `rb` of accounts.
void delete_audio_files(deletion_fields const& fields);

// A stored file name that stays inside its folder: relative, not empty,
// no ".." piece.
bool file_name_inside(str const& name);

}  // namespace vantrel
