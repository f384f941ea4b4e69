#pragma once
// The trunk and dial-plan object forms: new dial plans and trunks, a
// trunk's call rates, its text, its deletion and re-registration, the
// selections of the trunk list, and the button lists and scheduled
// conferences of the domain pages. Everything acts in the page's domain
// for who administers it (`session_admin_of_domain`); a trunk of another
// domain is never touched.
// Main thread, with ctrl_run_mutex held.

#include "web/forms/form_commands.h"

namespace vantrel {

void add_dial_plan_command(form_call& call);         // adddialplan
void add_trunk_command(form_call& call);             // addtrunk
void set_trunk_rates_command(form_call& call);       // setrates
void delete_trunk_command(form_call& call);          // deletetrunk
void add_button_list_command(form_call& call);       // addbutton
void add_conference_command(form_call& call);        // addconf
// savetrunk: the trunk's settings from the text of the trunk page.
void save_trunk_text_form(form_call& call);
void trunk_delete_command(form_call& call);          // trunkdel
void trunk_reregister_command(form_call& call);      // trunkreg
// The ticked trunks of the list (field "trunk": ids separated by blanks).
void delete_selected_trunks(form_call& call);        // delete_trunks
void disable_selected_trunks(form_call& call);       // disable_trunks
void enable_selected_trunks(form_call& call);        // enable_trunks

}  // namespace vantrel
