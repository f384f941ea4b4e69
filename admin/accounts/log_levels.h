#pragma once
// A tenant domain's own log configured by text: blank-separated name=value
// pairs, stored in the domain's `log_level`. "length" sets how many entries
// the log keeps (at most 500, negative: all); a category name ("general",
// "sip", ... "lync", see log_category_names) sets its level: a number, "true"
// in any case for 5, any other word 0. Other names are ignored.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// The names of log categories 0..17 in the text; category 15 has none.
extern char const* const log_category_names[18];

// Applies the pairs in order (a later pair wins); an empty text changes
// nothing.
void parse_log_levels(int domain, str const& text);
// The domain log form: of `fields` exactly "length", the category names,
// "sip_register", "sip_subnot", "sip_dialog" and "sip_other" (the last four
// are kept in the text but not applied), in ascending name order as
// " name=value", trimmed; stored in the domain's `log_level` (written at
// once) and applied. Caller holds ctrl_run_mutex.
void save_domain_log_levels(int domain, std::map<str, str> const& fields);

}  // namespace vantrel
