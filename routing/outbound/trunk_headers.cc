#include "routing/outbound/trunk_headers.h"

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/caller_identity.h"
#include "routing/outbound/internal/log_line.h"
#include "routing/outbound/neighbours.h"
#include "routing/outbound/number_forms.h"
#include "server/hooks.h"
#include "sip/message/from_to_spec.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

// The identity RFC 3323 §4.1.1.3 recommends for a withheld From.
char const* const anonymous_identity = "\"Anonymous\" <sip:anonymous@anonymous.invalid>";

str name_addr(str const& display, str const& uri) {
  return str_format("\"%s\" <%s>", str::arg_str(display), str::arg_str(uri));
}

int variable(header_variables const& variables, str const& name, str& value) {
  auto const it = variables.find(name);
  if (it == variables.end()) {
    value.clear();
    return 0;
  }
  value = it->second;
  return 1;
}

str with_sip_scheme(sip_uri uri) {
  if (uri.get_scheme().empty()) uri.set_scheme("sip");
  return uri.serialize();
}

}  // namespace

str escape_quoted(str const& text) {
  str out;
  for (int i = 0; i < text.length(); ++i) {
    int const c = text[i];
    if (c == '"' || c == '\\') out += '\\';
    out += static_cast<char>(c);
  }
  return out;
}

str expand_header_conditionals(header_variables const& variables, str const& text,
                               int /*uri_mode*/) {
  str out;
  int skip = 0;
  int quoted = 0;
  int const n = text.length();
  for (int i = 0; i < n; ++i) {
    int const c = text[i];
    if (c == '"') {
      if (skip == 0) out += '"';
      quoted = !quoted;
      continue;
    }
    if (c != '{') {
      if (skip == 0) out += static_cast<char>(c);
      continue;
    }
    int close = i + 1;
    while (close < n && text[close] != '}') ++close;
    if (close >= n) continue;  // no closing brace: the brace is dropped
    str const token = text.midstr(i + 1, close - i - 1).trim(str(" \t\r\n"));
    i = close;
    str const word = token.word(0, ' ');
    if (word == "if" || word == "fi" || word == "ifn" || word == "fin") {
      str value;
      if (!variable(variables, token.word(1, ' '), value)) {
        log_line(
            log_trunk, 6,
            str_format("Trunk header replacement variable not found in %s", str::arg_str(token)));
      }
      int const differs = value != token.word(2, ' ');
      if (word == "if") skip += differs;
      if (word == "fi") skip -= differs;
      if (word == "ifn") skip += !differs;
      if (word == "fin") skip -= !differs;
      continue;
    }
    str value;
    if (variable(variables, word, value) && skip == 0) out += quoted ? escape_quoted(value) : value;
  }
  return out;
}

str generate_trunk_header(int trunk, header_variables const& variables, str const& default_template,
                          str const& column) {
  str text = tables::trunks.get(trunk, column);
  if (text.empty()) text = default_template;
  if (text.empty()) return str();
  outbound_log(
      log_trunk, 9, tables::trunks.get(trunk, "domain").to_int(),
      str_format("Generating %s header using %s", str::arg_str(column), str::arg_str(text)));
  from_to_spec value(expand_header_conditionals(variables, text, 0));
  sip_uri address = value.addr_spec();
  if (address.get_scheme().empty()) {
    address.set_scheme("sip");
    value.set_addr_spec(address);
  }
  return value.format();
}

void add_address_variables(str const& prefix, str const& address, header_variables& v, int /*call*/,
                           int trunk, int /*account*/, int domain, int emergency, int clip) {
  from_to_spec const value(address);
  sip_uri const& u = value.addr_spec();
  auto name = [&prefix](char const* suffix) { return prefix + suffix; };
  str const display = value.display_name();
  str const scheme = u.get_scheme().empty() ? str("sip") : u.get_scheme();
  str const user = format_number_for_trunk(trunk, u.get_user());
  v[name("-display")] = display;
  v[name("-scheme")] = scheme;
  v[name("-user-raw")] = u.get_user();
  v[name("-user")] = user;
  v[name("-host")] = u.get_host();
  v[name("-hostport")] = u.get_hostport();
  v[name("-uri-raw")] = u.serialize();
  int owner = 0, owner_domain = 0;
  call_hook(outbound_admin_hook, &outbound_admin_hooks::find_account_by_uri, u, owner,
            owner_domain);
  str ani_raw;
  if (owner != 0 && owner_domain == domain) {
    ani_raw = get_trunk_ani(owner,
                        trunk, emergency, str());
  }
  if (ani_raw.empty()) ani_raw = user;
  str const ani = format_number_for_trunk(trunk, ani_raw);
  v[name("-ani-raw")] = ani_raw;
  v[name("-ani")] = ani;
  v[name("-port")] = str();
  sip_uri built(scheme, ani, u.get_host(), str());
  built.set_parameter("user", "phone");
  v[name("-uri")] = built.serialize();
  v[name("-noclip")] = name_addr(display, v[name("-uri")]);
  v[prefix] = clip ? str(anonymous_identity) : v[name("-noclip")];
}

