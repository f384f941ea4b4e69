#pragma once
// The configuration document (every setting and the administrable tables as
// "Config" commands) and the music-on-hold source of a domain. Callers hold
// ctrl_run_mutex (the tables require it).

#include "foundation/str.h"

namespace vantrel {

// The whole configuration as one XML document of SetSetting, DeleteTable and
// SetEntry commands (enciphered columns in clear: handle it as a secret).
str serialize_config();
// The source text "type:parameter" of a music-on-hold source.
str make_source_spec(str const& type, str const& parameter);
// The music-on-hold source text of a domain (domains row id).
str get_moh_file(int domain_id);
// The source text of `choice` (a mohs row id, as an account, queue or group
// setting names it) when that row belongs to the domain or to all domains,
// else the domain's own music.
str moh_choice_source(int choice, int domain_id);

}  // namespace vantrel
