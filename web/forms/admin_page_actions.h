#pragma once
// The small actions of the administration pages: clear a log, send a test
// e-mail, delete a domain alias, switch the page to another domain, load a
// domain into the domain page, and add an entry to the address access
// list. Each acts on one row or one setting. Main thread, with
// ctrl_run_mutex held, inside the form handler's row batch.

#include "foundation/str.h"
#include "web/forms/form_commands.h"

namespace vantrel {

// clearlog: the log of the domain of that id when it exists and the
// session administers it; any other value clears the whole log and
// closes its file (administrators only).
void clearlog_command(form_call& call);
// testemail: "Test" / "This is a test email." to the addresses of the
// setting email_list_performance.
void testemail_command(form_call& call);
// domaindel: an alias by its row id, or by its name (compared in lower
// case). The domain goes with its last alias. An unknown name deletes
// nothing and is logged.
void domaindel_command(form_call& call);
// gotodomain: the page variable "domain" := the number as posted, or the
// domain of the alias of that name (unknown: the "localhost" domain; when
// neither exists nothing changes).
void gotodomain_command(form_call& call);
// domainedit: the page variables "domain", "primary_name" and "alias_name"
// (the other names of the domain, blank-separated) of the domain of that
// id.
void domainedit_command(form_call& call);

// The address of an access-list entry: 4 bytes for an IPv4 text, 16 for an
// IPv6 one (square brackets allowed); empty for anything else.
str access_list_address(str const& text);
// Adds (or updates) the access-list row of the address and prefix with the
// type ("true": allowed) and comment, and puts the prefix into the SIP and
// the web address lists. Nothing for an address that does not parse or a
// prefix outside 0..32 (IPv4) or 0..128 (IPv6); the row id otherwise.
int add_access_entry(str const& ip, str const& prefix, bool allowed, str const& comment);
// addaccess: the fields ip, netmask, type and comment.
void addaccess_command(form_call& call);

}  // namespace vantrel
