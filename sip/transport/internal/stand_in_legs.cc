// The call legs' least form: see stand_in_legs.h.
#include "sip/transport/internal/stand_in_legs.h"

#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "sip/message/sip_message.h"
#include "sip/transport/internal/leg_log.h"
#include "sip/transport/packet_trace.h"

namespace vantrel {

namespace {

constexpr int leg_count = 512;
constexpr int trace_limit = 65535;

bool valid_leg(int leg) { return leg >= 0 && leg < static_cast<int>(stand_in_legs().size()); }

}  // namespace

std::vector<stand_in_leg>& stand_in_legs() {
  static std::vector<stand_in_leg>* legs = new std::vector<stand_in_leg>();  // never destroyed
  return *legs;
}

std::multimap<str, int>& stand_in_call_ids() {
  static std::multimap<str, int>* map = new std::multimap<str, int>();  // never destroyed
  return *map;
}

void stand_in_make_call_ports() {
  if (stand_in_legs().empty()) stand_in_legs().resize(leg_count);
}

int stand_in_allocate_leg(str const& call_id, str const& local_tag, str const& remote_tag) {
  stand_in_make_call_ports();
  auto& legs = stand_in_legs();
  for (int i = 0; i < static_cast<int>(legs.size()); i++) {
    if (legs[i].in_use) continue;
    legs[i] = stand_in_leg();
    legs[i].in_use = 1;
    legs[i].call_id = call_id;
    legs[i].local_tag = local_tag;
    legs[i].remote_tag = remote_tag;
    stand_in_call_ids().emplace(call_id, i);
    return i;
  }
  return -1;
}

void stand_in_release_leg(int index) {
  if (!valid_leg(index)) return;
  auto& ids = stand_in_call_ids();
  for (auto it = ids.begin(); it != ids.end();) {
    it = it->second == index ? ids.erase(it) : std::next(it);
  }
  stand_in_legs()[index] = stand_in_leg();
}

void stand_in_release_all_legs() {
  stand_in_call_ids().clear();
  for (auto& leg : stand_in_legs()) leg = stand_in_leg();
}

int stand_in_find_port(str const& call_id, str const& local_tag, str const& remote_tag) {
  auto range = stand_in_call_ids().equal_range(call_id);
  for (auto it = range.first; it != range.second; ++it) {
    stand_in_leg const& leg = stand_in_legs()[it->second];
    if (!local_tag.empty() && leg.local_tag == local_tag) return it->second;
    if (!remote_tag.empty() && leg.remote_tag == remote_tag) return it->second;
  }
  return -1;
}

int stand_in_leg_domain(int leg) { return valid_leg(leg) ? stand_in_legs()[leg].domain : 0; }

void stand_in_add_sip_trace(int index, str const& packet, str const& direction, str const& peer,
                            int first) {
  if (!valid_leg(index)) return;
  stand_in_leg& leg = stand_in_legs()[index];
  if (ctrl_read_registry(setting::sip_log_collection) != "false") {
    if (leg.trace.length() <= trace_limit) {
      leg.trace +=
          str_format("%s %s: %s (%d bytes)\r\n", str::arg_str(atimestamp::now().to_str()),
                     str::arg_str(direction), str::arg_str(peer), str::arg_int(packet.length()));
      leg.trace += packet;
    } else if (!leg.trace_full) {
      leg.trace_full = 1;
      leg.trace += "[...]\r\n";
    }
  }
  if (first == 1) return;
  if (ctrl_read_registry(setting::log_sip_dialog) == "false" && !on_sip_watchlist(peer)) return;
  if (!leg_log_enabled(log_packet_trace, 5, leg.domain)) return;
  leg_log_line(log_packet_trace, 5, leg.domain,
               str_format("SIP %s %s:", str::arg_str(direction), str::arg_str(peer)), packet);
}

void stand_in_legs_in_use(std::vector<int>& out) {
  out.clear();
  for (auto const& entry : stand_in_call_ids()) out.push_back(entry.second);
}

leg_media* stand_in_media(int leg) {
  return valid_leg(leg) ? &stand_in_legs()[leg].media : nullptr;
}

int stand_in_in_use(int leg) { return valid_leg(leg) && stand_in_legs()[leg].in_use; }

int stand_in_sending(int leg) {
  return valid_leg(leg) && stand_in_legs()[leg].in_use && stand_in_legs()[leg].sending;
}

int stand_in_do_rtcp_xr(int leg) { return valid_leg(leg) && stand_in_legs()[leg].rtcp_xr; }

void stand_in_receive_rtp(int leg, str const&, ip_port const&, rtimestamp, int samples) {
  if (!valid_leg(leg)) return;
  stand_in_legs()[leg].rtp_datagrams++;
  stand_in_legs()[leg].rtp_samples.push_back(samples);
}

void stand_in_receive_rtcp(int leg, str const&, ip_port const&, rtimestamp) {
  if (valid_leg(leg)) stand_in_legs()[leg].rtcp_datagrams++;
}

void stand_in_drop_call_for_cpu(int index, int cpu, int threshold, int calls) {
  if (!valid_leg(index)) {
    if (log_enabled(log_media, 2))
      log_line(log_media, 2,
               str_format("Resouce Exhaustion: Call %d not found", str::arg_int(index)));
    return;
  }
  stand_in_leg& leg = stand_in_legs()[index];
  leg.reason = "Preemption;cause=3;text=\"Resouce Exhaustion\"";
  leg.drops++;
  leg.sending = 0;
  if (log_enabled(log_media, 1))
    log_line(log_media, 1,
             str_format("Media CPU usage %d, threshold %d: Dropping call %d, last_numcalls %d",
                        str::arg_int(cpu), str::arg_int(threshold), str::arg_int(index),
                        str::arg_int(calls)));
}

str stand_in_leg_call_id(int leg) { return valid_leg(leg) ? stand_in_legs()[leg].call_id : str(); }
int stand_in_control_signalled(int leg) {
  return valid_leg(leg) ? stand_in_legs()[leg].control_signalled : 0;
}
int stand_in_allocate_rtp_ports(int leg) {
  if (!valid_leg(leg)) return 0;
  // No sockets: a port number of its own per leg is enough for printing.
  if (stand_in_legs()[leg].media_port == 0) stand_in_legs()[leg].media_port = 40000 + 2 * leg;
  return stand_in_legs()[leg].media_port;
}
int stand_in_connected(int leg) { return valid_leg(leg) && stand_in_legs()[leg].connected; }
void stand_in_ack_timeout_release(int leg) {
  if (!valid_leg(leg)) return;
  stand_in_legs()[leg].aborted++;
  stand_in_legs()[leg].disconnect_reason = "timeout";
  stand_in_out_dialog_hangup(leg, str("timeout"), stand_in_legs()[leg].quality_report);
  stand_in_release_leg(leg);
}
void stand_in_disconnect_call_port(int leg, str const& reason) {
  if (valid_leg(leg)) stand_in_legs()[leg].disconnected = reason;
}
void stand_in_handle_call_port_response(int leg, sip_message& response) {
  if (valid_leg(leg)) stand_in_legs()[leg].responses.push_back(response.code);
}
str stand_in_disconnect_reason(int leg) {
  return valid_leg(leg) ? stand_in_legs()[leg].disconnect_reason : str();
}
str stand_in_quality_report(int leg) {
  return valid_leg(leg) ? stand_in_legs()[leg].quality_report : str();
}
void stand_in_measure_disconnect_delay(int leg) {
  if (valid_leg(leg)) stand_in_legs()[leg].delay_noted++;
}
void stand_in_erase_call_port(int leg) { stand_in_release_leg(leg); }

namespace {
stand_in_leg* leg_at(int leg) {
  auto& legs = stand_in_legs();
  return leg >= 0 && leg < static_cast<int>(legs.size()) ? &legs[leg] : nullptr;
}
}  // namespace

str stand_in_local_tag(int leg) {
  stand_in_leg* l = leg_at(leg);
  return l ? l->local_tag : str();
}
int stand_in_allocate_call_port(str const& call_id, str const& local_tag) {
  return stand_in_allocate_leg(call_id, local_tag, str());
}
void stand_in_prepare_new_call(int leg, sip_message& request, str const& text,
                               new_call_setup const& setup) {
  stand_in_leg* l = leg_at(leg);
  if (!l) return;
  l->remote_tag = request.from.tag();
  l->setup = setup;
  l->new_call = 1;
  stand_in_add_sip_trace(leg, text, str("Rx"), transport_adr_to_str(request.transport, request.address), 1);
}
void stand_in_clear_trying(int leg) {
  if (stand_in_leg* l = leg_at(leg)) l->trying_cleared = 1;
}
int stand_in_handle_call_port_request(int leg, sip_message& request) {
  stand_in_leg* l = leg_at(leg);
  if (!l) return 0;
  l->requests.push_back(request.method);
  return l->refuse_requests;
}
int stand_in_state_code(int leg) {
  stand_in_leg* l = leg_at(leg);
  return l ? l->state_code : 0;
}

std::vector<str>& stand_in_control_events() {
  static auto* events = new std::vector<str>();  // never destroyed
  return *events;
}
void stand_in_out_dialog_hangup(int leg, str const& reason, str const& report) {
  stand_in_control_events().push_back(
      str_format("hangup %d %s %s", str::arg_int(leg), str::arg_str(reason), str::arg_str(report)));
}
void stand_in_out_sip_response(str const& text) {
  stand_in_control_events().push_back(str("sip_response ") + text);
}

}  // namespace vantrel
