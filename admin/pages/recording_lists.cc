// Recordings, messages, direct numbers, stored templates and the record file.
#include "admin/pages/recording_lists.h"

#include <map>

#include "admin/directory/account_types.h"
#include "admin/internal/rows.h"
#include "admin/internal/web_texts.h"
#include "admin/neighbours.h"
#include "admin/pages/page_format.h"
#include "config/schema.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

using admin_internal::decimal;

char const* const cdr_file_fields[19] = {
    "domain", "primary_cid", "call_id", "from",   "to",   "dir",   "type",
    "start",  "connect",     "end",     "trunk",  "local", "remote", "recloc",
    "cmc",    "ipadr",       "cqdr",    "ivr_ext", "ivr_user",
};

namespace {

// An optional "+" and digits, with blanks around.
bool is_plus_number(str const& text) {
  str const t = text.trim(' ');
  int i = t.length() > 0 && t[0] == '+' ? 1 : 0;
  if (i == t.length()) return false;
  for (; i < t.length(); i++) {
    if (t[i] < '0' || t[i] > '9') return false;
  }
  return true;
}

// The object of a recording whose `cdri` record exists; empty otherwise.
str recording_object(int recording) {
  table const& recs = tables::recs;
  int const record = tables::cdri.find("cid", recs.get(recording, "c"));
  if (record == 0) return str();
  return str_format("{\"file\":%d,\"from\":%j,\"to\":%j,\"agent\":%d,\"group\":%d,\"time\":%j}",
                    str::arg_int(recording), str::arg_str(tables::cdri.get(record, "f")),
                    str::arg_str(tables::cdri.get(record, "t")),
                    str::arg_int(recs.get(recording, "e").to_int()),
                    str::arg_int(recs.get(recording, "a").to_int()),
                    str::arg_str(tables::cdri.get(record, "s")));
}

// "[", the objects with "," and LF before every one but the first, "]".
void json_objects(std::vector<str> const& objects, std::vector<str>& out) {
  out.push_back("[");
  for (size_t i = 0; i < objects.size(); i++)
    out.push_back(i == 0 ? objects[i] : str(",\n") + objects[i]);
  out.push_back("]");
}

}  // namespace

int append_cdr_to_file(str const& path_in, str const& line) {
  str const path = path_in.trim(str(" \t\r\n"));
  if (path.empty()) return 0;
  str text;
  if (!file_exists(path) || file_size(path) <= 0) {
    str const separator = ctrl_read_registry(setting::cdr_field_seperator);
    for (int i = 0; i < 19; i++) {
      if (i > 0) text += separator;
      text += cdr_file_fields[i];
    }
    text += "\r\n";
  }
  return append_file(text + line, path);
}

str domain_part_of_address(str const& text) {
  str const part = text.word(1, '@');
  if (!part.empty()) return part;
  table const& aliases = tables::domain_alias;
  int const first = aliases.first_id();
  if (first == 0) return str();
  str const name = aliases.get(first, "name");
  for (int alias = aliases.next_id(first); alias != 0; alias = aliases.next_id(alias)) {
    if (aliases.get(alias, "name") != name) return str();
  }
  return name;
}

void recordings_json(int account, int count, std::vector<str>& out) {
  table const& recs = tables::recs;
  int const domain = get_user_domain(account);
  bool const extension = is_extension(account);
  std::vector<str> objects;
  int r = count > 0 ? recs.find_last("d", decimal(domain)) : 0;
  for (int looked = 0; r != 0 && looked < count; looked++, r = recs.prev_same(r, "d")) {
    int const group = recs.get(r, "a").to_int();
    bool shown;
    if (extension) {
      shown = recs.get(r, "e").to_int() == account ||
              call_hook(admin_features_hook, &admin_features_hooks::has_permission, account,
                        group, str("playrec"), false);
    } else {
      shown = group == account;
    }
    if (!shown) continue;
    str const object = recording_object(r);
    if (!object.empty()) objects.push_back(object);
  }
  json_objects(objects, out);
}

