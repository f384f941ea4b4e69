// Keeping a registered trunk's flow open (CR LF or STUN on the pinned flow,
// the firewall option of the registrar) and the registration metrics with
// their report texts.

#include "config/run_mutex.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "net/stun.h"
#include "sip/registrar/trunk.h"

namespace vantrel {

namespace {

void trunk_sip_log(trunk const& t, int level, str const& message) {
  log_line(log_sip, level, message);
  if (t.domain > 0 && log_domain_enabled(log_sip, level, t.domain))
    log_add_message(log_sip, level, t.domain, message);
}

void arm_keep_alive(trunk& t) {
  t.keepalive_timer.callback(sip_timeout_queue, int64_t{t.keepalive_interval} * ms_to_ns(1000),
                             callback_argument(send_keep_alive, t.name));
}

}  // namespace

void check_nortel_firewall(trunk& t, sip_message const& response) {
  if (t.nortel_firewall != 0) return;
  for (str const& value : response.get_other_headers(str("Supported"), str("k"), 1, ',')) {
    // A value has at most as many words as bytes.
    for (int i = 0; i <= value.length(); i++) {
      str const token = value.word(i, ' ').trim(str(" \t\r\n"));
      if (token.empty()) continue;
      if (token == "com.nortelnetworks.firewall") {
        t.nortel_firewall = 1;
        t.keepalive_method = 3;
        t.keepalive_interval = 10;
        return;
      }
    }
  }
}

void choose_keep_alive(trunk& t) {
  str const kind = sip_uri(t.outbound_proxy).get_parameter(str("keepalive"));
  bool const reliable = t.flow_transport.is_reliable();
  if (kind.equal_nocase("stun") || kind.equal_nocase("crlf")) {
    t.keepalive_method = kind.equal_nocase("stun") ? 2 : 3;
    t.keepalive_interval = sip_uri(t.outbound_proxy).get_parameter(str("interval")).to_int();
    if (t.keepalive_interval == 0) t.keepalive_interval = reliable ? 60 : 20;
  } else if (t.keepalive_interval == 0 && reliable) {
    t.keepalive_method = 3;
    t.keepalive_interval = 30;
  }
  if (t.keepalive_interval > 0 && t.keepalive_method != 0 && !t.keepalive_timer.pending())
    arm_keep_alive(t);
}

str keep_alive_payload(trunk& t) {
  switch (t.keepalive_method) {
    case 2: {
      stun_packet request(stun_binding_request, str(), 0);
      request.change_request = str('\0', 4);
      t.stun_transaction = request.transaction_id;
      return request.encode();
    }
    case 3:
      return str("\r\n");
    default:
      // Four zero bytes keep a UDP binding open, but inside a TCP or TLS
      // stream they would break the SIP framing: nothing there.
      return t.flow_transport.is_reliable() ? str() : str('\0', 4);
  }
}

void send_keep_alive(str const& name) {
  srv_run_mutex.must_own("send_keep_alive", __LINE__);
  auto const i = srvtrunks().find(name);
  if (i == srvtrunks().end()) return;
  trunk& t = i->second;
  if (t.flow_socket.empty()) {
    trunk_sip_log(t, 7, str_format("Cannot send keep alive on trunk %s because socket is not clear",
                                   str::arg_str(t.trunk_name)));
  } else {
    str const payload = keep_alive_payload(t);
    if (!payload.empty())
      call_hook(trunk_hook, &trunk_hooks::send_on_interface, t.flow_socket, t.flow_address, payload,
                t.flow_transport);
  }
  if (t.keepalive_interval > 0 && t.keepalive_method != 0) arm_keep_alive(t);
}

void metrics_request_sent(registration_metrics& m, str const& host) {
  m.sent = rtimestamp::now();
  m.registrar = host;
}

str metrics_report(registration_metrics const& m, int full) {
  str text = str("x-RegData: RPN=") + m.registrar + "\r\n";
  if (full) {
    text += str_format("x-RegMetrics: RRD=%d RRS=%d\r\n", str::arg_int(m.last_delay),
                       str::arg_int(m.last_code));
    return text;
  }
  int const mean = m.delay_count == 0 ? 0 : (m.delay_sum + m.delay_count / 2) / m.delay_count;
  text += str_format("x-RegIntMetrics: RMD=%d RSC=%d", str::arg_int(mean), str::arg_int(m.successes));
  if (m.failures > 0) text += str_format(" RFC=%d", str::arg_int(m.failures));
  if (m.timeouts > 0) text += str_format(" RFT=%d", str::arg_int(m.timeouts));
  if (m.auth_failures > 0) text += str_format(" RFU=%d", str::arg_int(m.auth_failures));
  text += " RDU=0\r\n";
  return text;
}

str metrics_on_response(registration_metrics& m, int code, int granted) {
  if (m.sent.empty() || code < 200) return str();
  rtimestamp const now = rtimestamp::now();
  m.last_delay = rtimestamp_diff_ms(now, m.sent);
  m.sent.clear();
  m.last_code = code;
  if (code >= 300) {
    m.failures++;
    if (code == 408) m.timeouts++;
    if (code == 401 || code == 407) m.auth_failures++;
  } else {
    m.delay_sum += m.last_delay;
    m.delay_count++;
    m.successes++;
  }
  str report;
  if (granted >= m.interval) {
    report = metrics_report(m, 1);
  } else if (m.last_report.empty()) {
    m.last_report = now;
  } else if (rtimestamp_diff_s(now, m.last_report) >= m.interval) {
    report = metrics_report(m, 0);
  }
  if (!report.empty()) {
    m.last_report = now;
    m.delay_sum = m.delay_count = m.successes = m.failures = m.timeouts = m.auth_failures = 0;
  }
  return report;
}

}  // namespace vantrel
