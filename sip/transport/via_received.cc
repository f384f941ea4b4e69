// The received and rport marks of a request's top Via.
#include <algorithm>
#include <string>
#include <string_view>

#include "foundation/address.h"
#include "foundation/text_helpers.h"
#include "sip/message/sip_message.h"
#include "sip/transport/intake.h"

namespace vantrel {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The part of `v` from its field n on, fields split by runs of `sep`
// characters (leading ones skipped), as str::words_from reads it; empty
// when there is no such field.
template <class Sep>
std::string_view from_field(std::string_view v, int n, Sep sep) {
  size_t i = 0;
  while (i < v.size() && sep(v[i])) ++i;
  for (int k = 0; k < n && i < v.size(); ++k) {
    while (i < v.size() && !sep(v[i])) ++i;
    while (i < v.size() && sep(v[i])) ++i;
  }
  return v.substr(i);
}

// The next ';'-separated parameter from `pos` (double-quoted parts kept
// whole), trimmed; `pos` moves behind it.
std::string_view next_parameter(std::string_view v, size_t& pos) {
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
  std::string_view const parameter = trim_blank_view(v.substr(start, pos - start));
  if (pos < v.size()) pos++;  // the ';'
  return parameter;
}

}  // namespace

void set_via_received(sip_message& request, ip_port const& source) {
  if (request.vias.empty()) return;
  str const address = ip_adr_to_str(source.adr, 0);
  std::string_view const via = request.vias.front().view();
  auto const slash = [](char c) { return c == '/'; };
  // "SIP/2.0/UDP host:port;params": drop the protocol and the transport word.
  std::string_view const rest = from_field(trim_blank_view(from_field(via, 2, slash)), 1, is_blank);
  size_t const semicolon = rest.find(';');
  std::string_view const sent_by = trim_blank_view(rest.substr(0, semicolon));
  bool differs;
  if (!sent_by.empty() && sent_by[0] == '[') {
    size_t const close = sent_by.find(']');
    differs = !equal_nocase_view(sent_by.substr(1, close == std::string_view::npos ? close : close - 1),
                                 address.view());
  } else {
    differs = sent_by.substr(0, sent_by.find(':')) != address.view();
  }

  // The parameters again, with rport given the source port; needed only
  // when the Via asks for rport.
  std::string_view const parameters =
      semicolon == std::string_view::npos ? std::string_view() : trim_blank_view(rest.substr(semicolon + 1));
  bool rport = false;
  for (size_t pos = 0; pos < parameters.size();) {
    std::string_view const parameter = next_parameter(parameters, pos);
    if (parameter.empty()) break;
    if (parameter.substr(0, parameter.find('=')) == "rport") {
      rport = true;
      break;
    }
  }
  if (!rport && !differs) return;

  std::string out;
  if (rport) {
    // The transport word, the sent-by and every parameter up to the first
    // empty one, each after one ';'.
    std::string_view const protocol = from_field(via, 0, is_blank);
    out.append(protocol.substr(0, std::find_if(protocol.begin(), protocol.end(), is_blank) - protocol.begin()));
    out += ' ';
    out.append(sent_by);
    for (size_t pos = 0; pos < parameters.size();) {
      std::string_view const parameter = next_parameter(parameters, pos);
      if (parameter.empty()) break;
      out += ';';
      if (parameter.substr(0, parameter.find('=')) == "rport") {
        out += "rport=";
        out += std::to_string(source.port);
      } else {
        out.append(parameter);
      }
    }
  } else {
    out.append(via);
    if (differs && source.adr.length() == 4) {
      out += ";rport=";
      out += std::to_string(source.port);
    }
  }
  if (differs) {
    out += ";received=";
    out.append(address.view());
    request.received = address;
  }
  request.vias.front() = str(std::string_view(out));
}

}  // namespace vantrel
