// The LDAP directory server (RFC 4511 messages, RFC 4513 StartTLS).
#include "clients/ldap_server.h"

#include <climits>
#include <memory>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr int tag_sequence = 0x30;
constexpr int tag_set = 0x31;
constexpr int tag_integer = 0x02;
constexpr int tag_octets = 0x04;
constexpr int tag_enumerated = 0x0A;
constexpr int tag_bind_response = 0x61;
constexpr int tag_search_entry = 0x64;
constexpr int tag_search_done = 0x65;
constexpr int tag_extended_response = 0x78;

char const start_tls_oid[] = "1.3.6.1.4.1.1466.20037";
char const blanks[] = " \t\r\n";

str decimal(int n) { return str_format("%d", str::arg_int(n)); }

str peer_of(http_request const& connection) {
  return ip_adr_to_str(connection.connection.get_peer().adr, 1);
}

// One LDAPMessage: the message id and the operation element.
str ldap_message(int64_t message_id, int tag, str const& content) {
  return ber_element(tag_sequence,
                     ber_element(tag_integer, ber_integer(message_id)) + ber_element(tag, content));
}

// An LDAPResult content: resultCode, an empty matchedDN, the message.
str ldap_result(int code, str const& diagnostic) {
  return ber_element(tag_enumerated, str(static_cast<unsigned char>(code), 1)) +
         ber_element(tag_octets, str()) + ber_element(tag_octets, diagnostic);
}

void ldap_answer(http_request& connection, int64_t message_id, int tag, str const& content) {
  web_send(connection, ldap_message(message_id, tag, content));
}

// Ends the connection with one log line.
void ldap_close(http_request& connection, str const& why) {
  log_line_domain(
      log_ldap, 2, connection.domain,
      str_format("LDAP: Connection %d from %s: %s, closing", str::arg_int(connection.connection_id),
                 str::arg_str(peer_of(connection)), str::arg_str(why)));
  connection.input.clear();
  connection.close_when_sent = 1;
}

// Walks the elements of a content; an element running past the end (or
// otherwise unreadable) ends the walk.
class ber_walk {
 public:
  explicit ber_walk(str const& content) : rest(content) {}
  bool next(int& tag, str& content) { return ber_read(rest, tag, content) == ber_result::complete; }
  bool next_content(str& content) {
    int tag = 0;
    return next(tag, content);
  }

 private:
  str rest;
};

// The attributes this server knows, each under its two names.
enum class attribute { none, cn, sn, gn, telephone, mobile, company };

attribute attribute_of(str const& name) {
  struct pair {
    char const* name;
    attribute id;
  };
  static constexpr pair names[] = {
      {"cn", attribute::cn},
      {"commonName", attribute::cn},
      {"sn", attribute::sn},
      {"surname", attribute::sn},
      {"gn", attribute::gn},
      {"givenName", attribute::gn},
      {"mobile", attribute::mobile},
      {"mobileTelephoneNumber", attribute::mobile},
      {"telephoneNumber", attribute::telephone},
      {"company", attribute::company},
  };
  for (pair const& p : names) {
    if (name == p.name) return p.id;
  }
  return attribute::none;
}

str dialable(http_request const& connection, str const& number) {
  if (number.empty()) return str();
  return call_hook(provisioning_hook, &provisioning_hooks::global_to_dialable, connection.domain,
                   number);
}

