#pragma once
// The help links of the web pages and e-mails: "helplinks.txt" (through the
// file lookup) maps a help key to a page of the help site; "path" lines set
// the help site's address per language, else the product's own help site
// (branding text 184) applies.
// Threads: ctrl_run_mutex held (main thread, control timer thread).

#include <map>

#include "foundation/str.h"

namespace vantrel {

// Help key -> link text; language code -> address prefix. Empty at start.
extern std::map<str, str> help_links;
extern std::map<str, str> help_paths;

// Reads "helplinks.txt": "key: link" lines (blanks, tabs, CR and LF around
// both trimmed; empty lines and lines beginning with "#" skipped) and
// "path: <prefix> [<language>]" lines ("en" when no language is given).
// help_links is emptied first; help_paths keeps entries not named again.
void load_help_links();
// The prefix of the language, else of "en", else the product's help site.
str help_prefix(str const& language);
// With reload: load_help_links, then the language's prefix followed by the
// key's link, or empty when the key is not listed. Without reload: the
// link exactly as stored, or empty.
str help_link(str const& key, str const& language, int reload);

}  // namespace vantrel
