// The trunk form, the settings writer, trunks from XML fragments, deletion.
#include "admin/trunks/trunk_writers.h"

#include "admin/directory/account_directory.h"
#include "admin/internal/rows.h"
#include "config/schema.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/xml.h"
#include "routing/outbound/co_lines.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

str const name_trim_set(" \t\r\n");

// The map's text of a name; empty when the map lacks it.
str text_of(std::map<str, str> const& m, str const& name) {
  auto const it = m.find(name);
  return it == m.end() ? str() : it->second;
}

// The columns of the trunk form in the order it sets them: field name
// (nullptr: the column's own) and the default of a missing field.
struct form_column {
  char const* column;
  char const* field;
  char const* default_text;
};
form_column const form_columns[] = {
    {"dir", nullptr, ""},
    {"dis", nullptr, ""},
    {"global", "reg_global", ""},
    {"reg_display", nullptr, ""},
    {"reg_account", nullptr, ""},
    {"reg_registrar", nullptr, ""},
    {"wrtc_dest_name", nullptr, ""},
    {"wrtc_dest_number", nullptr, ""},
    {"reg_keep", nullptr, ""},
    {"reg_user", nullptr, ""},
    {"icid", nullptr, ""},
    {"require", nullptr, ""},
    {"outbound_proxy", nullptr, ""},
    {"remote_party", nullptr, ""},
    {"dial_extension", nullptr, ""},
    {"trusted", nullptr, ""},
    {"redirect", nullptr, ""},
    {"rfcrtp", nullptr, ""},
    {"rtcpxr", nullptr, ""},
    {"analog", nullptr, ""},
    {"rtp_begin", nullptr, ""},
    {"rtp_end", nullptr, ""},
    {"prack", nullptr, ""},
    {"send_email", nullptr, ""},
    {"use_uuid", nullptr, ""},
    {"use_epid", nullptr, ""},
    {"ring180", nullptr, ""},
    {"failover", nullptr, ""},
    {"hru", nullptr, "{request-uri}"},
    {"hf", nullptr, "{trunk}"},
    {"ht", nullptr, "{request-uri}"},
    {"hpai", nullptr, ""},
    {"hppi", nullptr, ""},
    {"hrpi", nullptr, ""},
    {"hpr", nullptr, ""},
    {"hcv", nullptr, ""},
    {"bcp", nullptr, ""},
    {"glob", nullptr, ""},
    {"request_timeout", nullptr, ""},
    {"codecs", nullptr, ""},
    {"codec_lock", nullptr, ""},
    {"dtmf_mode", nullptr, ""},
    {"expires", nullptr, ""},
    {"fraction", nullptr, ""},
    {"minimum", nullptr, ""},
    {"from_user", nullptr, ""},
    {"tel", nullptr, ""},
    {"dtmf", nullptr, ""},
    {"aadr", nullptr, ""},
    {"interoffice", nullptr, ""},
    {"dialplan", nullptr, ""},
    {"cid_update", nullptr, ""},
    {"ignore_18x_sdp", nullptr, ""},
    {"user_defined_hdr", nullptr, ""},
    {"hd", nullptr, ""},
    {"cobusy", nullptr, ""},
    {"codest", nullptr, ""},
};

// The columns of the settings writer; `first_word`: only the text up to the
// first blank is stored (addresses and user names).
struct writer_column {
  char const* column;
  bool first_word;
};
writer_column const writer_columns[] = {
    {"type", false},           {"reg_pass", false},         {"dir", false},
    {"dis", false},            {"global", false},           {"reg_display", false},
    {"reg_account", true},     {"reg_registrar", true},     {"wrtc_dest_name", true},
    {"wrtc_dest_number", true}, {"reg_keep", true},         {"reg_user", true},
    {"icid", true},            {"require", false},          {"outbound_proxy", true},
    {"remote_party", false},   {"dial_extension", false},   {"trusted", false},
    {"redirect", false},       {"rfcrtp", false},           {"rtcpxr", false},
    {"analog", false},         {"rtp_begin", false},        {"rtp_end", false},
    {"prack", false},          {"send_email", false},       {"use_uuid", false},
    {"ring180", false},        {"failover", false},         {"hru", false},
    {"hf", false},             {"ht", false},               {"hpai", false},
    {"hppi", false},           {"hrpi", false},             {"hpr", false},
    {"hcv", false},            {"bcp", false},              {"glob", false},
    {"request_timeout", false}, {"codecs", false},          {"codec_lock", false},
    {"dtmf_mode", false},      {"expires", false},          {"fraction", false},
    {"minimum", false},        {"from_user", false},        {"tel", false},
    {"dtmf", false},           {"aadr", false},             {"interoffice", false},
    {"dialplan", false},       {"cid_update", false},       {"ignore_18x_sdp", false},
    {"user_defined_hdr", false}, {"hd", false},             {"cobusy", false},
    {"codest", false},
};

