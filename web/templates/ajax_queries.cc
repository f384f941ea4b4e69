// The AJAX answers of the pages: name checks and suggestion lists.
#include "web/templates/ajax_queries.h"

#include <algorithm>
#include <climits>
#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/xml.h"
#include "server/hooks.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

char const xml_head[] = "<?xml version=\"1.0\"?>\r\n";

str status_reply(int code, char const* explanation) {
  return str_format("%S<params><code>%d</code><explanation>%S</explanation></params>\r\n",
                    str::arg_cstr(xml_head), str::arg_int(code), str::arg_cstr(explanation));
}

int lookup_account(str const& domain, str const& name) {
  str const trimmed = name.trim(str(" \t\r\n"));
  int const number = domain.to_int();
  if (number == 0 || trimmed.empty()) return 0;
  return call_hook(accounts_hook, &accounts_hooks::find_account, number, trimmed);
}

str result_set(str const& rows) {
  return str_format("%S<ResultSet>%s</ResultSet>\r\n", str::arg_cstr(xml_head), str::arg_str(rows));
}

str element(char const* name, str const& value) {
  return str_format("<%S>%s</%S>", str::arg_cstr(name), str::arg_str(xml_escape(value)),
                    str::arg_cstr(name));
}

bool starts_with(str const& text, str const& prefix) {
  return text.length() >= prefix.length() && text.leftstr(prefix.length()) == prefix;
}

str lower(str const& text) {
  std::string out(text.view());
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return str(std::string_view(out));
}

// Whether the text starts with the prefix, ASCII letters of the text
// compared in lower case (the prefix is lower-cased already).
bool starts_with_lower(str const& text, std::string_view prefix) {
  std::string_view const view = text.view();
  if (view.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); i++) {
    char c = view[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

int primary_alias(int account) { return tables::users.get(account, "alias").to_int(); }

// The type-table row of an account.
int type_row(int account) { return tables::users.get(account, "id").to_int(); }

str account_display_of_type(int row, str const& type) {
  if (type == "attendants" || type == "acds" || type == "hunts" || type == "ivrnodes" ||
      type == "srvflags" || type == "hoots")
    return table_by_name(type).get(row, "display");
  if (type == "conferences" || type == "orbits") return table_by_name(type).get(row, "name");
  return str();
}

// One list of a type: the rows of the matching accounts.
str type_list(char const* type, str const& prefix, str const& domain) {
  std::set<int> const accounts =
      call_hook(templates_admin_hook, &templates_admin_hooks::domain_accounts_of_type,
                str("domain"), domain, str("type"), str(type));
  str rows;
  for (int account : accounts) {
    int const alias = primary_alias(account);
    if (!starts_with(tables::user_alias.get(alias, "name"), prefix)) continue;
    str const shown = tables::user_alias.get(alias, "display");
    str const t(type);
    if (t == "extensions") {
      int const row = type_row(account);
      rows += str("<L>") + element("N", shown) +
              element("F", tables::extensions.get(row, "first_name")) +
              element("D", tables::extensions.get(row, "display_name")) + str("</L>");
    } else if (t == "srvflags") {
      rows += str("<L>") + element("N", shown) +
              element("D", tables::srvflags.get(type_row(account), "display")) + str("</L>");
    } else {
      rows += str("<L>") + element("N", shown) + str("</L>");
    }
  }
  return result_set(rows);
}

int alias_user(str const& domain, str const& name) {
  int const alias = tables::user_alias.find2(str("domain"), domain, str("name"), name);
  return alias == 0 ? 0 : tables::user_alias.get(alias, "user").to_int();
}

}  // namespace

void ajax_verify_extension(str& answer, str const& name, str const& domain) {
  answer = lookup_account(domain, name) != 0 ? status_reply(200, "Already Exists")
                                             : status_reply(404, "Not Found");
}

void ajax_verify_service_flag(str& answer, str const& name, str const& domain) {
  int const account = lookup_account(domain, name);
  answer = account != 0 && tables::users.get(account, "type") == "srvflags"
               ? status_reply(200, "Ok")
               : status_reply(404, "Not Found");
}

void ajax_verify_agents(str& answer, str const& names, str const& domain) {
  std::string_view const text = names.view();
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t const blank = text.find(' ', at);
    std::size_t const end = blank == std::string_view::npos ? text.size() : blank;
    str const piece(text.substr(at, end - at));
    at = end + 1;
    if (piece.trim(str(" \t\r\n")).empty()) continue;
    if (lookup_account(domain, piece) == 0) {
      answer = str_format(
          "%S<params><code>404</code><explanation>Not Found</explanation><extension>%s"
          "</extension></params>\r\n",
          str::arg_cstr(xml_head), str::arg_str(xml_escape(piece.trim(str(" \t\r\n")))));
      return;
    }
  }
  answer = status_reply(200, "Ok");
}

void ajax_get_user_id(str& answer, str const& domain, str const& name) {
  int const user = alias_user(domain, name);
  answer = user == 0 ? str() : str_format("%d", str::arg_int(user));
}

void ajax_get_user_type(str& answer, str const& domain, str const& name) {
  int const user = alias_user(domain, name);
  answer = user == 0 ? str() : tables::users.get(user, "type");
}

void ajax_extension_list(str& answer, str const& prefix, str const& domain) {
  answer = type_list("extensions", prefix, domain);
}
void ajax_autoattendant_list(str& answer, str const& prefix, str const& domain) {
  answer = type_list("attendants", prefix, domain);
}
void ajax_conference_list(str& answer, str const& prefix, str const& domain) {
  answer = type_list("conferences", prefix, domain);
}
void ajax_serviceflag_list(str& answer, str const& prefix, str const& domain) {
  answer = type_list("srvflags", prefix, domain);
}
void ajax_ivr_list(str& answer, str const& prefix, str const& domain) {
  answer = type_list("ivrnodes", prefix, domain);
}

