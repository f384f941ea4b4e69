// Plug-and-play subscriptions: see plug_and_play.h.
#include "sip/transport/plug_and_play.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/regex.h"
#include "net/interfaces.h"
#include "server/service_ports.h"
#include "sip/message/quoting.h"
#include "sip/message/sip_message.h"
#include "sip/transport/pending_packets.h"

namespace vantrel {

namespace {

// The local address that reaches the source, as text (IPv6 in brackets).
str local_address_text(ip_port const& source) {
  return ip_adr_to_str(get_ip_adr(source.adr), 1);
}

int matches(str const& text, str const& pattern) {
  return !regex_match(text, pattern, 0).empty();
}

}  // namespace

hook_set<pnp_provisioning_hooks> pnp_provisioning_hook;

str url_encode_argument(str const& text) {
  static char const hex[] = "0123456789ABCDEF";
  str out;
  for (int i = 0; i < text.length(); i++) {
    int const c = text[i];
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
        c == '.' || c == '-' || c == ';') {
      out += static_cast<char>(c);
    } else if (c == ' ') {
      out += '+';
    } else {
      out += '%';
      out += hex[(c >> 4) & 15];
      out += hex[c & 15];
    }
  }
  return out;
}

void answer_ua_profile_subscribe(sip_message const& request, str const& event,
                                 ip_port const& source) {
  str const vendor = get_list_parameter(event, str("vendor"), ';');
  str const model = get_list_parameter(event, str("model"), ';');
  str const version = get_list_parameter(event, str("version"), ';');
  pnp_entry const* found = nullptr;
  std::vector<pnp_entry> catalogue;
  if (request.contacts.size() == 1) {
    call_hook(pnp_provisioning_hook, &pnp_provisioning_hooks::pnp_catalogue, catalogue);
    for (pnp_entry const& e : catalogue) {
      if (e.vendor.empty()) continue;
      if (!vendor.empty() && !matches(vendor, e.vendor)) continue;
      if (!e.model.empty() && !model.empty() && !matches(model, e.model)) continue;
      if (!e.version.empty() && !version.empty() && !matches(version, e.version)) continue;
      found = &e;
      break;
    }
  }
  if (!found) {
    sip_message response(404, str("Unsupported User-Agent"), request);
    response.socket = request.socket;
    send_packet(response);
    return;
  }
  sip_message ok(200, str("Ok"), request);
  ok.expires = "0";
  ok.socket = request.socket;
  send_packet(ok);

  std::map<str, str> p;
  str const address = local_address_text(source);
  int const tftp = call_hook(pnp_provisioning_hook, &pnp_provisioning_hooks::tftp_port);
  p[str("ip-adr")] = address;
  p[str("tftp-port")] = tftp > 0 ? str(tftp, 0) : str();
  // The web listener of the phone's address family (binary address).
  p[str("http-port")] = peek_http_port(0, source.adr);
  p[str("https-port")] = peek_http_port(1, source.adr);
  str const user = request.uri.get_user();
  p[str("mac")] = user.length() > 12 ? user.rightstr(12) : user;
  p[str("vendor")] = vendor;
  p[str("model")] = model;
  p[str("path")] = "prov";
  p[str("https-url")] = str_format("https://%s:%s/%s", str::arg_str(address),
                                   str::arg_str(p[str("https-port")]), str::arg_str(p[str("path")]));
  p[str("http-url")] = str_format("http://%s:%s/%s", str::arg_str(address),
                                  str::arg_str(p[str("http-port")]), str::arg_str(p[str("path")]));
  p[str("http-arg")] = url_encode_argument(p[str("http-url")]);
  p[str("https-arg")] = url_encode_argument(p[str("https-url")]);
  str const body = call_hook(pnp_provisioning_hook, &pnp_provisioning_hooks::expand_map_variables,
                             found->url, static_cast<std::map<str, str> const&>(p));

  sip_message notify(str("NOTIFY"), request.to, request.from, request.call_id, str("NOTIFY"));
  notify.socket = request.socket;
  notify.uri = request.contacts.front().addr_spec();
  // Over UDP the NOTIFY goes back where the SUBSCRIBE came from: a Contact
  // naming a third host must not turn the server into a sender of
  // unsolicited traffic to it.
  if (request.transport.is_udp() && notify.uri.get_host() != ip_adr_to_str(source.adr, 1))
    notify.destinations = str("udp ") + ip_adr_to_str(source.adr, 0) + " " + str(source.port, 0);
  notify.content_type = found->content_type;
  notify.add_other_header(str("Subscription-State"), str("terminated;reason=noresource"));
  notify.add_other_header(str("Event"), str("ua-profile"));
  notify.bodies.push_back(body);
  send_packet(notify);
}

void answer_discover_subscribe(sip_message const& request, ip_port const& source) {
  sip_message ok(200, str("Ok"), request);
  ok.expires = "0";
  str const address = local_address_text(source);
  str const name = ctrl_read_registry(setting::sys_name);
  ok.bodies.push_back(str_format(
      "<?xml version=\"1.0\"?>\r\n<DiscoverResponse>\r\n  <Address>%s</Address>\r\n  "
      "<Url>tftp://%s</Url>\r\n  <Domain>localhost</Domain>\r\n  <SystemName>%m</SystemName>\r\n"
      "</DiscoverResponse>\r\n",
      str::arg_str(address), str::arg_str(address), str::arg_str(name)));
  ok.socket = request.socket;
  send_packet(ok);
}

}  // namespace vantrel