bool valid_trunk_name(str const& name) {
  for (int i = 0; i < name.length(); i++) {
    if (!is_valid_name_char(name[i])) return false;
  }
  return !name.empty();
}

// The trunk a save writes: `id` 0 for a new one; `domain` the domain the
// name must be unique in (the trunk's own for an existing one).
struct save_target {
  int id = 0;
  str domain;
};

// The checks both writers share. False when nothing may be stored (the page
// variables and the log say why). `name_variable` receives a refused name;
// `log_taken` logs a name already taken.
bool check_save(session& s, str const& name, str const& trunk_text, char const* name_variable,
                bool log_taken, save_target& target) {
  s.variables.erase("dom_exists");
  s.variables.erase("dom_name");
  if (!valid_trunk_name(name)) {
    s.variables["dom_name"] = "true";
    s.variables[name_variable] = name;
    return false;
  }
  if (s.type != session::domain && !session::is_admin(s.type)) {
    log_line(log_trunk, 4,
             str_format("Could not save trunk %s: a %s session may not change trunks",
                        str::arg_str(name), str::arg_str(session_type_name(s))));
    return false;
  }
  target.domain = text_of(s.variables, "domain");
  if (!trunk_text.empty()) {
    target.id = trunk_text.to_int();
    if (target.id <= 0) return false;
    if (!tables::trunks.has_row(target.id)) {
      log_line(log_trunk, 4,
               str_format("Could not save trunk %s: there is no trunk %d", str::arg_str(name),
                          str::arg_int(target.id)));
      return false;
    }
    str const owner = tables::trunks.get(target.id, "domain");
    if (!session_admin_of_domain(s, owner.to_int())) {
      log_line(log_trunk, 4, "Could not save trunk because it affects another domain");
      return false;
    }
    target.domain = owner;
  }
  int const taken =
      admin_internal::lowest_row2(tables::trunks, "domain", target.domain, "name", name);
  if (taken != 0 && taken != target.id) {
    s.variables["dom_exists"] = "true";
    s.variables["name"] = name;
    if (log_taken) {
      log_line_domain(log_trunk, 7, target.domain.to_int(),
                      str_format("Trunk %s in domain %s already exists", str::arg_str(name),
                                 str::arg_str(get_domain_name(target.domain.to_int()))));
    }
    return false;
  }
  return true;
}

// A reg_pass element's content as eight asterisks, for log lines.
str masked_fragment(str const& xml) {
  str out;
  str rest = xml;
  while (!rest.empty()) {
    str const piece = xml_cut_element(rest);
    xml_tree const element(piece, true);
    str const name = element.get_name();
    if (soap_local_name(name).to_lower() == "reg_pass") {
      int const open = piece.find(str("<") + name);
      out += piece.leftstr(open < 0 ? 0 : open) +
             str_format("<%s>********</%s>", str::arg_str(name), str::arg_str(name));
    } else {
      out += piece;
    }
  }
  return out;
}

// A trunk made without a From rule gets the header rules every start gives
// such a trunk, at once: without them its calls would take the dialled
// address as their request URI, reaching the dialled domain instead of the
// trunk, until the next start.
void give_start_header_rules(int trunk) {
  table& t = tables::trunks;
  if (!t.get(trunk, "hf").empty()) return;
  static char const* const rules[][2] = {
      {"hru", "{request-uri}"}, {"hf", "{from}"}, {"ht", "{to}"}};
  for (auto const& rule : rules) {
    if (t.get(trunk, rule[0]).empty()) t.set(trunk, rule[0], rule[1]);
  }
}

}  // namespace

bool is_valid_name_char(int c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
         c == '+' || c == '-' || c == '.' || c == '_';
}

str random_hex16(unsigned mask, unsigned bits) {
  unsigned const value = ((static_cast<unsigned>(random_number()) & mask) | bits) & 0xFFFFu;
  static char const digits[] = "0123456789abcdef";
  str out;
  for (int shift = 12; shift >= 0; shift -= 4) out += digits[(value >> shift) & 0xF];
  return out;
}

str make_uuid_urn() {
  str const a = random_hex16(0xFFFF, 0);
  str const b = random_hex16(0xFFFF, 0);
  str const c = random_hex16(0xFFFF, 0);
  str const version = random_hex16(0x0FFF, 0x4000);
  str const variant = random_hex16(0x3FFF, 0x8000);
  str const d = random_hex16(0xFFFF, 0);
  str const e = random_hex16(0xFFFF, 0);
  str const f = random_hex16(0xFFFF, 0);
  return str("urn:uuid:") + a + b + "-" + c + "-" + version + "-" + variant + "-" + d + e + f;
}

