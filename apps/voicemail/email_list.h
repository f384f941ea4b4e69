#pragma once
// Plain notices by e-mail to a list of addresses (call records of trunk
// calls, system notices): the system's sender and mail-server account.
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// Queues the message once for every address of the ";"-separated list that
// parses; the subject gets the system name in front when one is set. An
// empty `transfer_encoding` leaves that header out. Nothing is sent without
// the system's sender address ("email_from").
void send_email_to_list(str const& addresses, str const& subject, str const& body,
                        str const& content_type, str const& transfer_encoding);

}  // namespace vantrel
