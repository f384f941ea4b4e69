// The session hook group and its recording stand-ins.
#include "call_legs/session_hooks.h"

#include "call_legs/call_port.h"
#include "engine_control/media_messages.h"

namespace vantrel {

hook_set<legs_session_hooks> legs_session_hook(legs_session_hooks{
    .set_send_codec = legs_stand_in_set_send_codec,
    .update_rtp_destination = legs_stand_in_update_rtp_destination,
    .arm_rtp_timeout = legs_stand_in_arm_rtp_timeout,
    .update_pass_through = nullptr,
    .set_transparent_destination = nullptr,
    .open_transparent_stream = nullptr,
    .send_invite_response = legs_stand_in_send_invite_response,
    .send_connected = legs_stand_in_send_connected,
    .send_response = legs_stand_in_send_response,
    .send_dialog_request = legs_stand_in_send_dialog_request,
    .erase_call_port = legs_stand_in_erase_call_port,
});

std::vector<str>& legs_stand_in_session_calls() {
  static std::vector<str> calls;
  return calls;
}

namespace {

void record(str const& line) { legs_stand_in_session_calls().push_back(line); }

str index_text(call_port const& port) { return str(port.index, 0); }

}  // namespace

// Stores the codec and tells call control, as the media part of the port
// will (it also switches the encoder then).
void legs_stand_in_set_send_codec(call_port& port, int codec) {
  port.send_codec = codec;
  out_rtp_send_codec(port.index, codec_name(codec));
  record(str("set_send_codec ") + index_text(port) + " " + codec_name(codec));
}

// Only stores the time-out; the supervision timers arm it for real.
void legs_stand_in_arm_rtp_timeout(call_port& port, int seconds) {
  port.rtp_timeout = seconds;
  record(str("arm_rtp_timeout ") + index_text(port) + " " + str(seconds, 0));
}

void legs_stand_in_update_rtp_destination(call_port& port) {
  record(str("update_rtp_destination ") + index_text(port));
}

void legs_stand_in_send_invite_response(call_port& port, int code, str const& reason, sdp const* body) {
  record(str("send_invite_response ") + index_text(port) + " " + str(code, 0) + " " + reason +
         (body ? " sdp" : ""));
  port.last_invite.clear();
}

void legs_stand_in_send_connected(call_port& port) {
  record(str("send_connected ") + index_text(port));
  port.last_invite.clear();
}

void legs_stand_in_send_response(call_port& port, int code, str const& reason, sdp const* body) {
  record(str("send_response ") + index_text(port) + " " + str(code, 0) + " " + reason +
         (body ? " sdp" : ""));
}

void legs_stand_in_send_dialog_request(call_port& port, str const& method, sdp const&) {
  record(str("send_dialog_request ") + index_text(port) + " " + method);
}

void legs_stand_in_erase_call_port(call_port& port) {
  record(str("erase_call_port ") + index_text(port));
}

}  // namespace vantrel
