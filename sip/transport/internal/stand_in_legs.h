#pragma once
// Least form of the call legs until their own library exists: 512 legs with
// the members the intake, the trace and the media thread read, a Call-ID
// map, and counters of what the transport handed to them. They are the
// defaults of `call_leg_hooks`; tests fill them to drive the threads.
// Guarded by srv_run_mutex like the real legs.

#include <cstdint>
#include <map>
#include <vector>

#include "foundation/str.h"
#include "sip/transport/hooks.h"
#include "sip/transport/leg_media.h"

namespace vantrel {

class sip_message;

struct stand_in_leg {
  int in_use = 0;
  str call_id;
  str local_tag;
  str remote_tag;
  int domain = 0;
  int sending = 0;
  int rtcp_xr = 0;
  leg_media media;
  // What the transport handed to the leg.
  int rtp_datagrams = 0;
  int rtcp_datagrams = 0;
  std::vector<int> rtp_samples;  // the samples argument of each receive_rtp
  str trace;                     // the leg's own SIP trace
  int trace_full = 0;            // "[...]" was appended
  str reason;                    // set by a drop for CPU load
  int drops = 0;
  // Transaction-layer members.
  int control_signalled = 0;  // INVITE came in a control-protocol Invite
  int media_port = 0;         // local media port, 0 before allocation
  int connected = 0;          // the call was answered
  str disconnect_reason = str("normal");
  str quality_report;
  std::vector<int> responses;  // codes handed to the leg's response handling
  int aborted = 0;
  str disconnected;  // reason of disconnect_call_port
  int delay_noted = 0;
  // Request-dispatch members.
  std::vector<str> requests;  // methods handed to the leg, in order
  int state_code = 0;
  int refuse_requests = 0;    // its credential check answers every request (401)
  int trying_cleared = 0;
  new_call_setup setup;       // what the dispatcher gave a new call
  int new_call = 0;
};

// The 512 legs (built by stand_in_make_call_ports) and the Call-ID map.
std::vector<stand_in_leg>& stand_in_legs();
std::multimap<str, int>& stand_in_call_ids();

// Takes a free leg for the Call-ID and tags; -1 when none is free.
int stand_in_allocate_leg(str const& call_id, str const& local_tag, str const& remote_tag);
// Releases a leg and removes it from the Call-ID map.
void stand_in_release_leg(int index);
// Releases every leg.
void stand_in_release_all_legs();

// The hook defaults.
void stand_in_make_call_ports();
int stand_in_find_port(str const& call_id, str const& local_tag, str const& remote_tag);
int stand_in_leg_domain(int leg);
void stand_in_add_sip_trace(int leg, str const& packet, str const& direction, str const& peer,
                            int first);
void stand_in_legs_in_use(std::vector<int>& out);
leg_media* stand_in_media(int leg);
int stand_in_in_use(int leg);
int stand_in_sending(int leg);
int stand_in_do_rtcp_xr(int leg);
void stand_in_receive_rtp(int leg, str const& data, ip_port const& source, rtimestamp arrival,
                          int samples);
void stand_in_receive_rtcp(int leg, str const& data, ip_port const& source, rtimestamp arrival);
void stand_in_drop_call_for_cpu(int leg, int cpu, int threshold, int calls);
str stand_in_leg_call_id(int leg);
int stand_in_control_signalled(int leg);
int stand_in_allocate_rtp_ports(int leg);
int stand_in_connected(int leg);
void stand_in_ack_timeout_release(int leg);
void stand_in_disconnect_call_port(int leg, str const& reason);
void stand_in_handle_call_port_response(int leg, sip_message& response);
str stand_in_disconnect_reason(int leg);
str stand_in_quality_report(int leg);
void stand_in_measure_disconnect_delay(int leg);
void stand_in_erase_call_port(int leg);
str stand_in_local_tag(int leg);
int stand_in_allocate_call_port(str const& call_id, str const& local_tag);
void stand_in_prepare_new_call(int leg, sip_message& request, str const& text,
                               new_call_setup const& setup);
void stand_in_clear_trying(int leg);
int stand_in_handle_call_port_request(int leg, sip_message& request);
int stand_in_state_code(int leg);

// The engine events DialogHangup and SipResponse until the control
// protocol writes them: recorded as "hangup LEG REASON REPORT" and
// "sip_response TEXT".
std::vector<str>& stand_in_control_events();
void stand_in_out_dialog_hangup(int leg, str const& reason, str const& report);
void stand_in_out_sip_response(str const& text);

}  // namespace vantrel
