// REGISTER with Digest through the engine, a new Call-ID each time: the
// dispatcher and registrar take the REGISTER, the control half is played
// by a stand-in that answers GetRegisterPolicy and RegisterRequest at once,
// the 401 is answered with Digest and the 200 is sent. Transmission is
// replaced by a hook that keeps the last response, so the figure is the
// engine's own work per registration (two requests, two responses).
#include <benchmark/benchmark.h>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "crypto/digest.h"
#include "engine_control/queues.h"
#include "engine_control/registration.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/timeout.h"
#include "net/address_list.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/binding.h"
#include "sip/registrar/install.h"
#include "sip/registrar/register_answers.h"
#include "sip/registrar/register_handling.h"
#include "sip/transport/hooks.h"
#include "sip/transport/pending_packets.h"
#include "sip/transport/request_dispatch.h"

namespace vantrel {
namespace {

sip_message last_response;

sip_message make_register(int n, unsigned cseq, str const& authorization) {
  str const text = str_format(
      "REGISTER sip:pbx.example.com SIP/2.0\r\n"
      "Via: SIP/2.0/UDP 192.0.2.50:5060;branch=z9hG4bK-%d-%d;rport\r\n"
      "Max-Forwards: 70\r\n"
      "Contact: <sip:41@192.0.2.50:5060>\r\n"
      "To: <sip:41@pbx.example.com>\r\n"
      "From: <sip:41@pbx.example.com>;tag=5e0f2b7a\r\n"
      "Call-ID: bench-%d\r\n"
      "CSeq: %d REGISTER\r\n"
      "Expires: 120\r\n"
      "User-Agent: Desk Phone 5.2\r\n"
      "%s"
      "Content-Length: 0\r\n\r\n",
      n, static_cast<int>(cseq), n, static_cast<int>(cseq), str::arg_str(authorization));
  sip_message m(text);
  m.address = ip_port(parse_ip_adr(str("192.0.2.50")), 5060);
  m.transport = transport_type(transport_type::udp);
  m.socket = "udp:1";
  return m;
}

// The control half: the account's policy and an accepted registration.
void answer_control(str const& call_id, unsigned cseq) {
  for (str e = take_event_text(); !e.empty(); e = take_event_text()) {
    if (e.find(str("GetRegisterPolicy")) >= 0) {
      set_register_policy_input p;
      p.call_id = call_id;
      p.found = 1;
      p.realm = "pbx.example.com";
      p.username = "41";
      p.password = "secret";
      (void)set_register_policy(p);
    } else if (e.find(str("RegisterRequest")) >= 0) {
      register_response_input r;
      r.call_id = call_id;
      r.cseq = cseq;
      r.expires = 120;
      (void)register_response_for(r);
    }
  }
}

void register_with_digest(benchmark::State& state) {
  set_setting_defaults();
  install_sip_registrar_hooks();
  transport_hooks t = transport_hook.installed();
  t.send_a_packet = [](pending_packet& p, str const&) { last_response = p.sent; };
  transport_hook.install(t);
  bw_add_source(parse_ip_adr(str("192.0.2.50")), 32, 1, 1);
  str const ha2 = md5_hex(str("REGISTER:sip:pbx.example.com"));
  str const ha1 = md5_hex(str("41:pbx.example.com:secret"));
  srv_run_mutex.lock("bench", __LINE__);
  int n = 0;
  int failures = 0;
  for (auto _ : state) {
    n++;
    sip_message first = make_register(n, 1, str());
    travel_forward(first, str(), 0);
    answer_control(first.call_id, 1);
    str const www = last_response.get_other_header(str("WWW-Authenticate"), str());
    int const at = www.find(str("nonce=\""));
    str const nonce = at < 0 ? str() : www.midstr(at + 7, 32);
    str const response = md5_hex(ha1 + ":" + nonce + ":" + ha2);
    sip_message second = make_register(
        n, 2,
        str("Authorization: Digest username=\"41\",realm=\"pbx.example.com\",nonce=\"") + nonce +
            "\",uri=\"sip:pbx.example.com\",response=\"" + response + "\"\r\n");
    travel_forward(second, str(), 0);
    answer_control(second.call_id, 2);
    if (last_response.code != 200) failures++;
    // Keep the tables at their steady size: the binding and its
    // transactions go, as their timers would remove them.
    remove_registration(second.call_id);
    pending_packets_reset();
    (void)take_event_text();
  }
  srv_run_mutex.unlock("bench", __LINE__);
  state.counters["failures"] = failures;
  state.counters["registrations/s"] =
      benchmark::Counter(static_cast<double>(n), benchmark::Counter::kIsRate);
  reg_ins_clear();
  clear_soap_queues();
}
BENCHMARK(register_with_digest)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace vantrel
