#pragma once
// The dial-plan catalogue: named dial plans with one text per phone vendor,
// written into phone files by the templates. Control half only: every
// function expects ctrl_run_mutex.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

struct pnp_dialplan {
  struct vendor_pattern {
    str pattern;  // the vendor name, compared without regard to case
    str text;     // the plan for that vendor
  };
  std::vector<vendor_pattern> patterns;  // document order
  int style = 0;                         // 1 "nanpa", 2 "row", 0 unset
  int order = 0;                         // position among all plans loaded
};

// Loads a catalogue text (root "dialplans"): plans replace their patterns
// and take the next order; plans of earlier loads stay with their order.
// Another root or no XML changes nothing.
void load_pnp_dialplans(str const& text);

// The plan's text for the vendor: the plan as named (keys are lower case),
// else the catalogue's default plan; empty when neither exists (no log) or
// the plan has no text for the vendor (logged).
str get_dialplan(str const& plan, str const& vendor);

// The plans by lower-case name, and the default plan's name.
std::map<str, pnp_dialplan> const& pnp_dialplans();
str default_dialplan();

// Forgets every plan and restarts the order (tests only).
void clear_dialplan_catalogue();

}  // namespace vantrel
