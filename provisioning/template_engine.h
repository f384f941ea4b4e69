#pragma once
// The plug-and-play template engine: a phone template is copied with each
// tag (a word in curly braces) replaced by a value of the phone's accounts,
// their domain, the settings, the phone's request or the table pnp_parms;
// tags also switch the output off and on, repeat a stretch once per account
// or address-book entry, and include pnp_parms values as templates. The
// value tags are in template_values.h. Thread-safety: expand_pnp_template
// reads tables and runs under ctrl_run_mutex; the other functions are pure.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// Where an expansion wrote the values of the secret tags ("password",
// "sip-pass", "web-pass", "pin", "webhash", "admin-pass", "admin-pin",
// "mac-hash"): offset and length in the result, in ascending order.
struct pnp_secret_span {
  int offset = 0;
  int length = 0;
};

// The deepest nesting of "parameter" inclusions; a deeper one writes
// nothing and logs "PnP parameter %s: inclusion too deep" once per file.
inline constexpr int pnp_parameter_depth_limit = 8;

// Expands `text` for one phone. `file` must be a catalogue entry (else the
// result is empty); `encoding` "xml" XML-escapes the values that are
// escaped; `items` are the bound accounts' `users` ids, main account first;
// `request` the phone's request map; `counter` is what "lc" starts from (1
// for a whole file). `secrets`, when given, receives where the secret tags
// wrote (the log shows those stretches masked). Caller holds
// ctrl_run_mutex.
str expand_pnp_template(str const& text, str const& file, str const& encoding,
                        std::vector<int> const& items, std::map<str, str> const& request,
                        int counter, std::vector<pnp_secret_span>* secrets = nullptr);

// The first tag of `text` (the innermost brace pair, leftmost): sets the
// text before it, its content trimmed of blanks, tabs, CR and LF, and the
// text after it; false with the outputs unchanged when there is none.
bool next_template_tag(str const& text, str& prefix, str& content, str& rest);

// xml_escape of the value when `encoding` is exactly "xml", else the value.
str escape_pnp_value(str const& value, str const& encoding);

// Each tag of `text` replaced by the map's value for the lower-cased tag
// content, or by nothing (no switch, loops or escaping).
str expand_map_variables(str const& text, std::map<str, str> const& values);

// `text` with each secret span replaced by "****"; spans past the end of a
// shortened text are clipped to it.
str mask_pnp_secrets(str const& text, std::vector<pnp_secret_span> const& secrets);

}  // namespace vantrel