str extension_value(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

table& entry_table(ldap_candidate const& c) {
  return c.type == ldap_candidate::address_book ? tables::adrbook : tables::synced_contacts;
}

str cell_number(int account) {
  int const row = tables::cells.find("user", decimal(account));
  return row == 0 ? str() : tables::cells.get(row, "number");
}

// The candidate's value of the attribute as filters compare it; false when
// the attribute has none for the candidate's kind.
bool filter_value(http_request const& connection, attribute a, ldap_candidate const& c,
                  str& value) {
  if (c.type == ldap_candidate::account) {
    switch (a) {
      case attribute::cn:
        value =
            extension_value(c.value, "first_name") + " " + extension_value(c.value, "display_name");
        return true;
      case attribute::sn:
        value = extension_value(c.value, "display_name");
        return true;
      case attribute::gn:
        value = extension_value(c.value, "first_name");
        return true;
      case attribute::telephone:
        value = get_user_name(c.value);
        return true;
      case attribute::mobile:
        value = cell_number(c.value);
        return true;
      case attribute::company:
        value = tables::domains.get(connection.domain, "display");
        return true;
      default:
        return false;
    }
  }
  table const& t = entry_table(c);
  switch (a) {
    case attribute::cn:
      value = t.get(c.value, "first") + " " + t.get(c.value, "name");
      return true;
    case attribute::sn:
      value = t.get(c.value, "name");
      return true;
    case attribute::gn:
      value = t.get(c.value, "first");
      return true;
    case attribute::telephone:
      value = t.get(c.value, "number");
      if (c.type == ldap_candidate::address_book) value = dialable(connection, value);
      return true;
    case attribute::mobile:
      value = t.get(c.value, "mobile");
      if (c.type == ldap_candidate::address_book) value = dialable(connection, value);
      return true;
    default:
      return false;
  }
}

str entry_name(ldap_candidate const& c) {
  if (c.type == ldap_candidate::account) return get_display_name(c.value);
  table const& t = entry_table(c);
  return (t.get(c.value, "first") + " " + t.get(c.value, "name")).trim(str(blanks));
}

// The candidate's value of the attribute in an answer.
str result_value(http_request const& connection, attribute a, ldap_candidate const& c,
                 str const& name) {
  if (a == attribute::cn) return name;
  if (a == attribute::mobile && c.type != ldap_candidate::address_book) {
    str const stored = c.type == ldap_candidate::account ? cell_number(c.value)
                                                         : entry_table(c).get(c.value, "mobile");
    return dialable(connection, stored);
  }
  str value;
  filter_value(connection, a, c, value);
  return value;
}

// "name=value,name=value": the value of the first item of the name (names
// ignoring case; values trimmed of blanks and surrounding double quotes).
str dn_item(str const& dn, char const* name) {
  int start = 0;
  while (start <= dn.length()) {
    int end = start;
    while (end < dn.length() && dn[end] != ',') end++;
    str const item = dn.midstr(start, end - start);
    int const eq = item.find(str("="));
    if (eq >= 0 && item.leftstr(eq).trim(str(blanks)).equal_nocase(name)) {
      str value = item.midstr(eq + 1).trim(str(blanks));
      if (value.length() >= 2 && value[0] == '"' && value[value.length() - 1] == '"') {
        value = value.midstr(1, value.length() - 2);
      }
      return value;
    }
    start = end + 1;
  }
  return str();
}

// Whether the account may be listed and searched from: an extension that
// is not disabled.
bool enabled_extension(int account) {
  return call_hook(accounts_hook, &accounts_hooks::is_extension, account) != 0 &&
         call_hook(accounts_hook, &accounts_hooks::is_account_disabled, account) == 0;
}

// The attribute list of a search: the known names in request order.
std::vector<str> requested_attributes(str const& list) {
  std::vector<str> out;
  ber_walk walk(list);
  str name;
  while (walk.next_content(name)) {
    attribute const a = attribute_of(name);
    if (a != attribute::none && a != attribute::company) out.push_back(name);
  }
  return out;
}

str entry_message(http_request const& connection, int64_t message_id, ldap_candidate const& c,
                  str const& name, std::vector<str> const& attributes) {
  str partial;
  for (str const& a : attributes) {
    str const value = result_value(connection, attribute_of(a), c, name);
    partial += ber_element(tag_sequence, ber_element(tag_octets, a) +
                                             ber_element(tag_set, ber_element(tag_octets, value)));
  }
  return ldap_message(message_id, tag_search_entry,
                      ber_element(tag_octets, name) + ber_element(tag_sequence, partial));
}

}  // namespace

ber_result ber_read(str& buffer, int& tag, str& content) {
  int const have = buffer.length();
  if (have < 2) return ber_result::incomplete;
  int const first = buffer[1];
  int64_t length = 0;
  int header = 2;
  if (first < 128) {
    length = first;
  } else {
    int const n = first & 7;
    if (n > 4) return ber_result::invalid;
    if (have < 2 + n) return ber_result::incomplete;
    for (int i = 0; i < n; i++) length = (length << 8) | buffer[2 + i];
    header += n;
  }
  if (length > ldap_max_element) return ber_result::invalid;
  if (have - header < length) return ber_result::incomplete;
  tag = buffer[0];
  content = buffer.midstr(header, static_cast<int>(length));
  buffer = buffer.midstr(header + static_cast<int>(length));
  return ber_result::complete;
}

