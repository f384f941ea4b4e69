#pragma once
// Received messages held against the pending packets of their Call-ID
// before dispatch: responses stop retransmissions and mark requests
// answered, an ACK stops a final response, a repeated request gets the
// answer again, a repeated 2xx the ACK again, and a 401/407 to a request
// with credentials is answered by sending it again. srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class sip_message;
struct pending_packet;

// 1 when the message was consumed here (it goes no further).
int message_repetition(sip_message& message, str const& transport);
// 1 when the challenged request was sent again with credentials.
int answer_challenge_with_credentials(sip_message const& response, pending_packet& packet);

}  // namespace vantrel
