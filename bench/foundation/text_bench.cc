// Hot paths of the text codecs: building a SIP header line, reading a SOAP
// body and a JSON request, framing a stream, and the dial-plan matchers.
#include <benchmark/benchmark.h>

#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/json.h"
#include "foundation/regex.h"
#include "foundation/wildcard.h"
#include "foundation/xml.h"

namespace vantrel {
namespace {

void bm_str_format_header(benchmark::State& state) {
  str host("192.0.2.10"), branch("z9hG4bK-524287-1---a1b2c3d4"), name("Alice \"A\" <x>");
  for (auto _ : state) {
    benchmark::DoNotOptimize(str_format("Via: SIP/2.0/UDP %s:%d;branch=%s;rport\r\n<n>%m</n>%j",
                                        str::arg_str(host), str::arg_int(5060),
                                        str::arg_str(branch), str::arg_str(name),
                                        str::arg_str(name)));
  }
}
BENCHMARK(bm_str_format_header);

void bm_xml_read_soap(benchmark::State& state) {
  str body(
      "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<soap:Envelope xmlns:soap=\"x\"><soap:Body>"
      "<sns:StartDialog><CallID>abc@192.0.2.1</CallID><From>&lt;sip:100@d&gt;</From>"
      "<To>sip:200@d</To><Port>17</Port></sns:StartDialog></soap:Body></soap:Envelope>");
  for (auto _ : state) {
    xml_tree env(body, true);
    str inner;
    env.get_values("soap:Body", inner);
    xml_tree request(inner, true);
    str call_id, from, to;
    request.get_texts("CallID", call_id, "From", from, "To", to);
    benchmark::DoNotOptimize(call_id);
  }
}
BENCHMARK(bm_xml_read_soap);

void bm_json_read(benchmark::State& state) {
  str text("{\"action\":\"dial\",\"number\":\"+4930123456\",\"lines\":[1,2,3],\"opts\":{\"a\":true}}");
  for (auto _ : state) benchmark::DoNotOptimize(json(text).get_member_string("number"));
}
BENCHMARK(bm_json_read);

void bm_frame_stream(benchmark::State& state) {
  str stream;
  for (int i = 0; i < 20; ++i) stream += "OPTIONS sip:x SIP/2.0\r\nVia: a\r\nContent-Length: 4\r\n\r\nbody";
  for (auto _ : state) {
    str rest = stream;
    for (;;) {
      message_frame f = frame_message(rest, 1);
      if (f.result != frame_result::complete) break;
      rest = rest.midstr(f.consumed);
    }
    benchmark::DoNotOptimize(rest);
  }
}
BENCHMARK(bm_frame_stream);

void bm_dial_plan_rule(benchmark::State& state) {
  str number("+493012345678"), rule("!^\\+49([1-9][0-9]*)$!0\\1!");
  for (auto _ : state) benchmark::DoNotOptimize(regex_replace(number, rule));
}
BENCHMARK(bm_dial_plan_rule);

void bm_wildcard_pattern(benchmark::State& state) {
  str number("+493012345678"), pattern("+49[1-9]%");
  for (auto _ : state) benchmark::DoNotOptimize(wildcard_match(number, pattern));
}
BENCHMARK(bm_wildcard_pattern);

}  // namespace
}  // namespace vantrel
