#pragma once
// The SIP headers of a call leaving through a trunk: each trunk column holds
// a template with variables in braces ({from-uri}) and conditional blocks
// ({if clip true} ... {fi clip true}, {ifn ...} ... {fin ...}); the
// variables come from the call object, the calling account, the trunk and
// the dial plan's replacement URI. Call under ctrl_run_mutex.

#include <map>

#include "foundation/str.h"

namespace vantrel {

using header_variables = std::map<str, str>;

// The header texts of one trunk leg; an empty text means the header is not
// sent (the outbound proxy: none).
struct trunk_headers {
  str from;
  str to;
  str pai;
  str ppi;
  str rpi;
  str privacy;
  str pcv;
  str request_uri;
  str outbound_proxy;
  str user_headers;
  str diversion;
};

// The template with its variables filled in and its blocks kept or dropped.
// `uri_mode` says that the template is a URI; it does not change the result.
str expand_header_conditionals(header_variables const& variables, str const& text, int uri_mode);

// The name-addr value of the trunk's column (or of the default template when
// the column is empty), printed anew with the scheme "sip" when the address
// has none; empty when both are empty.
str generate_trunk_header(int trunk, header_variables const& variables, str const& default_template,
                          str const& column);

// The thirteen variables of an address (prefix "from" or "to").
void add_address_variables(str const& prefix, str const& address, header_variables& variables,
                           int call, int trunk, int account, int domain, int emergency, int clip);

// A backslash before every double quote and every backslash.
str escape_quoted(str const& text);

// Fills the headers of a call on the trunk. `account` may be 0 (a call that
// does not come from an account); `clip` withholds the caller's identity.
void make_trunk_headers(int trunk, int domain, int account, int call, str const& replacement_uri,
                        int clip, trunk_headers& out);

}  // namespace vantrel
