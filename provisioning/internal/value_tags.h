#pragma once
// What the template engine asks of the value tags (template_values.cc):
// one value tag evaluated for the current account, and the button lookup
// that the button conditions share with the button tags. Caller holds
// ctrl_run_mutex.

#include <map>
#include <string_view>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// One value tag as the engine hands it over.
struct pnp_tag_call {
  str const& content;        // the trimmed tag content; word 0 is the keyword
  std::string_view keyword;  // word 0 in lower case
  str const& encoding;
  std::vector<int> const& items;
  std::map<str, str> const& request;
  int account = 0;  // 0: none (also inside an address-book pass)
  int entry = 0;    // the `adrbook` row of an address-book pass, else 0

  // Word n of the content (1 the first argument); empty when missing.
  str arg(int n) const { return content.word(n, ' '); }
};

// What a value tag did.
enum class pnp_tag_outcome {
  unknown,  // no value tag, or it needs an account and there is none
  written,  // `out` holds the value (maybe empty), escaped where due
};

// Evaluates one value tag; `secret` is set when the value is one that a
// log must not show.
pnp_tag_outcome evaluate_value_tag(pnp_tag_call const& call, str& out, bool& secret);

// The `buttons` row of button N (as written) of the account's profile for
// the request's "model"; 0 when none.
int find_pnp_button(int account, std::map<str, str> const& request, str const& number);

}  // namespace vantrel
