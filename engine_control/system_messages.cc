// Reset, ReplicateDomains and LyncUpdate: writers and decoders.

#include "engine_control/system_messages.h"

#include "config/schema.h"
#include "config/table.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "foundation/address.h"
#include "foundation/log.h"
#include "foundation/format.h"
#include "foundation/xml.h"

namespace vantrel {

namespace {

bool all_zero(str const& bytes) {
  for (int i = 0; i < bytes.length(); ++i)
    if (bytes[i] != 0) return false;
  return true;
}

}  // namespace

void post_reset() { post_soap_request(soap_writer("Reset").finish()); }

str replicate_domains_body() {
  soap_writer w("ReplicateDomains");
  table& domains = tables::domains;
  table& aliases = tables::domain_alias;
  for (int id = domains.first_id(); id != 0; id = domains.next_id(id)) {
    w.begin("Domain").number("ID", id);
    str const key(id, 0);
    for (int a = aliases.first_id(); a != 0; a = aliases.next_id(a))
      if (aliases.get(a, "domain") == key) w.text("Alias", aliases.get(a, "name"));
    w.end("Domain");
  }
  return w.finish();
}

void post_replicate_domains() { post_soap_request(replicate_domains_body()); }

void post_lync_update(int domain, str const& display_name, str const& user_name,
                      str const& auth_name, str const& password, str const& address,
                      str const& instance, int calls) {
  if (log_enabled(log_lync, 7))
    log_line(log_lync, 7, str_format("Update presence for %s", str::arg_str(user_name)));
  post_soap_request(soap_writer("LyncUpdate")
                        .number("Domain", domain)
                        .text("DisplayName", display_name)
                        .text("Username", user_name)
                        .text("AuthName", auth_name)
                        .text("Password", password)
                        .text("Address", address)
                        .text("Uuid", instance)
                        .number("Calls", calls)
                        .finish());
}

str uuid_hex_group(str& bytes, int mask, int bits) {
  static char const digits[] = "0123456789abcdef";
  int const value = (((bytes[0] << 8) | bytes[1]) & mask) | bits;
  bytes = bytes.midstr(2);
  str out;
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xf];
  return out;
}

str format_uuid(str const& input) {
  if (input.length() < 16) return str();
  struct group {
    int mask;
    int bits;
    bool dash;
  } const groups[8] = {{0xFFFF, 0, false},      {0xFFFF, 0, true},  {0xFFFF, 0, true},
                       {0x0FFF, 0x4000, true},  {0x3FFF, 0x8000, true}, {0xFFFF, 0, false},
                       {0xFFFF, 0, false},      {0xFFFF, 0, false}};
  str bytes = input.leftstr(16);
  str out;
  for (group const& g : groups) {
    out += uuid_hex_group(bytes, g.mask, g.bits);
    if (g.dash) out += '-';
  }
  return out;
}

lync_update_input read_lync_update(str const& content) {
  soap_fields const f(content);
  lync_update_input in;
  in.domain = f.integer("Domain", 0);
  in.display_name = f.text("DisplayName");
  in.user_name = f.text("Username");
  in.auth_name = f.text("AuthName");
  in.password = f.text("Password");
  in.address = f.text("Address");
  in.instance = f.text("Uuid");
  in.calls = f.integer("Calls", 0);
  return in;
}

domain_address_table read_replicate_domains(str const& content) {
  domain_address_table domain_table;
  str rest = content;
  while (!rest.empty()) {
    xml_tree const element(xml_cut_element(rest), true);
    if (soap_local_name(element.get_name()) != "Domain") continue;
    int id = 0;
    std::set<str> addresses;
    str children = element.get_value();
    while (!children.empty()) {
      xml_tree const child(xml_cut_element(children), true);
      str const name = soap_local_name(child.get_name());
      if (name == "ID") {
        id = xml_unescape(child.get_value()).to_int();
      } else if (name == "Alias") {
        // Host names give no bytes and are dropped; so are 0.0.0.0 and ::.
        str const bytes = parse_ip_adr(xml_unescape(child.get_value()).trim(" \t\r\n"));
        if (!bytes.empty() && !all_zero(bytes)) addresses.insert(bytes);
      }
    }
    if (id != 0) domain_table[id] = addresses;
  }
  return domain_table;
}

}  // namespace vantrel