void ajax_speed_codes(str& answer, str const& prefix, str const& domain) {
  table const& book = tables::adrbook;
  str rows("<L><code>Codes in Use</code></L>");
  for (int id = book.first_id(); id != 0; id = book.next_id(id)) {
    if (book.get(id, "domain") != domain) continue;
    str const speed = book.get(id, "speed");
    bool const listed = prefix == "8" ? speed.leftstr(1) == "*" : starts_with(speed, prefix);
    if (listed) rows += str("<L>") + element("code", speed) + str("</L>");
  }
  answer = result_set(rows);
}

void ajax_adrbook(str& answer, str const& prefix, str const& domain, str const& account) {
  table const& book = tables::adrbook;
  str const owner = tables::user_alias.get(primary_alias(account.to_int()), "user");
  str const wanted = lower(prefix);
  str rows;
  for (int id = book.first_id(); id != 0; id = book.next_id(id)) {
    if (book.get(id, "domain") != domain || book.get(id, "user") != owner) continue;
    str const first = book.get(id, "first");
    str const name = book.get(id, "name");
    if (!starts_with_lower(first, wanted.view()) && !starts_with_lower(name, wanted.view()))
      continue;
    for (char const* column : {"number", "mobile"}) {
      str const number = book.get(id, column);
      if (!number.empty())
        rows += str("<L>") + element("N", number) + element("F", first) + element("D", name) +
                str("</L>");
    }
  }
  answer = result_set(rows);
}

namespace {

// The tables an accounts answer is made from: the accounts, their aliases,
// the extensions' names and the display names of the other types.
std::vector<table const*> const& searched_tables() {
  static std::vector<table const*> const all = [] {
    std::vector<table const*> v = {&tables::users, &tables::user_alias, &tables::extensions};
    for (char const* type : {"attendants", "acds", "hunts", "ivrnodes", "srvflags", "hoots",
                             "conferences", "orbits"}) {
      v.push_back(&table_by_name(str(type)));
    }
    return v;
  }();
  return all;
}

// One domain's accounts: the finished row of each in ascending `users` id,
// and the lower-cased first name, display text and alias of each, sorted,
// with the position of its row.
struct accounts_index {
  std::vector<uint64_t> stamps;
  std::set<int> (*finder)(str const&, str const&) = nullptr;
  std::vector<str> rows;
  std::vector<std::pair<std::string, int>> keys;
};

int& index_builds() {
  static int builds = 0;
  return builds;
}

void build_accounts_index(accounts_index& ix, str const& domain) {
  ix.rows.clear();
  ix.keys.clear();
  std::set<int> const accounts =
      call_hook(templates_admin_hook, &templates_admin_hooks::find_accounts, str("domain"), domain);
  ix.rows.reserve(accounts.size());
  ix.keys.reserve(accounts.size() * 3);
  for (int account : accounts) {
    str const type = tables::users.get(account, "type");
    str const name = tables::user_alias.get(primary_alias(account), "name");
    int const row = type_row(account);
    str first;
    str shown;
    if (type == "extensions") {
      first = tables::extensions.get(row, "first_name");
      shown = tables::extensions.get(row, "display_name");
    } else {
      shown = account_display_of_type(row, type);
    }
    int const at = static_cast<int>(ix.rows.size());
    ix.rows.push_back(str("<L>") + element("N", name) + element("F", first) + element("D", shown) +
                      element("T", type) + str("</L>"));
    for (str const* text : std::initializer_list<str const*>{&first, &shown, &name}) {
      ix.keys.emplace_back(std::string(lower(*text).view()), at);
    }
  }
  std::sort(ix.keys.begin(), ix.keys.end());
  ++index_builds();
}

// The index of the domain as the tables stand now.
accounts_index const& current_accounts_index(str const& domain) {
  static std::map<std::string, accounts_index> indexes;
  std::vector<uint64_t> stamps;
  for (table const* t : searched_tables()) stamps.push_back(t->change_stamp());
  auto const finder = templates_admin_hook.installed().find_accounts;
  std::string const key(domain.view());
  auto it = indexes.find(key);
  if (it == indexes.end()) {
    // Session domains are few; a flood of odd domain texts only costs a
    // fresh start.
    if (indexes.size() >= 256) indexes.clear();
    it = indexes.emplace(key, accounts_index()).first;
  }
  accounts_index& ix = it->second;
  if (ix.stamps != stamps || ix.finder != finder) {
    build_accounts_index(ix, domain);
    // Building reads only; the stamps taken before still hold.
    ix.stamps = std::move(stamps);
    ix.finder = finder;
  }
  return ix;
}

}  // namespace

void ajax_accounts(str& answer, str const& prefix, str const& domain, str const&) {
  accounts_index const& ix = current_accounts_index(domain);
  std::string const wanted(lower(prefix).view());
  std::vector<int> hits;
  for (auto it = std::lower_bound(ix.keys.begin(), ix.keys.end(), std::make_pair(wanted, INT_MIN));
       it != ix.keys.end() && it->first.compare(0, wanted.size(), wanted) == 0; ++it) {
    hits.push_back(it->second);
  }
  std::sort(hits.begin(), hits.end());
  hits.erase(std::unique(hits.begin(), hits.end()), hits.end());
  str rows;
  for (int at : hits) rows += ix.rows[static_cast<size_t>(at)];
  answer = result_set(rows);
}

int ajax_accounts_index_builds() { return index_builds(); }

}  // namespace vantrel