str ber_element(int tag, str const& content) {
  int const n = content.length();
  str out(static_cast<unsigned char>(tag), 1);
  if (n <= 127) {
    out += static_cast<char>(n);
  } else {
    int const bytes = n <= 255 ? 1 : n <= 65535 ? 2 : 4;
    out += static_cast<char>(0x80 | bytes);
    for (int i = bytes - 1; i >= 0; i--) out += static_cast<char>((n >> (8 * i)) & 0xFF);
  }
  out += content;
  return out;
}

str ber_integer(int64_t value) {
  int bytes = 1;
  // The fewest bytes whose two's complement still holds the value.
  while (bytes < 8) {
    int64_t const low = -(int64_t{1} << (8 * bytes - 1));
    int64_t const high = (int64_t{1} << (8 * bytes - 1)) - 1;
    if (value >= low && value <= high) break;
    bytes++;
  }
  str out;
  for (int i = bytes - 1; i >= 0; i--) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

int64_t ber_integer_value(str const& content) {
  if (content.empty()) return 0;
  int const n = content.length() > 8 ? 8 : content.length();
  uint64_t v = content[0] >= 128 ? ~uint64_t{0} : 0;
  for (int i = 0; i < n; i++) v = (v << 8) | static_cast<uint64_t>(content[i]);
  return static_cast<int64_t>(v);
}

void ldap_input(http_request& connection) {
  while (!connection.close_when_sent) {
    int tag = 0;
    str message;
    ber_result const r = ber_read(connection.input, tag, message);
    if (r == ber_result::invalid) {
      ldap_close(connection, str("element length unreadable or above 65536 bytes"));
      return;
    }
    // Incomplete input waits; the length limit bounds it.
    if (r == ber_result::incomplete) return;
    if (tag != tag_sequence) continue;
    ber_walk walk(message);
    str id_content;
    int op_tag = 0;
    str op;
    if (!walk.next_content(id_content) || !walk.next(op_tag, op)) continue;
    int64_t const id = ber_integer_value(id_content);
    switch (op_tag & 0x1F) {
      case 0:
        if (!op.empty()) ldap_bind(connection, id, op);
        break;
      case 2:
        ldap_unbind(connection, id);
        break;
      case 3:
        if (!op.empty()) ldap_search(connection, id, op);
        break;
      case 23:
        if (!op.empty()) {
          int const was_secure = connection.secure;
          ldap_extended(connection, id, op);
          if (connection.secure && !was_secure) {
            // The client sends nothing until it has the answer; whatever
            // came along in clear must not run inside the protected session.
            if (!connection.input.empty()) {
              log_line_domain(log_ldap, 2, connection.domain,
                              str_format("LDAP: Connection %d: %d bytes after StartTLS dropped",
                                         str::arg_int(connection.connection_id),
                                         str::arg_int(connection.input.length())));
            }
            connection.input.clear();
            return;
          }
        }
        break;
      default:
        break;  // modify, add, delete, compare, abandon: no answer
    }
  }
}

void ldap_bind(http_request& connection, int64_t message_id, str const& content) {
  ber_walk walk(content);
  str version;
  str name;
  str password;
  walk.next_content(version);
  walk.next_content(name);
  walk.next_content(password);
  log_line_domain(log_ldap, 6, connection.domain,
                  str_format("Received bindRequest for user %s", str::arg_str(name)));
  str domain_name = dn_item(name, "dc");
  str user_name = dn_item(name, "cn");
  if (domain_name.empty() || user_name.empty()) {
    int const slash = name.find(str("\\"));
    domain_name = slash >= 0 ? name.leftstr(slash) : name;
    user_name = slash >= 0 ? name.midstr(slash + 1) : str();
  }
  int const domain = call_hook(accounts_hook, &accounts_hooks::find_domain, domain_name);
  int const account =
      domain == 0 || user_name.empty()
          ? 0
          : call_hook(accounts_hook, &accounts_hooks::find_account, domain, user_name);
  int code = 1;
  if (account != 0 && call_hook(accounts_hook, &accounts_hooks::is_extension, account) &&
      !password.empty() && password == extension_value(account, "web_pass")) {
    connection.account = account;
    connection.domain = get_user_domain(account);
    code = 0;
  }
  ldap_answer(connection, message_id, tag_bind_response, ldap_result(code, str()));
}

void ldap_unbind(http_request& connection, int64_t message_id) {
  ldap_answer(connection, message_id, tag_bind_response, ldap_result(0, str()));
}

void ldap_extended(http_request& connection, int64_t message_id, str const& content) {
  ber_walk walk(content);
  str oid;
  walk.next_content(oid);
  // A second StartTLS inside the protected session cannot start another.
  if (oid != start_tls_oid || connection.secure) {
    ldap_answer(connection, message_id, tag_extended_response,
                ldap_result(1, str("Not Supported")));
    return;
  }
  ldap_answer(connection, message_id, tag_extended_response, ldap_result(0, str("Ok")));
  connection.tls = std::make_unique<tls>();
  connection.tls->enable_session(true);
  connection.tls->set_domain(connection.domain);
  connection.tls->set_description(str("LDAP"));
  connection.tls->set_lowest_version(
      tls::parse_version_setting(ctrl_read_registry(setting::tls_lowest_version), tls_1_0));
  connection.secure = 1;
}

bool ldap_search_budget(int& counter, rtimestamp start) {
  counter++;
  if (counter % 100 != 0) return true;
  return rtimestamp::now().ns() - start.ns() < 100 * int64_t{1000000};
}

int ldap_filter_depth(int tag, str const& content, int stop) {
  int const kind = tag & 0x1F;
  if (kind > 2) return 1;
  if (stop <= 1) return 1;
  int deepest = 0;
  ber_walk walk(content);
  int sub_tag = 0;
  str sub;
  while (walk.next(sub_tag, sub)) {
    int const d = ldap_filter_depth(sub_tag, sub, stop - 1);
    if (d > deepest) deepest = d;
    if (deepest >= stop - 1) break;
  }
  return deepest + 1;
}

bool ldap_compare(ldap_match kind, str const& value, str const& assertion) {
  str const v = value.to_lower();
  str const a = assertion.to_lower();
  switch (kind) {
    case ldap_match::equal:
      return v == a;
    case ldap_match::prefix:
      return v.leftstr(a.length()) == a && v.length() >= a.length();
    case ldap_match::contains:
      return a.empty() || v.find(a) >= 0;
    case ldap_match::not_less:
      return !(v < a);
    case ldap_match::not_greater:
      return !(a < v);
    case ldap_match::present:
      return !v.empty();
  }
  return false;
}

bool ldap_attribute_match(http_request& connection, ldap_match kind, str const& name,
                          str const& assertion, ldap_candidate const& candidate) {
  str value;
  if (!filter_value(connection, attribute_of(name), candidate, value)) return false;
  return ldap_compare(kind, value, assertion);
}

bool ldap_filter_match(http_request& connection, int tag, str const& content,
                       ldap_candidate const& candidate, int depth) {
  if (depth > ldap_max_filter_depth) return false;
  int const bits = tag & 0x1F;
  ber_walk walk(content);
  int sub_tag = 0;
  str sub;
  switch (bits) {
    case 0:  // and
      while (walk.next(sub_tag, sub)) {
        if (!ldap_filter_match(connection, sub_tag, sub, candidate, depth + 1)) return false;
      }
      return true;
    case 1:  // or
      while (walk.next(sub_tag, sub)) {
        if (ldap_filter_match(connection, sub_tag, sub, candidate, depth + 1)) return true;
      }
      return false;
    case 2:  // not
      return walk.next(sub_tag, sub) &&
             !ldap_filter_match(connection, sub_tag, sub, candidate, depth + 1);
    case 3:
    case 5:
    case 6: {
      str name;
      str assertion;
      if (!walk.next_content(name) || !walk.next_content(assertion)) return false;
      ldap_match const kind = bits == 3   ? ldap_match::equal
                              : bits == 5 ? ldap_match::not_less
                                          : ldap_match::not_greater;
      return ldap_attribute_match(connection, kind, name, assertion, candidate);
    }
    case 4: {
      str name;
      str list;
      if (!walk.next_content(name) || !walk.next_content(list)) return false;
      ber_walk parts(list);
      int part_tag = 0;
      str value;
      if (!parts.next(part_tag, value)) return false;
      int const part = part_tag & 0x1F;
      if (part != 0 && part != 1) {
        log_line_domain(log_ldap, 3, connection.domain,
                        str_format("LDAP substring request %d", str::arg_int(part)));
        return false;
      }
      if (value.empty()) return false;
      return ldap_attribute_match(connection, part == 0 ? ldap_match::prefix : ldap_match::contains,
                                  name, value, candidate);
    }
    case 7:
      return ldap_attribute_match(connection, ldap_match::present, content, str(), candidate);
    default:
      log_line_domain(log_ldap, 3, connection.domain,
                      str_format("Received LDAP request type %d", str::arg_int(bits)));
      return false;
  }
}

void ldap_search(http_request& connection, int64_t message_id, str const& content) {
  int const account = connection.account;
  if (account == 0 || !call_hook(accounts_hook, &accounts_hooks::is_extension, account)) {
    log_line_domain(
        log_ldap, 2, connection.domain,
        str_format("LDAP request coming from a non-extension user id %d", str::arg_int(account)));
    return;
  }
  ber_walk walk(content);
  str base;
  str scope;
  str deref;
  str size_limit;
  str time_limit;
  str types_only;
  int filter_tag = -1;
  str filter;
  str attribute_list;
  walk.next_content(base);
  walk.next_content(scope);
  walk.next_content(deref);
  walk.next_content(size_limit);
  walk.next_content(time_limit);
  walk.next_content(types_only);
  if (!walk.next(filter_tag, filter)) filter_tag = -1;
  walk.next_content(attribute_list);

  int64_t const asked = ber_integer_value(size_limit);
  int const setting = ctrl_read_registry(setting::ldap_size_limit).to_int();
  int limit = asked <= 0 || asked > INT_MAX ? setting : static_cast<int>(asked);
  if (setting < limit) limit = setting;
  std::vector<str> const attributes = requested_attributes(attribute_list);

  bool matchable = filter_tag >= 0;
  if (matchable &&
      ldap_filter_depth(filter_tag, filter, ldap_max_filter_depth + 1) > ldap_max_filter_depth) {
    log_line_domain(log_ldap, 2, connection.domain,
                    str_format("LDAP: filter nested deeper than %d levels matches nothing",
                               str::arg_int(ldap_max_filter_depth)));
    matchable = false;
  }

  std::vector<ldap_candidate> found;

  rtimestamp const start = rtimestamp::now();
  int counter = 0;
  bool going = matchable;
  // Examines one row of a source; false when the search stops.
  auto examine = [&](ldap_candidate const& c, bool passes) {
    if (static_cast<int>(found.size()) >= limit || !ldap_search_budget(counter, start)) {
      going = false;
      return;
    }
    if (passes && ldap_filter_match(connection, filter_tag, filter, c)) found.push_back(c);
  };
  str const me = decimal(account);
  str const domain = decimal(connection.domain);
  if (going && extension_value(account, "include_local") != "false") {
    for (int id : tables::users.search("domain", domain, INT_MAX, 0, false)) {
      if (!going) break;
      bool const passes = enabled_extension(id) && tables::users.get(id, "visible") != "false";
      examine({ldap_candidate::account, id}, passes);
    }
  }
  if (going) {
    for (int id : tables::adrbook.search("user", me, INT_MAX, 0, false)) {
      if (!going) break;
      examine({ldap_candidate::address_book, id}, true);
    }
  }
  if (going) {
    for (int id : tables::adrbook.search2("domain", domain, "user", str(), INT_MAX, 0, false)) {
      if (!going) break;
      examine({ldap_candidate::address_book, id}, true);
    }
  }
  if (going) {
    for (int id : tables::synced_contacts.search("user", me, INT_MAX, 0, false)) {
      if (!going) break;
      examine({ldap_candidate::contact, id}, true);
    }
  }

  int sent = 0;
  for (ldap_candidate const& c : found) {
    if (sent >= limit) break;
    str const name = entry_name(c);
    if (name.empty()) continue;
    web_send(connection, entry_message(connection, message_id, c, name, attributes));
    sent++;
  }

  ldap_answer(connection, message_id, tag_search_done, ldap_result(0, str()));
}

}  // namespace vantrel
