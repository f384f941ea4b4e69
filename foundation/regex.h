#pragma once
// The system's own regular-expression engine, read afresh from the pattern
// text on every call: lazy quantifiers whenever something follows them,
// groups that never give back what they matched, literals that ignore case
// folding, anchors that also match their own characters, and empty matches
// that count as no match. Work per call is bounded (regex_max_steps); a
// match that would need more gives "no match". No shared state; no lock.

#include <map>

#include "foundation/str.h"

namespace vantrel {

// Work units per call (pattern bytes read plus atoms tried) after which the
// search gives up with no match.
constexpr long regex_max_steps = 2000000;
// Nesting of alternatives, groups and trials after which the search gives up.
constexpr int regex_max_depth = 500;

// The match state of one call: slot 0 receives the whole match in
// regex_substitute, slots 1..9 the texts of groups 1..9.
struct match_set {
  str slots[10];
  int number = 0;  // the number the next group takes
};

// Meanings of "\<letter>" in a replacement, given by the caller.
using regex_escapes = std::map<char, str>;

// The leftmost match of at least one character; "" when there is none.
str regex_match(str const& subject, str const& pattern, int fold);
// Applies a rule "<d>pattern<d>replacement<d>flags" (flag "i": fold case);
// the result is built from the replacement alone ("\1".."\9" are groups,
// "\c" is escapes[c] or c). "" when the pattern does not match. A rule
// without replacement is a bare pattern and yields the matched text.
str regex_substitute(str const& subject, str const& rule, regex_escapes const& escapes);
str regex_replace(str const& subject, str const& rule);
// The ENUM domain name of a telephone number: its digits reversed, each
// followed by '.', then `domain`; "" when the number holds a letter.
str enum_domain_name(str const& number, str const& domain);

// The pattern, replacement and flags fields of a rule.
void split_substitution_rule(str const& rule, str& pattern, str& replacement, str& flags);
// Whether the set text (without brackets) holds character c.
int regex_set_contains(int c, str const& set, int fold);

}  // namespace vantrel
