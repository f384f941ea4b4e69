// DBGet, DBSet and DBSearch.
#include "cti/table_requests.h"

#include <climits>
#include <map>
#include <set>
#include <utility>
#include <vector>

#include "config/schema.h"
#include "cti/internal/answers.h"
#include "cti/internal/parameters.h"
#include "engine_control/frame.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

using cti_internal::parameters;

// The elements of a request; a later one wins, except Column.
struct row_request {
  str table;
  int index = 0;
  int skip = 0;
  int max = INT_MAX;
  bool back = false;
  std::set<str> names;         // DBGet: the columns to read
  std::map<str, str> columns;  // DBSet, DBSearch: column -> value
};

row_request read_row_request(str const& content) {
  row_request r;
  parameters const p(content);
  for (size_t i = 0; i < p.items().size(); i++) {
    auto const& [key, text] = p.items()[i];
    if (key.equal_nocase("Table")) {
      r.table = text;
    } else if (key.equal_nocase("Index")) {
      r.index = text.to_int();
    } else if (key.equal_nocase("Skip")) {
      r.skip = text.to_int();
    } else if (key.equal_nocase("Max")) {
      r.max = text.to_int();
    } else if (key.equal_nocase("Back")) {
      r.back = text == "true";
    } else if (key.equal_nocase("Column")) {
      parameters const column(p.raw_at(i));
      for (auto const& [part, value] : column.items()) {
        if (part.equal_nocase("Name") && !value.empty()) r.names.insert(value);
      }
      str const name = column.get("Name");
      if (!name.empty()) r.columns[name] = column.get("Value");
    }
  }
  return r;
}

using cti_internal::answer;

}  // namespace

str soap_admin_db_get(str const& content) {
  row_request const r = read_row_request(content);
  soap_writer w("DBGetResponse");
  if (!table_by_name_quiet(r.table)) return answer(w);
  table& t = table_by_name(r.table);
  if (r.index != 0) {
    for (str const& name : r.names) {
      // A credential is never handed out, as on the pages.
      str const value = t.is_encrypted(name) ? str() : t.get(r.index, name);
      w.begin("Column").text("Name", name).text("Value", value).end("Column");
    }
  }
  // Also sends an existing trunk's set-up to the engine again.
  t.write_row(r.index, true);
  return answer(w);
}

str soap_admin_db_set(str const& content) {
  row_request const r = read_row_request(content);
  int index = r.index;
  if (table_by_name_quiet(r.table)) {
    table& t = table_by_name(r.table);
    if (!r.columns.empty()) {
      if (index == 0) index = t.create_row(false);
      for (auto const& [name, value] : r.columns) t.set(index, name, value);
      int account = 0;
      if (r.table == "extensions" && r.columns.count(str("password")) != 0) {
        account = tables::users.find2("id", str(index, 0), "type", "extensions");
      }
      t.write_row(index, true);
      if (account != 0) update_registration_passwords(account);
    } else if (index != 0) {
      t.delete_row(index);
    }
  }
  soap_writer w("DBSetResponse");
  w.number("Index", index);
  return answer(w);
}

str soap_admin_db_search(str const& content) {
  row_request const r = read_row_request(content);
  soap_writer w("DBSearchResponse");
  if (!table_by_name_quiet(r.table) || r.max <= 0 || r.columns.size() > 3) return answer(w);
  table const& t = table_by_name(r.table);
  // Matching on a credential would let a caller guess it.
  for (auto const& [name, value] : r.columns) {
    if (t.is_encrypted(name)) return answer(w);
  }
  // The pairs in ascending order of column name.
  std::vector<std::pair<str, str>> const p(r.columns.begin(), r.columns.end());
  std::set<int> found;
  switch (p.size()) {
    case 0:
      found = t.list(r.max, r.skip, r.back);
      break;
    case 1:
      found = t.search(p[0].first, p[0].second, r.max, r.skip, r.back);
      break;
    case 2:
      found = t.search2(p[0].first, p[0].second, p[1].first, p[1].second, r.max, r.skip, r.back);
      break;
    default:
      found = t.search3(p[0].first, p[0].second, p[1].first, p[1].second, p[2].first, p[2].second,
                        r.max, r.skip, r.back);
      break;
  }
  for (int id : found) w.number("Index", id);
  return answer(w);
}

}  // namespace vantrel
