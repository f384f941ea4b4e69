// The address-book pages' data and the writer of synchronised contacts.
#include "admin/pages/address_books.h"

#include <map>
#include <set>

#include "admin/internal/rows.h"
#include "admin/neighbours.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "web/server/text_helpers.h"

namespace vantrel {

using admin_internal::decimal;

namespace {

constexpr int default_list_limit = 10;

// The rows of a list with the `limit` smallest keys: a row whose key sorts
// after every key of a full list is not even looked at, a later row of the
// same key replaces the earlier one.
class smallest_keys {
 public:
  explicit smallest_keys(int limit) : limit_(limit > 0 ? limit : default_list_limit) {}
  bool passes(str const& key) const {
    return static_cast<int>(rows_.size()) < limit_ || !(rows_.rbegin()->first < key);
  }
  void put(str const& key, str const& text) {
    rows_[key] = text;
    if (static_cast<int>(rows_.size()) > limit_) rows_.erase(std::prev(rows_.end()));
  }
  std::map<str, str> const& rows() const { return rows_; }

 private:
  int limit_;
  std::map<str, str> rows_;
};

std::set<int> book_row_ids(table const& t, int domain, int account, bool domain_scope) {
  if (domain_scope) {
    return t.search2("domain", decimal(domain), "user", str(), table_max_row_id, 0, false);
  }
  return t.search("user", decimal(account), table_max_row_id, 0, false);
}

// The column, or `fallback`'s when it is empty.
str shown_value(table const& t, int row, char const* column, char const* fallback) {
  str const value = t.get(row, column);
  return value.empty() ? t.get(row, fallback) : value;
}

// Whether the filter (lower-cased) is found in one of the texts a list
// searches: for `adrbook` the shown_value number, shown_value mobile, number, names,
// client matter code and speed-dial code; for synced contacts the shown_value
// number, number and names.
bool entry_matches(table const& t, int row, str const& number, str const& filter) {
  if (filter.empty() || matches_filter(filter, number)) return true;
  if (&t == &tables::synced_contacts) {
    for (char const* column : {"number", "first", "name"}) {
      if (matches_filter(filter, t.get(row, column))) return true;
    }
    return false;
  }
  if (matches_filter(filter, shown_value(t, row, "display_mopbile", "mobile"))) return true;
  for (char const* column : {"number", "first", "name", "cmc", "speed"}) {
    if (matches_filter(filter, t.get(row, column))) return true;
  }
  return false;
}

// The texts `write`(row, shown_value number) of the entries a list takes, by
// shown_value number.
template <class writer>
std::map<str, str> select_entries(table const& t, int domain, int account, str const& filter,
                                  int limit, bool domain_scope, writer write) {
  str const wanted = filter.to_lower();
  smallest_keys list(limit);
  for (int row : book_row_ids(t, domain, account, domain_scope)) {
    str const number = shown_value(t, row, "display_number", "number");
    if (!list.passes(number) || !entry_matches(t, row, number, wanted)) continue;
    list.put(number, write(row, number));
  }
  return list.rows();
}

// " <a href=...><img src="img/call.png"></a>" for the account, or nothing
// without one.
str book_call_link(int account, str const& number) {
  if (account == 0) return str();
  str const link =
      call_hook(admin_group_hook, &admin_group_hooks::click_to_dial_link, account, number);
  return str_format(" <a href=\"%s\"><img src=\"img/call.png\"></a>",
                    str::arg_str(html_attr_escape(link)));
}

// The shown_value number, linked to the entry's page, with the contact's mark.
str shown_number_cell(table const& t, int row, str const& number, str const& link_page,
                      char const* query_key) {
  str text = html_escape(number);
  if (!link_page.empty()) {
    text = str_format("<a href=\"%s?%S=%d\">%s</a>", str::arg_str(html_attr_escape(link_page)),
                      str::arg_cstr(query_key), str::arg_int(row), str::arg_str(text));
  }
  str const type = t.get(row, "type");
  if (type == "black") text += " (B)";
  if (type == "white") text += " (W)";
  return text;
}

str book_cell(str const& text) { return str_format("<td>%s</td>", str::arg_str(text)); }

}  // namespace

bool matches_filter(str const& filter, str const& value) {
  if (filter.empty()) return true;
  return value.to_lower().find(filter) >= 0;
}

str adrbook_rows(int domain, int account, str const& filter, int limit, bool domain_scope,
                 str const& link_page) {
  table const& t = tables::adrbook;
  auto write = [&](int row, str const& number) {
    str text;
    if (!(domain_scope && account != 0)) {
      text += str_format("<td><input type=\"checkbox\" name=address_%d id=%d></td>",
                         str::arg_int(row), str::arg_int(row));
    }
    text += book_cell(shown_number_cell(t, row, number, link_page, "adrbook") +
                      book_call_link(account, t.get(row, "number")));
    text += book_cell(html_escape(shown_value(t, row, "display_mopbile", "mobile")) +
                      book_call_link(account, t.get(row, "mobile")));
    for (char const* column : {"first", "name", "cmc", "speed"}) {
      text += book_cell(html_escape(t.get(row, column)));
    }
    return text;
  };
  return map_to_html_rows(select_entries(t, domain, account, filter, limit, domain_scope, write),
                          true, true, false);
}

str adrbook_json(int domain, int account, str const& filter, int limit, bool domain_scope) {
  table const& t = tables::adrbook;
  auto write = [](int row, str const&) {
    table const& book = tables::adrbook;
    return str_format(
        "{\"id\":%d,\"number\":%j,\"mobile\":%j,\"first\":%j,\"last\":%j,"
        "\"cmc\":%j,\"speed\":%j,\"type\":%j}",
        str::arg_int(row), str::arg_str(book.get(row, "number")),
        str::arg_str(book.get(row, "mobile")), str::arg_str(book.get(row, "first")),
        str::arg_str(book.get(row, "name")), str::arg_str(book.get(row, "cmc")),
        str::arg_str(book.get(row, "speed")), str::arg_str(book.get(row, "type")));
  };
  str out("[");
  bool first = true;
  for (auto const& [key, object] :
       select_entries(t, domain, account, filter, limit, domain_scope, write)) {
    if (!first) out += ",";
    first = false;
    out += object;
  }
  out += "]";
  return out;
}

str synced_contact_rows(int domain, int account, str const& filter, int limit, bool domain_scope,
                        str const& link_page) {
  table const& t = tables::synced_contacts;
  auto write = [&](int row, str const& number) {
    str text =
        book_cell(html_escape(t.get(row, "first"))) + book_cell(html_escape(t.get(row, "name")));
    text += book_cell(shown_number_cell(t, row, number, link_page, "syncedcontacts"));
    text += book_cell(html_escape(t.get(row, "number2"))) +
            book_cell(html_escape(t.get(row, "mobile")));
    if (account != 0)
      text += book_cell(book_call_link(account, t.get(row, "number")).trim_left(' '));
    return text;
  };
  return map_to_html_rows(select_entries(t, domain, account, filter, limit, domain_scope, write),
                          true, true, false);
}

void load_adrbook_vars(session& s, str const& id_text) {
  table const& t = tables::adrbook;
  int const row = id_text.to_int();
  bool const exists = row > 0 && t.has_row(row);
  bool visible = false;
  if (exists) {
    str const domain = session_variable(s, "domain");
    str const owner = t.get(row, "user");
    visible = domain.to_int() != 0 && t.get(row, "domain") == domain &&
              (s.type != session::user || owner.empty() || owner == session_variable(s, "id"));
  }
  int const shown_row = visible ? row : 0;
  s.variables["adrbook"] = exists && !visible ? str() : id_text;
  s.variables["first"] = t.get(shown_row, "first");
  s.variables["last"] = t.get(shown_row, "name");
  s.variables["number"] = shown_row ? shown_value(t, shown_row, "display_number", "number") : str();
  s.variables["mobile"] =
      shown_row ? shown_value(t, shown_row, "display_mopbile", "mobile") : str();
  for (char const* column : {"speed", "type", "cmc", "comment"}) {
    s.variables[column] = t.get(shown_row, column);
  }
}

void store_synced_contact(str const& domain, str const& account, str const& first, str const& last,
                          str const& business, str const& business2, str const& mobile) {
  table& t = tables::synced_contacts;
  int row = 0;
  for (int id : t.search2("domain", domain, "user", account, table_max_row_id, 0, false)) {
    if (t.get(id, "first") == first && t.get(id, "name") == last) row = id;
  }
  if (row == 0) {
    row = t.create_row(false);
    if (row == 0) {
      log_line(log_config, 2,
               str_format("Synced contacts: no row left for %s %s", str::arg_str(first),
                          str::arg_str(last)));
      return;
    }
    t.set(row, "domain", domain);
    t.set(row, "user", account);
    t.set(row, "first", first);
    t.set(row, "name", last);
  }
  int const d = domain.to_int();
  t.set(row, "display_number", business);
  t.set(row, "number", clean_phone_number(d, business));
  t.set(row, "number2", clean_phone_number(d, business2));
  t.set(row, "mobile", clean_phone_number(d, mobile));
}

}  // namespace vantrel
