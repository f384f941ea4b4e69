#pragma once
// The buttons under the list pages (row and file deletions, address-book
// types, the text-editing switch), as entries of the form-command table.
#include "web/forms/form_commands.h"

namespace vantrel {

void delete_voicemail_command(form_call& call);
void delete_outbound_command(form_call& call);
void reset_outbound_command(form_call& call);
// Logs who deletes the recordings, then deletes those the session may.
void delete_recording_command(form_call& call);
void delete_address_command(form_call& call);
// adrbookdel: the one address-book entry of the field, by the same rule
// as delete_address (a user session its own entries only).
void adrbookdel_command(form_call& call);
void white_list_command(form_call& call);
void black_list_command(form_call& call);
void delete_dialplan_command(form_call& call);
void delete_domain_command(form_call& call);
void deletemoh_command(form_call& call);
void deleteaudio_command(form_call& call);
void deleteloc_command(form_call& call);
// domain_log_level: the domain log's length and levels from the form, for
// who administers the page's domain.
void domain_log_level_command(form_call& call);
// da: the access-list row of the field and those of the field "entries"
// (blank-separated ids) leave the address lists and the table.
void da_command(form_call& call);
// The session's "editmode" := the form's (empty clears it); newer
// translations are asked for in the background.
void edit_texts_command(form_call& call);

// The account page's actions for the page's account ("id") when it is in
// the page's domain: drop its registrations (clearreg), make the phone of
// one of its own registrations re-check and reboot (checksync), delete one
// of its voice messages (msgdel).
void clearreg_command(form_call& call);
void checksync_command(form_call& call);
void msgdel_command(form_call& call);
// sendim: the form's "im_msg" from the page's account to the enabled
// extensions of its domain whose names match a pattern of "im_dest"; the
// page variable "im_delivered" counts the destinations reached.
void sendim_command(form_call& call);
// welcome: the page's account's welcome e-mail, when it is in the domain.
void welcome_command(form_call& call);
// send_cdr: the domain's call history to its `email_cdr` addresses.
void send_cdr_command(form_call& call);
// sq: the page variable "queue" := the queue of that name when the page's
// extension lists it in its `showacd`.
void sq_command(form_call& call);
// The page account's scheduled conferences (it must be their moderator):
// delete one, answer its calendar entry, answer its recording.
void delete_conf_command(form_call& call);
void sched_conf_command(form_call& call);
void load_conf_command(form_call& call);

// A registration added by hand to the session's account ("id") in its
// domain ("domain"): a `registrations` row naming the account, with the
// contact as given and the event in lower case. Nothing for an unknown
// domain or an account of another domain (each logged), nor for an
// extension that takes no registrations (`euse` "noreg", "none",
// "mailbox").
void add_manual_registration(session const& s, str const& contact, str const& event);
// addreg: the form's "contact" (none: nothing); a web address gets the
// event "dialog".
void addreg_command(form_call& call);

}  // namespace vantrel
