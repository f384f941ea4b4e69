#pragma once
// Dial plans: the number notation of patterns and replacements turned into
// substitution rules of the system's matcher, the evaluation of a plan for
// an outgoing call, an agent's plan through its ACD, and the `cmc` flag of
// the entry that a destination matches. Call under ctrl_run_mutex.

#include "foundation/regex.h"
#include "foundation/str.h"
#include "sip/message/sip_uri.h"

namespace vantrel {

// Results of evaluate_dial_plan.
constexpr int dial_plan_routed = 0;     // a trunk entry or the loopback entry matched
constexpr int dial_plan_no_match = 1;   // no plan, or no entry matched
constexpr int dial_plan_local = 5;      // a "+" entry named an account of the domain
constexpr int dial_plan_forbidden = 6;  // a "-" entry matched

// The regular expression of a pattern in the number notation (digits, "x"
// wildcards, bracketed sets, "|" alternatives, a trailing "*", a leading
// "+"), matched against "user@host". A pattern with any other character is
// a regular expression already and comes back unchanged.
str pattern_to_regex(str const& pattern);
// The replacement that builds a request URI from a replacement in the
// number notation ("\1" the first group, "\r" the registrar).
str replacement_to_uri(str const& replacement);
// 1 when every character is a decimal digit (also for the empty text).
int is_digits(str const& text);

// Applies the rule "!<pattern_to_regex(pattern)>!<replacement>!i" to the
// subject with the variables (backslash r, a, c, x, y, z): the replacement with groups
// and variables filled in, empty when the pattern does not match. Patterns
// in the number notation are matched exactly, backtracking into groups and
// alternatives; regular expressions go to regex_substitute.
str dial_plan_substitute(str const& subject, str const& pattern, str const& replacement,
                         regex_escapes const& variables);

// The destination of a call as a URI whose user is in the domain's dialling
// form, with the dialling and the global form of the number. A "sip:" or
// "sips:" text keeps its URI; anything else is a number of the domain.
sip_uri dialled_destination(int domain, str const& destination, str& dialling, str& global);

// Runs the plan for a call of the account to the destination, trying only
// entries whose preference is above `start_preference`. `co_line` is the
// `colines` row the call is bound to (0: none). Out: the trunk of the entry
// (0 for the others), the routed text (request URI, account name, or the
// loopback URI), the preference of the matched entry (the start preference
// when none matched) and the loopback flag. Returns one of the results above.
int evaluate_dial_plan(int plan, int domain, int account, sip_uri const& destination, int co_line,
                       int start_preference, int& trunk, str& routed, int& preference,
                       int& loopback);

// 1 when the CO line belongs to the trunk and holds no leg.
int co_line_free_on_trunk(int trunk, int co_line);

// The plan of an agent who uses the plan of its ACD: the ACD's own, else the
// domain's default; 0 for ACD 0 or when neither is set.
int acd_dial_plan(int agent, int acd, int domain);

// The `cmc` text of the first entry of the account's plan that matches the
// destination; empty when none.
str dial_plan_entry_cmc(int account, str const& destination, int co_line);

}  // namespace vantrel
