// Messages parsed and printed per second for a typical INVITE with SDP.
#include <benchmark/benchmark.h>

#include "sip/message/sip_message.h"

namespace vantrel {
namespace {

str const invite(
    "INVITE sip:bob@192.168.1.20:5060;transport=udp SIP/2.0\r\n"
    "Via: SIP/2.0/UDP 192.168.1.10:5060;branch=z9hG4bK776asdhds;rport\r\n"
    "Max-Forwards: 70\r\n"
    "To: Bob <sip:bob@example.com>\r\n"
    "From: \"Alice\" <sip:alice@example.com>;tag=1928301774\r\n"
    "Call-ID: a84b4c76e66710@pc33.example.com\r\n"
    "CSeq: 314159 INVITE\r\n"
    "Contact: <sip:alice@192.168.1.10:5060;transport=udp>\r\n"
    "Allow: INVITE, ACK, CANCEL, BYE, REFER, PRACK, INFO, UPDATE\r\n"
    "Supported: replaces, 100rel\r\n"
    "User-Agent: Phone/1.0\r\n"
    "Content-Type: application/sdp\r\n"
    "Content-Length: 242\r\n"
    "\r\n"
    "v=0\r\n"
    "o=alice 2890844526 2890844526 IN IP4 192.168.1.10\r\n"
    "s=-\r\n"
    "c=IN IP4 192.168.1.10\r\n"
    "t=0 0\r\n"
    "m=audio 49170 RTP/AVP 0 8 101\r\n"
    "a=rtpmap:0 PCMU/8000\r\n"
    "a=rtpmap:8 PCMA/8000\r\n"
    "a=rtpmap:101 telephone-event/8000\r\n"
    "a=fmtp:101 0-15\r\n"
    "a=ptime:20\r\n"
    "a=sendrecv\r\n");

str const destination("\xc0\xa8\x01\x14", 4);

void parse_invite(benchmark::State& state) {
  for (auto _ : state) {
    sip_message m(invite);
    benchmark::DoNotOptimize(m.call_id);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_invite);

void parse_and_read_invite(benchmark::State& state) {
  for (auto _ : state) {
    sip_message m(invite);
    benchmark::DoNotOptimize(m.from.tag());
    benchmark::DoNotOptimize(m.to.tag());
    benchmark::DoNotOptimize(m.uri.get_host());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_and_read_invite);

void print_invite(benchmark::State& state) {
  sip_message m(invite);
  for (auto _ : state) {
    str text = sip_message::serialize(m, destination, transport_type(transport_type::udp), 49170);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(print_invite);

void parse_and_print_invite(benchmark::State& state) {
  for (auto _ : state) {
    sip_message m(invite);
    str text = sip_message::serialize(m, destination, transport_type(transport_type::udp), 49170);
    benchmark::DoNotOptimize(text);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(parse_and_print_invite);

}  // namespace
}  // namespace vantrel
