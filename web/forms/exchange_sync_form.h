#pragma once
// activesync: (re)starts the Exchange synchronisation of the session's
// account with the account's `actsync_*` settings, through the clients'
// hook (forms_clients_hook). Main thread, with ctrl_run_mutex held.

#include "web/forms/form_commands.h"

namespace vantrel {

// Nothing without the page variable "id". A timer that is not a decimal
// number is passed as "0"; the calendar is on when actsync_calendar is
// "true". The client key is "<domain>:<account>".
void activesync_command(form_call& call);

}  // namespace vantrel
