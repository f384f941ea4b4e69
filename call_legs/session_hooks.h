#pragma once
// What the offer/answer, re-INVITE and quality-report code of a call port
// calls in the other units of the port: the answers and in-dialog requests
// of its SIP dialog, the RTP destination and send codec, the transparent
// streams, the RTP time-out and the release of a port. One hook group,
// filled by install_call_legs_hooks before threads start; it has no
// defaults (a null entry is skipped). Everything runs under srv_run_mutex.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "net/ip_port.h"
#include "sip/message/sdp.h"

namespace vantrel {

class call_port;

struct legs_session_hooks {
  // The codec the port sends from now on; also tells call control
  // (RtpSendCodec).
  void (*set_send_codec)(call_port& port, int codec) = nullptr;
  // Recomputes where the port's RTP goes after its peer's description changed.
  void (*update_rtp_destination)(call_port& port) = nullptr;
  // Arms the port's RTP time-out with that many seconds.
  void (*arm_rtp_timeout)(call_port& port, int seconds) = nullptr;
  // Decides again whether the port's media passes through unchanged.
  void (*update_pass_through)(call_port& port) = nullptr;
  // Transparent stream of a kind (1 fax, 2 video): where it sends to.
  void (*set_transparent_destination)(call_port& port, int kind, ip_port const& destination) = nullptr;
  // Opens the transparent stream of that kind of `port` when closed, on a
  // port of the range of `range_of`; its local port number, -1 on failure.
  int (*open_transparent_stream)(call_port& port, int kind, call_port const& range_of,
                                 str const& bind_address) = nullptr;
  // Answers the port's pending INVITE (`last_invite`) with that status and,
  // when `body` is not null, that description; the INVITE is then answered.
  void (*send_invite_response)(call_port& port, int code, str const& reason, sdp const* body) = nullptr;
  // The first 200 of an incoming call.
  void (*send_connected)(call_port& port) = nullptr;
  // Answers `current_request` with the port's Contact and, when `body` is not
  // null, that description.
  void (*send_response)(call_port& port, int code, str const& reason, sdp const* body) = nullptr;
  // A request in the port's dialog (UPDATE or INVITE) carrying the
  // description, with the headers of the port's INVITE answers.
  void (*send_dialog_request)(call_port& port, str const& method, sdp const& body) = nullptr;
  // Releases the port (it becomes free).
  void (*erase_call_port)(call_port& port) = nullptr;
};
extern hook_set<legs_session_hooks> legs_session_hook;

}  // namespace vantrel
