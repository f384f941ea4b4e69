// The log-level text of a tenant domain.
#include "admin/accounts/log_levels.h"

#include <set>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

char const* const log_category_names[18] = {
    "general", "sip",       "media", "app",  "email", "webserver", "register", "snmp",   "trunk",
    "soap",    "tftp",      "webclient", "pstn", "tls", "ldap",   "",         "config", "lync"};

namespace {

constexpr int longest_domain_log = 500;

int category_of(str const& name) {
  if (name.empty()) return -1;
  for (int i = 0; i < 18; i++) {
    if (name == log_category_names[i]) return i;
  }
  return -1;
}

}  // namespace

void parse_log_levels(int domain, str const& text) {
  for (int i = 0;; i++) {
    str const pair = text.word(i, ' ');
    if (pair.empty()) break;
    int const eq = pair.find("=");
    str const name = eq < 0 ? pair : pair.leftstr(eq);
    str const value = eq < 0 ? str() : pair.midstr(eq + 1);
    if (name == "length") {
      int const n = value.to_int();
      set_domain_log_length(domain, n > longest_domain_log ? longest_domain_log : n);
      continue;
    }
    int const category = category_of(name);
    if (category >= 0) set_domain_log_level(domain, category, value);
  }
}

void save_domain_log_levels(int domain, std::map<str, str> const& fields) {
  if (!tables::domains.has_row(domain)) return;
  std::set<str> wanted{"length", "sip_register", "sip_subnot", "sip_dialog", "sip_other"};
  for (char const* name : log_category_names) {
    if (*name != '\0') wanted.insert(str(name));
  }
  str text;
  for (auto const& [name, value] : fields) {
    if (wanted.count(name)) {
      text += str_format(" %s=%s", str::arg_str(name), str::arg_str(value));
    }
  }
  text = text.trim(str(" \t\r\n"));
  tables::domains.set(domain, "log_level", text, true);
  parse_log_levels(domain, text);
}

}  // namespace vantrel