void set_trunk_column_from_form(int trunk, str const& column, std::map<str, str> const& fields,
                                str const& field, str const& default_text) {
  auto const it = fields.find(field);
  if (it != fields.end()) {
    tables::trunks.set(trunk, column, it->second);
  } else if (!default_text.empty()) {
    tables::trunks.set(trunk, column, default_text);
  }
}

void save_trunk_form(session& s, std::map<str, str>& fields) {
  str const name = text_of(fields, "name").trim(name_trim_set);
  save_target target;
  if (!check_save(s, name, text_of(fields, "trunk"), "tname", true, target)) return;
  table& t = tables::trunks;
  int id = target.id;
  if (id == 0) {
    id = t.create_row(false);
    if (id == 0) return;
    log_line_domain(log_trunk, 7, target.domain.to_int(),
                    str_format("Adding new trunk %s (id=%d, type=%s) in domain %s",
                               str::arg_str(name), str::arg_int(id),
                               str::arg_str(text_of(fields, "type")),
                               str::arg_str(get_domain_name(target.domain.to_int()))));
    fields["trunk"] = decimal(id);
    t.set(id, "uuid", make_uuid_urn());
    t.set(id, "domain", target.domain);
  }
  t.set(id, "name", name);
  t.set(id, "type", text_of(fields, "type"));
  set_trunk_column_from_form(id, "reg_pass", fields, "reg_pass", str());
  for (form_column const& c : form_columns)
    set_trunk_column_from_form(id, c.column, fields, c.field ? c.field : c.column, c.default_text);
  if (target.id == 0) give_start_header_rules(id);
  t.write_row(id, true);
  s.variables.erase("name");
}

int write_trunk_settings(session& s, std::map<str, str>& columns) {
  str const name = text_of(columns, "name").trim(name_trim_set);
  save_target target;
  if (!check_save(s, name, text_of(columns, "trunk"), "name", false, target)) return 0;
  table& t = tables::trunks;
  int id = target.id;
  if (id == 0) {
    id = t.create_row(false);
    if (id == 0) return 0;
    columns["trunk"] = decimal(id);
    t.set(id, "uuid", make_uuid_urn());
    t.set(id, "domain", target.domain);
  }
  t.set(id, "name", name);
  for (writer_column const& c : writer_columns) {
    str const value = text_of(columns, c.column);
    t.set(id, c.column, c.first_word ? value.word(0, ' ') : value);
  }
  if (target.id == 0) give_start_header_rules(id);
  t.write_row(id, true);
  s.variables.erase("name");
  return id;
}

str create_trunk_from_xml(session& s, str const& domain_name, str const& xml) {
  int const domain = find_domain(domain_name);
  std::map<str, str> columns;
  str trunk_name;
  str rest = xml;
  xml_tree element;
  while (xml_next_child(rest, element)) {
    str const name = soap_local_name(element.get_name()).to_lower();
    if (name.empty()) continue;
    str const text = element.get_text();
    if (name == "name") trunk_name = text;
    // A fragment makes a new trunk: an id in it would turn the creation
    // into an edit, with administrator rights, of any domain's trunk.
    if (name == "trunk") continue;
    columns[name] = text;
    log_line_domain(log_soap, 9, domain,
                    str_format("trunk parameter %s, %s", str::arg_str(name),
                               str::arg_str(name == "reg_pass" ? str("********") : text)));
  }
  if (trunk_name.empty() || domain_name.empty()) {
    log_line_domain(log_config, 5, domain, "Invalid XML message", masked_fragment(xml));
    return str();
  }
  if (domain == 0) {
    log_line(log_config, 5, str_format("Wrong domain name (%s)", str::arg_str(domain_name)));
    return str();
  }
  session wizard;
  wizard.type = session::administrator;
  wizard.variables = s.variables;
  wizard.variables["domain"] = decimal(domain);
  wizard.variables["ip"] = "wizard";
  int const id = write_trunk_settings(wizard, columns);
  s.variables = wizard.variables;
  if (id == 0) {
    log_line_domain(log_config, 5, domain, "There was a problem in creating the trunk");
    return str();
  }
  return tables::trunks.get(id, "name");
}

int delete_trunk(session& s, int trunk) {
  manage_co_lines(trunk, str(), str(), &s);
  tables::dial_plan_entry.delete_rows("trunk", decimal(trunk));
  tables::trunks.delete_row(trunk);
  return 1;
}

}  // namespace vantrel
