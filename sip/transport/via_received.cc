// The received and rport marks of a request's top Via.
#include <string_view>

#include "foundation/address.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/transport/intake.h"

namespace vantrel {

namespace {

// The next ';'-separated parameter from `pos` (double-quoted parts kept
// whole), trimmed; `pos` moves behind it.
str next_parameter(str const& text, size_t& pos) {
  std::string_view v = text.view();
  size_t const start = pos;
  bool quoted = false;
  while (pos < v.size()) {
    char const c = v[pos];
    if (c == '"') {
      quoted = !quoted;
    } else if (c == '\\' && quoted && pos + 1 < v.size()) {
      pos++;
    } else if (c == ';' && !quoted) {
      break;
    }
    pos++;
  }
  str const parameter =
      trim_lws(text.midstr(static_cast<int>(start), static_cast<int>(pos - start)));
  if (pos < v.size()) pos++;  // the ';'
  return parameter;
}

}  // namespace

void set_via_received(sip_message& request, ip_port const& source) {
  if (request.vias.empty()) return;
  str const address = ip_adr_to_str(source.adr, 0);
  str via = request.vias.front();
  str const separators(" \t\r\n");
  // "SIP/2.0/UDP host:port;params": drop the protocol and the transport word.
  str const from_transport = via.words_from(2, '/').trim(separators);
  str const rest = from_transport.words_from(1, separators);
  int const semicolon = rest.find(";");
  str const sent_by = trim_lws(semicolon < 0 ? rest : rest.leftstr(semicolon));
  str host;
  bool differs;
  if (sent_by.length() > 0 && sent_by[0] == '[') {
    int const close = sent_by.find("]");
    host = close < 0 ? sent_by.midstr(1) : sent_by.midstr(1, close - 1);
    differs = !host.equal_nocase(address);
  } else {
    int const colon = sent_by.find(":");
    host = colon < 0 ? sent_by : sent_by.leftstr(colon);
    differs = host != address;
  }

  str const parameters = semicolon < 0 ? str() : trim_lws(rest.midstr(semicolon + 1));
  str rebuilt;
  bool rport = false;
  size_t pos = 0;
  while (pos < parameters.view().size()) {
    str const parameter = next_parameter(parameters, pos);
    if (parameter.empty()) break;
    int const equals = parameter.find("=");
    str const name = equals < 0 ? parameter : parameter.leftstr(equals);
    if (name == "rport") {
      rport = true;
      rebuilt += ";rport=";
      rebuilt += str(source.port, 0);
    } else {
      rebuilt += ";";
      rebuilt += parameter;
    }
  }

  bool changed = false;
  if (rport) {
    via = via.word(0, separators) + " " + sent_by + rebuilt;
    changed = true;
  } else if (differs && source.adr.length() == 4) {
    via += ";rport=";
    via += str(source.port, 0);
    changed = true;
  }
  if (differs) {
    via += ";received=";
    via += address;
    request.received = address;
    changed = true;
  }
  if (changed) request.vias.front() = via;
}

}  // namespace vantrel
