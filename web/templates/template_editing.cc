#include "web/templates/template_editing.h"

#include <map>
#include <vector>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "foundation/timestamp.h"
#include "foundation/xml.h"
#include "server/timezone.h"
#include "web/server/dictionary.h"
#include "web/server/file_store.h"

namespace vantrel {

namespace {

str const dictionary_file("dict.txt");

str without_mark(str const& text) {
  return text.leftstr(3) == "\xEF\xBB\xBF" ? text.midstr(3) : text;
}

// Whether the session may edit the templates of the domain and account.
bool may_edit_templates(session const& s, int domain, int user) {
  if (session::is_admin(s.type)) return true;
  if (s.type != session::domain || domain == 0) return false;
  // A domain administrator: its own domain only, and accounts of it.
  if (session_variable(s, str("domain")).to_int() != domain) return false;
  return user == 0 ||
         tables::users.get(user, "domain").to_int() == domain;
}

// The header's language codes (fields after the two leading ones, up to
// the first empty one).
std::vector<str> header_languages(str const& header) {
  str rest = header;
  (void)csv_next_field(rest, '\t');
  (void)csv_next_field(rest, '\t');
  std::vector<str> out;
  while (!rest.empty()) {
    str const code = csv_next_field(rest, '\t');
    if (code.empty()) break;
    out.push_back(code);
  }
  return out;
}

void log_missing_language(str const& lang) {
  log_line(log_webserver, 5,
           str_format("Language %s not found in dictionary", str::arg_str(lang)));
}

}  // namespace

str editor_reply(str const& text) {
  str out = "<?xml version=\"1.0\"?>\r\n<resultSet>";
  if (!text.empty()) out += str("<content>") + xml_escape(text) + "</content>";
  return out + "</resultSet>\r\n";
}

void ajax_load_template(str& answer, int domain, int user, str const& page, int use_default,
                        session const& s, int remove) {
  answer = str();
  if (!may_edit_templates(s, domain, user)) return;
  str text;
  if (!use_default) {
    str timestamp;
    text = read_web_file(page, timestamp, domain, domain == 0 ? 0 : user);
  } else {
    if (remove) delete_file(page, domain, domain == 0 ? 0 : user);
    text = without_mark(web_file_content(page, domain));
  }
  answer = editor_reply(text);
}

void ajax_load_translation(str& answer, str const& page, int use_default, str const& lang,
                           int session_type) {
  answer = str();
  if (!session::is_admin(session_type)) return;
  str file;
  if (use_default) {
    file = without_mark(web_file_content(dictionary_file, 0));
  } else {
    str timestamp;
    file = read_web_file(dictionary_file, timestamp, 0, 0);
  }
  str rest = file;
  std::vector<str> const languages = header_languages(csv_next_line(rest));
  int column = -1;
  for (size_t i = 0; i < languages.size() && column < 0; i++)
    if (languages[i] == lang) column = static_cast<int>(i);
  if (column < 0) {
    log_missing_language(lang);
    return;
  }
  str current;
  str lines;
  while (!rest.empty()) {
    str record = csv_next_line(rest);
    str const file_name = csv_next_field(record, '\t');
    if (!file_name.empty()) current = file_name;
    str const key = csv_next_field(record, '\t');
    if (current != page || key.empty()) continue;
    str text;
    for (int i = 0; i <= column && !record.empty(); i++) text = csv_next_field(record, '\t');
    lines += key + ": " + text + "\r\n";
  }
  answer = editor_reply(lines);
}

void post_dictionary_edit(str const& content, str const& page, str const& lang) {
  std::map<str, str> posted;
  str rest = content;
  while (!rest.empty()) {
    int cut = 0;
    while (cut < rest.length() && rest[cut] != '\r' && rest[cut] != '\n') cut++;
    str const line = rest.leftstr(cut);
    rest = rest.midstr(cut < rest.length() ? cut + 1 : cut);
    int const colon = line.find(":");
    if (colon <= 0) continue;
    str const key = line.leftstr(colon);
    str const value = line.midstr(colon + 1).trim(str(" "));
    posted[key] = value;
    dict_set(page, key, lang, value);
  }

  str timestamp;
  str file = read_web_file(dictionary_file, timestamp, 0, 0);
  str const header = csv_next_line(file);
  std::vector<str> const languages = header_languages(header);
  int column = -1;
  for (size_t i = 0; i < languages.size(); i++)
    if (languages[i] == lang) column = static_cast<int>(i);  // the later one wins
  if (column < 0) {
    log_missing_language(lang);
    return;
  }
  str out = header + "\r\n";
  str current;
  while (!file.empty()) {
    str const line = csv_next_line(file);
    str record = line;
    str const file_name = csv_next_field(record, '\t');
    if (!file_name.empty()) current = file_name;
    if (current != page) {
      out += line + "\r\n";
      continue;
    }
    str const key = csv_next_field(record, '\t');
    out += file_name + "\t" + key;
    if (!key.empty()) {
      for (size_t i = 0; i < languages.size(); i++) {
        str const old = record.empty() ? str() : csv_next_field(record, '\t');
        str value = old;
        if (static_cast<int>(i) == column) {
          auto const found = posted.find(key);
          value = found == posted.end() ? str() : found->second;
        }
        out += str("\t") + csv_quote(value, '\t');
      }
    }
    out += "\r\n";
  }

  table& pages = tables::webpages;
  str const now = format_gmt_date(atimestamp::now().get_time());
  int row = pages.find3(str("name"), dictionary_file, str("domain"), str(), str("user"), str());
  if (row == 0) {
    row = pages.create_row(false);
    if (row == 0) return;
    pages.set(row, str("name"), dictionary_file);
    pages.set(row, str("timestamp"), now);
  } else {
    pages.set(row, str("timestamp"), now);
    pages.set(row, str("editor"), str());
  }
  pages.set(row, str("content"), out, true);
  if (ctrl_read_registry(setting::write_dict) == "true" && !save_file(out, dictionary_file)) {
    log_line(log_webserver, 2, "Could not write dict.txt");
  }
}

}  // namespace vantrel
