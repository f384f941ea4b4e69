#pragma once
// The dial-plan editor's forms: choosing the plan to edit, saving its name,
// `global` flag and entries (from the page's rows or a pasted CSV text),
// deleting a plan and deleting one entry. Only who administers the page's
// domain changes anything, and only plans of that domain; an entry routes
// only to a trunk that domain may use.
// Main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

void save_dial_plan_form(form_call& call);             // savedial
void edit_dial_plan_command(form_call& call);          // dialplanedit
void delete_dial_plan_command(form_call& call);        // dialplandel
void delete_dial_plan_entry_command(form_call& call);  // dialentrydel

// The account id text when it names a `users` row of the domain (id text),
// else an empty text (also for 0, empty and non-numeric values).
str same_domain_account(str const& domain, str const& account);
// Whether an entry of the domain's plan may route to the trunk: one of the
// domain's own, or one whose `global` is "true".
bool trunk_offered_to_domain(int trunk, str const& domain);

}  // namespace vantrel
