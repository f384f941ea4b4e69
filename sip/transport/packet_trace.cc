// The SIP packet trace and the watch list.
#include "sip/transport/packet_trace.h"

#include <string_view>

#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/message/sip_message.h"
#include "sip/transport/hooks.h"

namespace vantrel {

namespace {

bool is_line_break(char c) { return c == '\r' || c == '\n'; }

// Whether the line starting at `start` is an "a=crypto:" attribute.
bool crypto_line_at(std::string_view v, size_t start) {
  constexpr std::string_view prefix = "a=crypto:";
  if (v.size() - start < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); i++) {
    char c = v[start + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The host of "transport:host:port" or of a watch-list word "host[:port]".
str peer_host(str const& hostport) { return address_host_part(hostport); }

}  // namespace

str mask_srtp_keys(str const& text) {
  std::string_view v = text.view();
  if (v.find("rypto:") == std::string_view::npos && v.find("RYPTO:") == std::string_view::npos)
    return text;
  str out = text;
  bool changed = false;
  size_t line = 0;
  while (line < v.size()) {
    size_t end = line;
    while (end < v.size() && !is_line_break(v[end])) end++;
    if (crypto_line_at(v, line)) {
      constexpr std::string_view key_lead = "inline:";
      size_t pos = line;
      while (true) {
        size_t found = v.substr(pos, end - pos).find(key_lead);
        if (found == std::string_view::npos) break;
        size_t key = pos + found + key_lead.size();
        size_t stop = key;
        while (stop < end && v[stop] != '|' && v[stop] != ';' && v[stop] != ' ' && v[stop] != '\t')
          stop++;
        for (size_t i = key; i < stop; i++) out.set_char(static_cast<int>(i), '*');
        changed = changed || stop > key;
        pos = stop;
      }
    }
    line = end;
    while (line < v.size() && is_line_break(v[line])) line++;
  }
  return changed ? out : text;
}

int on_sip_watchlist(str const& peer) {
  str const list = ctrl_read_registry(setting::log_sip_watchlist);
  if (list.empty()) return 0;
  int colon = peer.find(":");
  str const host = peer_host(colon < 0 ? peer : peer.midstr(colon + 1));
  for (str const& word : split_list(list, ' ')) {
    if (peer_host(word) == host) return 1;
  }
  return 0;
}

void trace_sip_packet(sip_message const& message, str const& peer, str const& direction,
                      str const& text) {
  if (message.port_index >= 0 && message.port_index < 512) {
    call_hook(call_leg_hook, &call_leg_hooks::add_sip_trace, message.port_index,
              mask_srtp_keys(text), direction, peer, 0);
    return;
  }
  str const& method = message.cseq_method;
  int switch_index = setting::log_sip_other;
  if (method == "REGISTER")
    switch_index = setting::log_sip_register;
  else if (method == "INVITE")
    switch_index = setting::log_sip_dialog;
  else if (method == "SUBSCRIBE" || method == "NOTIFY")
    switch_index = setting::log_sip_subnot;
  if (ctrl_read_registry(switch_index) == "false" && !on_sip_watchlist(peer)) return;
  if (!log_enabled(log_packet_trace, 5)) return;
  log_add_message(log_packet_trace, 5, 0,
                  str_format("SIP %s %s:", str::arg_str(direction), str::arg_str(peer)),
                  mask_srtp_keys(text));
}

}  // namespace vantrel
