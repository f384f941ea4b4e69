#pragma once
// What type an account is, what its extension settings hold and which
// languages its prompts and tones use. An account's `type` names the table
// of its own settings and its `id` the row there. Plain reads of `users`,
// `extensions`, `domains` and the settings; caller holds ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// True when the account's `type` is exactly the table name ("extensions",
// "attendants", "acds", "hunts", "hoots", "orbits", "srvflags", "ivrnodes",
// "callingcards"); false for account 0 without reading a table.
bool is_extension(int account);
bool is_attendant(int account);
bool is_acd(int account);
bool is_hunt(int account);
bool is_hoot(int account);
bool is_orbit(int account);
bool is_srvflag(int account);
bool is_ivrnode(int account);
bool is_callingcard(int account);

// A column of the account's `extensions` row; empty for an account that is
// not an extension (the `id` of other types names a row of another table).
str get_extension_value(int account, str const& column);
// The account's `extensions` row id; 0 for an account that is no extension.
int extension_row(int account);

// "<sip:name@domain>" with the domain's `name`.
str account_sip_uri(int domain, str const& name);

// Prompt and tone languages: the domain's `lang_audio` / `lang_tones`, else
// the setting language_audio / language_tones, else "en".
str domain_audio_language(int domain);
str domain_tones_language(int domain);
// The extension's `lang_audio`, else domain_audio_language(domain).
str account_audio_language(int account, int domain);
// domain_audio_language of the account's own domain.
str account_domain_audio_language(int account);

}  // namespace vantrel
