// The value tags of phone templates, pbx_address and the multicast paging
// groups: see template_values.h and internal/value_tags.h.
#include "provisioning/template_values.h"

#include <algorithm>
#include <string_view>

#include "admin/directory/account_directory.h"
#include "admin/directory/account_types.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "crypto/cert_store.h"
#include "crypto/digest.h"
#include "foundation/address.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "foundation/regex.h"
#include "foundation/text_helpers.h"
#include "net/interfaces.h"
#include "net/ip_port.h"
#include "provisioning/dialplan_catalogue.h"
#include "provisioning/internal/account_lists.h"
#include "provisioning/internal/value_tags.h"
#include "provisioning/template_engine.h"
#include "provisioning/web_languages.h"
#include "server/service_ports.h"
#include "server/timezone.h"
#include "sip/message/sip_message.h"
#include "sip/registrar/control/accounts.h"
#include "apps/features/button_profiles.h"
#include "sip/transport/sip_ports.h"
#include "web/server/dictionary.h"

namespace vantrel {

namespace {

// ---- shared lookups ---------------------------------------------------------

str request_value(pnp_tag_call const& c, char const* name) {
  auto it = c.request.find(str(name));
  return it == c.request.end() ? str() : it->second;
}

str phone_address(pnp_tag_call const& c) { return request_value(c, "ip"); }

int domain_of(pnp_tag_call const& c) { return get_user_domain(c.account); }

str domain_column(pnp_tag_call const& c, char const* column) {
  return tables::domains.get(domain_of(c), str(column));
}

str extension(pnp_tag_call const& c, char const* column) {
  return get_extension_value(c.account, str(column));
}

// The first interface address that is not a loop-back one, else 127.0.0.1.
str interface_fallback_address() {
  for (auto const& [name, address] : get_system_ip_addresses()) {
    if (address.empty() || address.leftstr(4) == "127.") continue;
    return address;
  }
  return str("127.0.0.1");
}

// The SIP listening address toward the phone; srv_run_mutex is taken
// after ctrl_run_mutex, as the lock order has it.
ip_port sip_address(pnp_tag_call const& c, int transport) {
  mutex_guard guard(srv_run_mutex, "sip_address", __LINE__);
  return sip_identity(str(), transport_type(transport), phone_address(c));
}

str sip_port(pnp_tag_call const& c, int transport) {
  return str(sip_address(c, transport).port, 0);
}

// The 17 types a template writes as "button N".
constexpr std::string_view phone_button_types[] = {
    "shared", "extension", "long", "flag", "park", "record", "dnd", "login", "intercom",
    "speed", "redirect", "blf", "blf1", "blf2", "queue", "mwi", "cell"};

bool is_busy_lamp(str const& type) { return type == "blf" || type == "blf1" || type == "blf2"; }

str button_column(int button, char const* column) {
  return tables::buttons.get(button, str(column));
}

int button_of(pnp_tag_call const& c) { return find_pnp_button(c.account, c.request, c.arg(1)); }

// The first TEXT of the KEY=TEXT words from argument `from` on whose key
// (decoded when `decode_key`) equals `value`, decoded; `fallback` when none
// matches. The first empty argument ends the words.
bool match_pair(pnp_tag_call const& c, int from, str const& value, bool decode_key, str& out) {
  for (int i = from;; i++) {
    str const word = c.arg(i);
    if (word.empty()) return false;
    int const eq = word.find(str("="));
    str const key = eq < 0 ? word : word.leftstr(eq);
    str text = eq < 0 ? str() : word.midstr(eq + 1);
    int const next = text.find(str("="));
    if (next >= 0) text = text.leftstr(next);
    if ((decode_key ? decode_query_lines(key) : key) == value) {
      out = decode_query_lines(text);
      return true;
    }
  }
}

// ---- the tags ---------------------------------------------------------------

str tag_mac(pnp_tag_call const& c) {
  str const mac = request_value(c, "mac");
  return mac.empty() ? str("000000000000") : mac;
}

str tag_mac_hash(pnp_tag_call const& c) {
  str const mac = request_value(c, "mac").to_upper();
  if (mac.empty()) return str();
  return tables::macs.get(tables::macs.find(str("adr"), mac), str("pass"));
}

str tag_attribute(pnp_tag_call const& c) {
  auto it = c.request.find(c.arg(1));
  return it == c.request.end() ? str() : it->second;
}

str tag_attribute_partial(pnp_tag_call const& c) {
  str const value = tag_attribute(c);
  int const cut = std::max(0, c.arg(2).to_int());
  return cut >= value.length() ? str() : value.leftstr(value.length() - cut);
}

str tag_attribute_match(pnp_tag_call const& c) {
  auto it = c.request.find(c.arg(1));
  return it == c.request.end() ? str() : regex_match(it->second, c.arg(2), 1);
}

str tag_ip_adr(pnp_tag_call const& c) { return pbx_address(domain_of(c), phone_address(c)); }

str tag_sip_udp_port(pnp_tag_call const& c) { return sip_port(c, transport_type::udp); }
str tag_sip_tcp_port(pnp_tag_call const& c) { return sip_port(c, transport_type::tcp); }
str tag_sip_tls_port(pnp_tag_call const& c) { return sip_port(c, transport_type::tls); }

str tag_sip_port(pnp_tag_call const& c) {
  str const t = c.arg(1).to_lower();  // "TLS" as well
  return sip_port(c, t == "tls"   ? transport_type::tls
                     : t == "tcp" ? transport_type::tcp
                                  : transport_type::udp);
}

str web_url(pnp_tag_call const& c, int tls) {
  str path = c.arg(1);
  if (path.empty()) path = "prov";
  if (path == "/") path = str();
  return str_format("%S://%s:%s/%s", str::arg_cstr(tls ? "https" : "http"),
                    str::arg_str(tag_ip_adr(c)),
                    str::arg_str(get_http_port(tls, phone_address(c))), str::arg_str(path));
}

str tag_http_url(pnp_tag_call const& c) { return web_url(c, 0); }
str tag_https_url(pnp_tag_call const& c) { return web_url(c, 1); }

str tag_http_resource(pnp_tag_call const& c) {
  str const value = tables::pnp_parms.get(tables::pnp_parms.find(str("name"), c.arg(1)), str("value"));
  if (value.empty()) return str();
  str const lower = value.to_lower();
  if (lower.leftstr(7) == "http://" || lower.leftstr(8) == "https://") return value;
  str path = c.arg(2);
  if (path.empty()) path = "prov";
  str const host = tag_ip_adr(c);
  str const port = get_http_port(0, phone_address(c));
  if (port == "80")
    return str_format("http://%s/%s/%s", str::arg_str(host), str::arg_str(path),
                      str::arg_str(value));
  return str_format("http://%s:%s/%s/%s", str::arg_str(host), str::arg_str(port),
                    str::arg_str(path), str::arg_str(value));
}

str tag_ldap_port(pnp_tag_call const& c) { return get_ldap_port(phone_address(c)); }

str tag_account(pnp_tag_call const& c) { return get_user_name(c.account); }
str tag_id(pnp_tag_call const& c) { return str(c.account, 0); }
str tag_domain(pnp_tag_call const& c) { return get_domain_name(domain_of(c)); }
str tag_display_name(pnp_tag_call const& c) { return get_display_name(c.account); }
str tag_password(pnp_tag_call const& c) { return extension(c, "password"); }
str tag_web_pass(pnp_tag_call const& c) { return extension(c, "web_pass"); }
str tag_pin(pnp_tag_call const& c) { return extension(c, "mb_pin"); }
str tag_lines(pnp_tag_call const& c) { return extension(c, "lines"); }

str tag_webhash(pnp_tag_call const& c) {
  return md5_hex(get_user_name(c.account) + ":" + extension(c, "web_pass"));
}

str tag_parameter1(pnp_tag_call const& c) { return tables::users.get(c.account, str("param1")); }
str tag_parameter2(pnp_tag_call const& c) { return tables::users.get(c.account, str("param2")); }
str tag_parameter3(pnp_tag_call const& c) { return tables::users.get(c.account, str("param3")); }

str tag_mwicallback(pnp_tag_call const& c) {
  return domain_column(c, "mb_prefix") + get_user_name(c.account);
}

str tag_admin_user(pnp_tag_call const& c) { return domain_column(c, "prov_user"); }
str tag_admin_pass(pnp_tag_call const& c) { return domain_column(c, "prov_pass"); }
str tag_admin_pin(pnp_tag_call const& c) { return domain_column(c, "prov_pin"); }
str tag_language(pnp_tag_call const& c) { return account_web_language(c.account); }

str tag_lng(pnp_tag_call const& c) {
  str const reference = c.arg(1);
  int const hash = reference.find(str("#"));
  str const page = hash < 0 ? reference : reference.leftstr(hash);
  str const item = hash < 0 ? str() : reference.midstr(hash + 1);
  return translate(page, item, account_web_language(c.account));
}

str tag_starcode(pnp_tag_call const& c) {
  str const column = c.arg(1);
  return column.empty() ? str() : tables::domains.get(domain_of(c), column);
}

str tag_dialplan(pnp_tag_call const& c) {
  int const domain = domain_of(c);
  if (domain <= 0) return str();
  str const plan = tables::domains.get(domain, str("dp"));
  return plan.empty() ? str() : get_dialplan(plan, c.arg(1));
}

str watched(pnp_tag_call const& c, char const* column) {
  int const n = c.arg(1).to_int();
  if (n < 1) return str();
  str const word = extension(c, column).word(n - 1, ' ');
  if (word.empty()) return str();
  return str("sip:") + word + "@" + get_domain_name(domain_of(c));
}

str tag_buddy(pnp_tag_call const& c) { return watched(c, "buddies"); }
str tag_presence(pnp_tag_call const& c) { return watched(c, "presence"); }

str tag_outbound_proxy(pnp_tag_call const& c) {
  if (ctrl_read_registry(setting::provision_domain_name) == "true")
    return str("sip:") + get_domain_name(domain_of(c));
  int transport = transport_type::udp;
  int const row = tables::pnp_parms.find(str("name"), c.arg(1));
  if (row != 0) {
    str const wanted = tables::pnp_parms.get(row, str("value")).to_lower();
    if (wanted == "tls") transport = transport_type::tls;
    if (wanted == "tcp") transport = transport_type::tcp;
  } else if (!ctrl_read_registry(setting::ip_sip_tls_port).empty()) {
    transport = transport_type::tls;
  } else if (!ctrl_read_registry(setting::ip_sip_tcp_port).empty()) {
    transport = transport_type::tcp;
  }
  str const address = get_ip_representation(ip_port_to_str(sip_address(c, transport)));
  char const* format = transport == transport_type::tls   ? "sip:%s;transport=tls"
                       : transport == transport_type::tcp ? "sip:%s;transport=tcp"
                                                          : "sip:%s";
  return str_format(format, str::arg_str(address));
}

str tag_enum(pnp_tag_call const& c) {
  str const table = c.arg(1).to_lower();
  str const column = c.arg(2).to_lower();
  str value;
  if (table == "extension") {
    if (column == "lang_web") value = account_web_language(c.account);
    else if (column == "lang_audio") value = account_audio_language(c.account, domain_of(c));
    else value = get_extension_value(c.account, column);
  } else if (table == "domain") {
    int const domain = domain_of(c);
    if (column == "lang_web") value = domain_web_language(domain);
    else if (column == "lang_audio") value = domain_audio_language(domain);
    else if (column == "lang_tones") value = domain_tones_language(domain);
    else value = tables::domains.get(domain, column);
  } else {
    return str();
  }
  str out;
  return match_pair(c, 4, value, true, out) ? out : c.arg(3);
}

str multicast(pnp_tag_call const& c, int kind) {
  str const n = c.arg(1);
  return multicast_group_value(c.account, n.to_int(), kind);
}

str tag_multicast_adr(pnp_tag_call const& c) { return multicast(c, 0); }
str tag_multicast_port(pnp_tag_call const& c) { return multicast(c, 1); }
str tag_multicast_adrport(pnp_tag_call const& c) { return multicast(c, 2); }
str tag_multicast_size(pnp_tag_call const& c) { return multicast(c, 3); }
str tag_multicast_name(pnp_tag_call const& c) { return multicast(c, 4); }

str tag_button(pnp_tag_call const& c) {
  int const button = button_of(c);
  str const type = button_column(button, "type");
  if (type.empty() || type == "none") return str();
  if (type == "private") return str("line");
  for (std::string_view t : phone_button_types) {
    if (type.view() == t) return str("button ") + c.arg(1);
  }
  str const parameter = button_column(button, "parameter");
  if (parameter.empty()) return type;
  return str_format("%s %s", str::arg_str(type), str::arg_str(parameter));
}

str tag_blf(pnp_tag_call const& c) {
  int const button = button_of(c);
  return is_busy_lamp(button_column(button, "type")) ? button_column(button, "parameter") : str();
}

str tag_blf_label(pnp_tag_call const& c) {
  int const button = button_of(c);
  if (!is_busy_lamp(button_column(button, "type"))) return str();
  str const label = button_column(button, "label");
  if (!label.empty()) return label;
  int const watched_account = button_column(button, "user").to_int();
  if (tables::users.has_row(watched_account)) {
    str const name = get_display_name(watched_account);
    if (!name.empty()) return name;
  }
  return button_column(button, "parameter");
}

str tag_blf_type(pnp_tag_call const& c) {
  int const button = button_of(c);
  if (!is_busy_lamp(button_column(button, "type"))) return str();
  return is_extension(button_column(button, "user").to_int()) ? c.arg(3) : c.arg(2);
}

str tag_enum_button(pnp_tag_call const& c) {
  int const button = button_of(c);
  str out = decode_query_lines(c.arg(2));
  if (button != 0) (void)match_pair(c, 3, button_column(button, "type"), false, out);
  return out;
}

str tag_tz(pnp_tag_call const& c) {
  str const zone = c.items.empty() ? str() : get_user_timezone(c.account);
  str const arguments = c.content.words_from(1, ' ').trim(str(" \t\r\n"));
  str const phone = phone_address(c);
  return get_parameter(zone, arguments, phone.empty() ? str() : ip_adr_to_str(phone, 0));
}

// Settings that a template never prints: a domain's own template would
// otherwise hand the system's secrets to any phone.
bool is_secret_setting(int index) {
  return index == setting::pw_pass || index == setting::email_pass ||
         index == setting::provpass || index == setting::random;
}

str tag_global(pnp_tag_call const& c) {
  int const index = setting_index(c.arg(1).to_lower());
  if (index < 0 || index >= setting_count || is_secret_setting(index)) return str();
  return ctrl_read_registry(index);
}

str tag_certificate(pnp_tag_call const& c) {
  str const domain = get_domain_name(domain_of(c));
  certificate const own = has_certificate(str("domain"), domain)
                              ? get_certificate(str("domain"), domain)
                              : get_certificate(str("domain"), str());
  if (own.empty()) return str();
  str_list const names = get_certificate_names(own.get_chain_issuer(), str());
  if (names.empty() || !has_certificate(str("server"), names.front())) return str();
  str_list const chain = get_certificate(str("server"), names.front()).get_cert();
  return chain.empty() ? str() : base64_encode(chain.front(), 2147483647);
}

int entry_of(pnp_tag_call const& c) { return c.entry ? c.entry : c.account; }

str entry_column(pnp_tag_call const& c, char const* column) {
  return tables::adrbook.get(entry_of(c), str(column));
}

str tag_adrbook_first_name(pnp_tag_call const& c) { return entry_column(c, "first"); }
str tag_adrbook_last_name(pnp_tag_call const& c) { return entry_column(c, "name"); }
str tag_adrbook_number(pnp_tag_call const& c) { return entry_column(c, "number"); }

str tag_adrbook_name(pnp_tag_call const& c) {
  str const first = entry_column(c, "first");
  str const last = entry_column(c, "name");
  if (first.empty() || last.empty()) return first + last;
  return first + " " + last;
}

str tag_adrbook_speed(pnp_tag_call const& c) { return entry_column(c, "speed").midstr(1); }

// ---- the table of tags ------------------------------------------------------

struct value_tag {
  std::string_view keyword;
  bool needs_account;
  bool escaped;
  bool secret;
  str (*value)(pnp_tag_call const& c);
};

// Sorted by keyword (checked below) for the binary search.
constexpr value_tag value_tags[] = {
    {"account", true, true, false, tag_account},
    {"admin-pass", true, true, true, tag_admin_pass},
    {"admin-pin", true, true, true, tag_admin_pin},
    {"admin-user", true, true, false, tag_admin_user},
    {"adrbook-first-name", false, true, false, tag_adrbook_first_name},
    {"adrbook-last-name", false, true, false, tag_adrbook_last_name},
    {"adrbook-name", false, true, false, tag_adrbook_name},
    {"adrbook-number", false, true, false, tag_adrbook_number},
    {"adrbook-speed", false, true, false, tag_adrbook_speed},
    {"attribute", false, false, false, tag_attribute},
    {"attribute-match", false, false, false, tag_attribute_match},
    {"attribute-partial", false, false, false, tag_attribute_partial},
    {"blf", true, false, false, tag_blf},
    {"blf-label", true, false, false, tag_blf_label},
    {"blf-type", true, false, false, tag_blf_type},
    {"buddy", true, false, false, tag_buddy},
    {"button", true, false, false, tag_button},
    {"certificate", false, false, false, tag_certificate},
    {"dialplan", true, true, false, tag_dialplan},
    {"display-name", true, true, false, tag_display_name},
    {"domain", true, true, false, tag_domain},
    {"enum", true, true, false, tag_enum},
    {"enum_button", true, false, false, tag_enum_button},
    {"global", false, true, false, tag_global},
    {"http-resource", false, true, false, tag_http_resource},
    {"http-url", false, true, false, tag_http_url},
    {"https-url", false, true, false, tag_https_url},
    {"id", true, true, false, tag_id},
    {"ip-adr", false, true, false, tag_ip_adr},
    {"language", true, true, false, tag_language},
    {"ldap-port", false, true, false, tag_ldap_port},
    {"lines", true, true, false, tag_lines},
    {"lng", true, true, false, tag_lng},
    {"mac", false, false, false, tag_mac},
    {"mac-hash", false, false, true, tag_mac_hash},
    {"multicast-adr", true, false, false, tag_multicast_adr},
    {"multicast-adrport", true, false, false, tag_multicast_adrport},
    {"multicast-name", true, false, false, tag_multicast_name},
    {"multicast-port", true, false, false, tag_multicast_port},
    {"multicast-size", true, false, false, tag_multicast_size},
    {"mwicallback", true, true, false, tag_mwicallback},
    {"outbound-proxy", true, true, false, tag_outbound_proxy},
    {"parameter1", true, true, false, tag_parameter1},
    {"parameter2", true, true, false, tag_parameter2},
    {"parameter3", true, true, false, tag_parameter3},
    {"password", true, true, true, tag_password},
    {"pin", true, true, true, tag_pin},
    {"presence", true, false, false, tag_presence},
    {"sip-pass", true, true, true, tag_password},
    {"sip-port", false, true, false, tag_sip_port},
    {"sip-tcp-port", false, true, false, tag_sip_tcp_port},
    {"sip-tls-port", false, true, false, tag_sip_tls_port},
    {"sip-udp-port", false, true, false, tag_sip_udp_port},
    {"starcode", true, false, false, tag_starcode},
    {"tz", false, false, false, tag_tz},
    {"web-pass", true, true, true, tag_web_pass},
    {"webhash", true, true, true, tag_webhash},
};

constexpr bool sorted_tags() {
  for (size_t i = 1; i < std::size(value_tags); i++) {
    if (!(value_tags[i - 1].keyword < value_tags[i].keyword)) return false;
  }
  return true;
}
static_assert(sorted_tags(), "value_tags must be sorted by keyword");

}  // namespace

int find_pnp_button(int account, std::map<str, str> const& request, str const& number) {
  auto model = request.find(str("model"));
  int const profile =
      find_button_profile(account, model == request.end() ? str() : model->second);
  if (profile <= 0) return 0;
  return tables::buttons.find2(str("number"), number, str("profile"), str(profile, 0));
}

pnp_tag_outcome evaluate_value_tag(pnp_tag_call const& call, str& out, bool& secret) {
  std::string_view const keyword = call.keyword;
  auto it = std::lower_bound(std::begin(value_tags), std::end(value_tags), keyword,
                             [](value_tag const& t, std::string_view k) { return t.keyword < k; });
  if (it == std::end(value_tags) || it->keyword != keyword) return pnp_tag_outcome::unknown;
  if (it->needs_account && call.account == 0) return pnp_tag_outcome::unknown;
  str const value = it->value(call);
  out = it->escaped ? escape_pnp_value(value, call.encoding) : value;
  secret = it->secret;
  return pnp_tag_outcome::written;
}

str pbx_address(int domain, str const& phone) {
  if (ctrl_read_registry(setting::provision_domain_name) == "true") {
    if (domain > 0 && tables::domains.has_row(domain)) return get_domain_name(domain);
    str const host = ctrl_read_registry(setting::provredirect).words_from(1, ':').trim_left('/');
    if (!host.empty()) return host;
  }
  str const local = phone.empty() ? str() : get_ip_adr(phone);
  return get_ip_representation(local.empty() ? interface_fallback_address()
                                             : ip_adr_to_str(local, 1));
}

str multicast_group_value(int account, int n, int kind) {
  if (n < 0) return str();
  str const domain = str(get_user_domain(account), 0);
  int skip = n;
  for (int group : domain_accounts_of_type(str("domain"), domain, str("type"), str("hoots"))) {
    int const row = tables::users.get(group, str("id")).to_int();
    if (tables::hoots.get(row, str("mode")) != "multicast") continue;
    if (skip-- > 0) continue;
    str const allowed = tables::hoots.get(row, str("ext"));
    if (!allowed.empty() && !account_matches_list(account, allowed, false)) return str();
    str const address = tables::hoots.get(row, str("ip"));
    int const colon = address.find(str(":"));
    switch (kind) {
      case 0:
        return colon < 0 ? address : address.leftstr(colon);
      case 1:
        return colon < 0 ? str() : address.midstr(colon + 1);
      case 2:
        return address;
      case 3:
        return ctrl_read_registry(setting::packet_size);
      case 4:
        return tables::hoots.get(row, str("display"));
      default:
        return str();
    }
  }
  return str();
}

}  // namespace vantrel
