#pragma once
// The plug-and-play catalogue: which files phones may ask for and how each
// is served (name pattern, user agents, protocols, MAC position, anonymous
// and log files, value escaping, the subscription expressions and URL), the
// vendors' tunable parameters (table pnp_parms), and the name patterns and
// user-agent words by which the web server recognises provisioning
// requests. Loads and lookups run under ctrl_run_mutex; the SIP engine
// reads a copy of the subscription fields that a load swaps in under
// srv_run_mutex.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct pnp_entry;

// One catalogue file.
struct pnp_catalogue_entry {
  str encoding;  // "xml": template values are XML-escaped
  str pattern;   // requested names; empty: never found
  str vendor;    // also the vendor of the entry's parameters
  str user_agent;
  str pnp_vendor;
  str pnp_model;
  str pnp_version;
  str pnp_url;
  str pnp_content_type;
  int tftp = 1;
  int http = 1;
  int https = 1;
  int anonymous = 0;
  int log = 0;
  int macpos = -1;  // position of the 12-character MAC in the name; negative: none
};

// Reads a catalogue text (root "plug-and-play"). Entries replace those of
// the same name and entries of earlier loads stay; the name patterns and
// user-agent words are rebuilt; pnp_parms rows are marked active exactly
// for the parameters of this catalogue. Another root or no XML changes
// nothing. Caller holds ctrl_run_mutex; the engine's copy is swapped in
// under srv_run_mutex.
void load_pnp_vendors(str const& text);

// The catalogue file that serves a request for `name` by `protocol`
// ("tftp", "http", "https") from a device with `user_agent` (empty by
// TFTP), or empty. The first entry by file name whose pattern (and user
// agent expression) matches decides: when its protocol is refused the
// result is empty. On a match `needs_credentials` and `mac` are set; with no
// match both keep their values.
str find_pnp_file(str const& name, str const& protocol, str const& user_agent,
                  int& needs_credentials, str& mac);

// Same length, and per byte "?" any, "#" a hexadecimal digit, else equal.
bool pnp_name_match(str const& name, str const& pattern);
bool is_hex_digit(int c);

// The entries by file name (caller holds ctrl_run_mutex).
std::map<str, pnp_catalogue_entry> const& pnp_entries();

// The subscription fields of the entries in file-name order, for the SIP
// engine (caller holds srv_run_mutex or ctrl_run_mutex).
void pnp_catalogue(std::vector<pnp_entry>& out);

// Forgets every entry, pattern and word (tests only).
void clear_pnp_catalogue();

}  // namespace vantrel
