#pragma once
// The dial-pattern matcher: whether a whole text matches a whole pattern with
// '$' (one dial character: 0-9 # * + -), '%' (a run of dial characters), '*'
// (any run), '?' (any character), '[...]' (members and ranges) and '\'
// (the next character literally). Pure functions; no lock (the URI form's
// domain hook is installed before threads start).
// Runs in time proportional to text length times pattern length.

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Texts and patterns whose product of lengths exceeds this give 0 unmatched.
constexpr long wildcard_max_cells = 1L << 25;

// 1 when the whole text matches the whole pattern, else 0.
int wildcard_match(str const& text, str const& pattern);

// Owner admin (domain administration), see foundation/hooks.h.
struct wildcard_hooks {
  // The domain id a host name resolves to (0 for none). Without it no URI
  // pattern matches.
  int (*domain_of_host)(str const& host) = nullptr;
};
extern hook_set<wildcard_hooks> wildcard_hook;

// The URI form for a URI's user and host: 1 when the pattern is "t:<p>", the
// host (lower-cased) resolves to `domain`, and the user matches <p>.
int wildcard_match_user_host(str const& user, str const& host, str const& pattern, int domain);

// 1 when the pattern is "t:<p>", the URI's host resolves to `domain` and its
// user part matches <p>. `uri_type` offers get_user() and get_host().
template <class uri_type>
int wildcard_match_uri(uri_type const& uri, str const& pattern, int domain) {
  return wildcard_match_user_host(uri.get_user(), uri.get_host(), pattern, domain);
}

}  // namespace vantrel
