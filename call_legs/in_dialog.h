#pragma once
// The requests a call port sends in its dialog: the one builder every
// request passes (identity headers, route set, Contact, outbound proxy,
// flow, reused credentials, the open-request record, send_packet) and the
// thin senders of ACK, CANCEL, PRACK, NOTIFY, INFO and BYE; the caller-ID
// update; the peer's capabilities read from what it sends; small checks on
// the port's own requests and final answers. Everything expects the caller
// to hold srv_run_mutex.

#include <cstdint>

#include "foundation/str.h"

namespace vantrel {

class call_port;
class sip_message;

// A request of the port's dialog (From, To, Call-ID and CSeq method set by
// `dialog_request`) completed and sent; dropped silently when no route set
// applies to its To tag. The request is handed on to the transport (moved,
// not copied): the caller is done with it.
void send_dialog_request(call_port& port, sip_message&& request);
// A request of the dialog: From = local party, To = remote party.
sip_message dialog_request(call_port const& port, str const& method);

void send_ack_for_success(call_port& port, str const& remote_tag);
void send_ack_for_failure(call_port& port, str const& tag);
void send_cancel(call_port& port);
void send_prack(call_port& port, str const& remote_tag, str const& rack);
void send_dialog_notify(call_port& port, str const& event, str const& content_type,
                        str const& body, str const& subscription_state);
void send_talk_notify(call_port& port, str const& event);
void send_info_text(call_port& port, str const& text);
void send_info_aoc(call_port& port, str const& xml);
// `event`: 0..9 digits (the characters '0'..'9' too), 10 '*', 11 '#',
// 12..15 'A'..'D', anything else 'F'.
void send_info_dtmf(call_port& port, int event);
void send_bye(call_port& port, str const& remote_tag);
// The caller-ID update of the dialog: an INFO with a sipfrag body when the
// peer understands one, else the port's own From and To change.
void send_cid(call_port& port, str const& from, str const& to, bool only_local);

// Peer flags (only ever switched on) and its User-Agent from a received
// request or response.
void note_peer_capabilities(call_port& port, sip_message const& message);
// The received request is one the port sent itself (same CSeq number,
// method and From tag as its open INVITE or other request).
bool is_looped_request(call_port const& port, sip_message const& request);
void clear_last_request(call_port& port);
// 1 when the final status was already sent for the same received INVITE
// (CSeq `cseq`); otherwise remembers the pair and gives 0.
[[nodiscard]] int is_repeated_final(call_port& port, int code, uint32_t cseq);
// The final response to the port's BYE arrived.
void measure_disconnect_delay(call_port& port);
// The voice-quality times and texts of a fresh call.
void clear_vq_times(call_port& port);

}  // namespace vantrel