void domain_recordings_json(int domain, int skip, int count, std::vector<str>& out) {
  table const& recs = tables::recs;
  std::vector<str> objects;
  int position = 0;
  for (int r = recs.find_last("d", decimal(domain)); r != 0 && position < skip + count;
       r = recs.prev_same(r, "d"), position++) {
    if (position < skip) continue;
    str const object = recording_object(r);
    if (!object.empty()) objects.push_back(object);
  }
  json_objects(objects, out);
}

void messages_json(int account, std::vector<str>& out) {
  table const& messages = tables::messages;
  std::vector<str> objects;
  if (is_extension(account)) {
    for (int m : messages.search("user", decimal(account), table_max_row_id, 0, false)) {
      objects.push_back(str_format(
          "{\"id\":%d,\"type\":%j,\"from\":%j,\"to\":%j,\"start\":%j,\"duration\":%d,"
          "\"new\":%j,\"attribute\":%j}",
          str::arg_int(m), str::arg_str(messages.get(m, "type")),
          str::arg_str(messages.get(m, "from")), str::arg_str(messages.get(m, "to")),
          str::arg_str(messages.get(m, "start")),
          str::arg_int(messages.get(m, "duration").to_int()),
          str::arg_str(messages.get(m, "new")), str::arg_str(messages.get(m, "urgent"))));
    }
  }
  json_objects(objects, out);
}

str did_rows() {
  table const& aliases = tables::user_alias;
  std::map<str, str> rows;
  for (int alias : aliases.list(table_max_row_id, 0, false)) {
    str const number = aliases.get(alias, "name");
    if (number.length() < 7 || !is_plus_number(number)) continue;
    str const domain = get_domain_name(aliases.get(alias, "domain").to_int());
    int const account = aliases.get(alias, "user").to_int();
    str const display = get_display_name(account);
    str const name = get_user_name(account);
    str const shown = display.empty() ? name : display + str("(") + name + ")";
    rows[domain + number] = str_format("<td>%s</td><td>%s</td><td>%s</td>",
                                       str::arg_str(html_escape(number)),
                                       str::arg_str(html_escape(domain)),
                                       str::arg_str(html_escape(shown)));
  }
  return map_to_html_rows(rows, true, true, true);
}

str custom_template_rows(bool domain_scope, bool account_scope, int domain, int account,
                         str const& language) {
  table const& pages = tables::webpages;
  str const want_domain = domain_scope || account_scope ? decimal(domain) : str();
  str const want_user = account_scope ? decimal(account) : str();
  str const blanks(std::string(34, ' ').c_str());
  std::map<str, str> rows;
  for (int page : pages.list(table_max_row_id, 0, false)) {
    if (pages.get(page, "domain") != want_domain || pages.get(page, "user") != want_user) continue;
    str const name = pages.get(page, "name");
    // The name inside a script string inside an attribute.
    str const argument = html_attr_escape(js_escape(name));
    rows[name + decimal(page)] = str_format(
        "<td>%s</td><td>%s</td>%s<td><img src=\"img/edit.gif\" "
        "onclick=\"return modify_template('%s');\"></td>%s<td><img src=\"img/revert.gif\" "
        "onclick=\"return revert_to_default('%s');\"></td>",
        str::arg_str(html_escape(name)), str::arg_str(html_escape(pages.get(page, "timestamp"))),
        str::arg_str(blanks), str::arg_str(argument), str::arg_str(blanks),
        str::arg_str(argument));
  }
  if (rows.empty()) {
    rows[str()] = str_format(
        "<td>%s</td><td></td><td></td><td></td>",
        str::arg_str(html_escape(admin_internal::translate_text(str(), "no_change", language))));
  }
  return map_to_html_rows(rows, true, true, false);
}

}  // namespace vantrel
