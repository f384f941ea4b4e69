// T.38 fax reception on a call port.
#include "call_legs/fax.h"

#include "call_legs/call_port.h"
#include "call_legs/rtp_send.h"
#include "call_legs/sdp_offer_answer.h"
#include "call_legs/session_hooks.h"
#include "engine_control/dialog_events.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"

namespace vantrel {

namespace {

// The T.38 description of the port (ITU-T T.38 Annex D): its own UDPTL port.
m_line t38_media_line(call_port& port) {
  m_line m;
  m.media = "image";
  int const local = port.media.t38_4.open() ? port.media.t38_4.get_port() : port.media.t38_6.get_port();
  m.port = str(local, 0);
  m.protocol = "udptl";
  m.formats.push_back(str("t38"));
  m.attributes = {str("a=T38FaxVersion:0"), str("a=T38MaxBitRate:14400"),
                  str("a=T38FaxRateManagement:transferredTCF"), str("a=T38FaxUdpEC:t38UDPRedundancy")};
  return m;
}

void raise_version(call_port& port) {
  port.local_sdp.session_version = increment_number_text(port.local_sdp.session_version);
}

// Where the peer's UDPTL goes: a 4-byte address to the IPv4 socket, a
// 16-byte one to the IPv6 socket.
void set_t38_destination(call_port& port, ip_port const& destination) {
  if (destination.empty()) return;
  if (destination.adr.length() == 16) {
    port.media.t38_6.set_destination(destination);
  } else {
    port.media.t38_4.set_destination(destination);
  }
  port.peer_address = destination;
}

// The receiver takes the port's RTP sockets (same local ports) and the
// caller text: the display name of the port's own address, else its user.
void start_receiver(call_port& port, str const& file) {
  port.media.t38_4 = port.media.rtp4;
  port.media.rtp4 = udp();
  port.media.t38_6 = port.media.rtp6;
  port.media.rtp6 = udp();
  str caller = port.local_party.display_name();
  if (caller.empty()) caller = port.local_party.addr_spec().get_user();
  port.packet_time = 20;
  port.ms_since_packet = 0;
  port.sending_media = 1;
  list_sending_port(port);
  port.t38_active = 1;
  port.fax_receiving = 1;
  port.fax.set_port(port.index);
  port.fax.set_domain(port.domain_id);
  port.fax.set_callerid(caller, file);
  set_t38_destination(port, port.rtp_dest);
}

}  // namespace

bool is_t38_media(m_line const& line) { return media_line_kind(line) == 1; }

void start_t38(call_port& port, str const& file) {
  if (port.t38_active) {
    // The peer switched to T.38 first (a sending machine's own offer): the
    // document not yet written goes where the application asks for it.
    if (port.fax_receiving && !file.empty() && !port.fax.document_done()) {
      port.fax.set_callerid(port.fax.caller_text(), file);
    }
    return;
  }
  start_receiver(port, file);
  port.local_sdp.media_lines = {t38_media_line(port)};
  raise_version(port);
  port.sdp_state = 3;
  mark_offer_answer(port);
  call_hook(legs_session_hook, &legs_session_hooks::send_dialog_request, port, str("INVITE"),
            port.local_sdp);
}

int take_t38_offer(call_port& port, sdp const& offer) {
  if (port.t38_active || !port.dialog_started || !port.linked_ports.empty()) return 0;
  bool any = false;
  for (m_line const& m : offer.media_lines) any = any || is_t38_media(m);
  if (!any) return 0;
  start_receiver(port, next_fax_file_name());
  port.local_sdp.media_lines.clear();
  for (m_line const& m : offer.media_lines) {
    if (!is_t38_media(m)) continue;
    str address = parse_ip_adr(offer.connection_address);
    media_connection_address(m.attributes, address);
    set_t38_destination(port, ip_port(address, m.port.word(0, '/').to_int()));
    // The answer is the offered line on our own port; the peer's own
    // connection line stays out of it (it names the peer's address).
    m_line answer = m;
    answer.port = t38_media_line(port).port;
    answer.attributes.clear();
    for (str const& line : m.attributes) {
      if (line.leftstr(2) != "c=") answer.attributes.push_back(line);
    }
    port.local_sdp.media_lines.push_back(answer);
  }
  raise_version(port);
  port.t38_answer_pending = 1;
  port.fax.restart();
  out_dialog_dtmf(port.index, 'F');
  return 1;
}

void take_t38_description(call_port& port, sdp const& description) {
  for (m_line const& m : description.media_lines) {
    if (!is_t38_media(m)) continue;
    str address = parse_ip_adr(description.connection_address);
    media_connection_address(m.attributes, address);
    set_t38_destination(port, ip_port(address, m.port.word(0, '/').to_int()));
  }
  port.fax.restart();
}

int answer_t38_offer(call_port& port) {
  if (!port.t38_answer_pending) return 0;
  port.t38_answer_pending = 0;
  port.sdp_state = 5;
  mark_offer_answer(port);
  call_hook(legs_session_hook, &legs_session_hooks::send_invite_response, port, 200, str("Ok"),
            static_cast<sdp const*>(&port.local_sdp));
  return 1;
}

void t38_media_step(call_port& port) {
  str const packet = port.fax.tick(rtimestamp::now());
  if (packet.empty()) return;
  for (udp* socket : {&port.media.t38_4, &port.media.t38_6}) {
    if (!socket->open() || socket->get_destination().empty()) continue;
    if (socket->send_media(packet) > 0) {
      port.media.packets_sent++;
      port.media.bytes_sent += packet.length();
    }
  }
}

void receive_t38_datagram(call_port& port, str const& data, ip_port const& source, rtimestamp arrival) {
  if (!port.t38_active) return;
  str const datagram = data.leftstr(65536);
  if (!port.fax.receive(datagram)) return;
  // The sender's packets count as media of the port.
  port.last_rtp_time = arrival;
  port.media.last_media = arrival;
  port.media.packets_received++;
  port.media.bytes_received += datagram.length();
  udp& socket = source.adr.length() == 16 ? port.media.t38_6 : port.media.t38_4;
  if (socket.get_destination() != source) {
    log_line_domain(log_media, 6, port.domain_id,
                    str_format("Receiving T.38 from %s", str::arg_str(ip_port_to_str(source))));
    set_t38_destination(port, source);
  }
}

}  // namespace vantrel
