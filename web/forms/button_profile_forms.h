#pragma once
// The button profiles of the pages: savebutton stores a profile from the
// page's key rows or from a CSV text, editbutton chooses the profile of the
// session's account, bd deletes and bc copies a shared profile. A user
// session always edits its account's personal profile (made on the first
// save, holding copies of any shared rows it posts). The phones concerned
// are told to fetch their keys and configuration again after each change.
// Main thread, with ctrl_run_mutex held, inside the form handler's row
// batch.

#include "web/forms/form_commands.h"

namespace vantrel {

// savebutton: administrator mode (the session administers the page's
// domain, the form's mode is not "user") saves the profile of the field
// button; user mode the personal profile of the session's account. A
// profile of another domain is refused and logged.
void save_button_profile_form(form_call& call);
// editbutton: the session's account uses the profile of the field profile
// (a profile of the account's domain, or empty for none); its personal
// profile goes unless that is the one chosen.
void select_button_profile(form_call& call);
// bd / bc: delete or copy ("Name (Copy)", "Name (Copy 2)", ... the first
// name no profile of any domain has) the profile of the field's row id,
// when the session administers the page's domain and the profile is of
// that domain. Anything else changes nothing.
void delete_button_profile_command(form_call& call);
void copy_button_profile_command(form_call& call);

// The account's live registrations get the profile's key states, then a
// NOTIFY "check-sync;reboot=false" without body.
void resync_button_phones(int account);
// Every key of the domain's profiles with a parameter names again the
// account that the parameter names in the domain now (0 for none).
void relink_domain_buttons(int domain);

}  // namespace vantrel