void make_trunk_headers(int trunk, int domain, int account, int call, str const& replacement_uri,
                        int clip, trunk_headers& out) {
  auto const trunk_column = [trunk](char const* column) {
    return tables::trunks.get(trunk, column);
  };
  header_variables v;
  str const call_from = tables::cobjs.get(call, "from");
  str const call_to = tables::cobjs.get(call, "to");
  int const emergency = tables::cobjs.get(call, "priority") == "911";
  int const primary = tables::cobjs.get(call, "leg").to_int();
  from_to_spec const from(call_from);

  v["open"] = "{";
  v["close"] = "}";
  v["replacement"] = replacement_uri;
  sip_uri request(replacement_uri);
  v["global-uri-number"] =
      call_hook(provisioning_hook, &provisioning_hooks::global_number_of_domain,
                domain, request.get_user());
  v["local-uri-number"] = format_number_for_trunk(trunk, v["global-uri-number"]);
  request.set_user(v["local-uri-number"]);
  v["request-uri"] = request.serialize();
  v["domain"] =
      get_domain_name(domain);
  v["domain-display"] = tables::domains.get(domain, "display");
  int const has_account = tables::users.has_row(account);
  v["ext-user"] = has_account ? get_user_name(account)
                              : from.addr_spec().get_user();
  v["ext-uri"] = has_account ? get_user_uri(account, 0)
                             : from.addr_spec().serialize();
  v["ext-ani-raw"] =
      has_account ? get_trunk_ani(account, trunk, emergency, str())
                  : trunk_column("remote_party");
  v["ext-ani"] = format_number_for_trunk(trunk, v["ext-ani-raw"]);
  v["ext-display"] = has_account ? get_display_name(account)
                                 : from.display_name();
  v["ext"] = name_addr(v["ext-display"], v["ext-uri"]);
  str const registrar = trunk_column("reg_registrar");
  str const reg_user = trunk_column("reg_user");
  str const reg_display = trunk_column("reg_display");
  v["trunk-account"] = trunk_column("reg_account");
  v["trunk-password"] = trunk_column("reg_pass");
  v["trunk-display"] = reg_display;
  v["trunk-user"] = reg_user;
  v["trunk-uuid"] = trunk_column("uuid");
  v["trunk-registrar"] = registrar;
  v["trunk-host"] = host_of_hostport(registrar);
  v["trunk-port"] = port_of_hostport(registrar);
  v["trunk-outbound-proxy"] = trunk_column("outbound_proxy");
  v["trunk-ani"] = trunk_column("remote_party");
  str const trunk_uri = reg_user.empty()
                            ? registrar
                            : str_format("%s@%s", str::arg_str(reg_user), str::arg_str(registrar));
  v["trunk-uri"] = trunk_uri;
  v["trunk"] = trunk_uri.empty()     ? str()
               : reg_display.empty() ? str_format("<%s>", str::arg_str(trunk_uri))
                                     : name_addr(reg_display, trunk_uri);
  v["icid-value"] = trunk_column("icid");
  v["ip-address"] = "{x-pre-adr}";
  v["orig-ioi"] = v["domain"];
  v["from-trunk"] = tables::legs.get(primary, "trunk").empty() ? str_false : str_true;
  v["from-extension"] = tables::legs.get(primary, "ext").empty() ? str_false : str_true;
  v["clip"] = clip ? str_true : str_false;
  v["emergency"] = emergency ? str_true : str_false;
  v["in-reply-to"] = tables::legs.get(primary, "cid");
  add_address_variables("from", call_from, v, call, trunk, account, domain, emergency, clip);
  add_address_variables("to", call_to, v, call, trunk, account, domain, emergency, 0);

  out.from = generate_trunk_header(trunk, v, "\"{from-display}\" <{from-uri}>", "hf");
  out.to = generate_trunk_header(trunk, v, "\"{to-display}\" <{to-uri}>", "ht");
  out.pai = generate_trunk_header(trunk, v, str(), "hpai");
  out.ppi = generate_trunk_header(trunk, v, str(), "hppi");
  out.rpi = generate_trunk_header(trunk, v, str(), "hrpi");
  out.privacy = expand_header_conditionals(v, trunk_column("hpr"), 0);
  out.pcv = expand_header_conditionals(v, trunk_column("hcv"), 0);
  str const user_defined = trunk_column("user_defined_hdr");
  if (!user_defined.empty()) out.user_headers = expand_header_conditionals(v, user_defined, 0);
  str const diversion = trunk_column("hd");
  if (diversion == "{rfc}") {
    out.diversion = tables::cobjs.get(call, "diversion");
  } else if (!diversion.empty()) {
    out.diversion = generate_trunk_header(trunk, v, str(), "hd");
  }
  str const request_template = trunk_column("hru");
  out.request_uri =
      request_template.empty()
          ? from_to_spec(call_to).addr_spec().serialize()
          : with_sip_scheme(sip_uri(expand_header_conditionals(v, request_template, 1)));
  str const proxy = trunk_column("outbound_proxy");
  if (!proxy.empty()) out.outbound_proxy = with_sip_scheme(sip_uri(proxy));
}

}  // namespace vantrel
