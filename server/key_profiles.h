#pragma once
// Phone key profiles: every domain holds its own copy of each built-in key
// layout (table button_lists, one row per key in buttons); a profile that a
// domain already has (by name) is never touched again. Needs ctrl_run_mutex.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// Key number (decimal text) -> text.
using key_map = std::map<str, str>;

// Every domain gets the built-in profiles it lacks, in ascending id order.
void create_key_profiles();
// The missing built-in profiles of one domain (its decimal id).
void create_domain_key_profiles(str const& domain);
// Whether the name is one of the built-in layouts (the phone models whose
// keys are fixed on the device), byte for byte.
bool is_builtin_key_profile(str const& name);
// Whether the domain has a button_lists row of that name.
bool has_key_profile(str const& domain, str const& name);
// Writes one profile row and a buttons row per key 1..count.
void add_key_profile(str const& domain, str const& name, int count, key_map const& types,
                     key_map const& parameters);
// A busy-lamp key watching the extension at `index` of the blank-separated
// `extensions`; advances the index.
void add_blf_key(int key, int& index, str const& extensions, key_map& types,
                 key_map& parameters);

}  // namespace vantrel
