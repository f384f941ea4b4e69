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
#include "web/templates/commands.h"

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

// The conditionals that hide the page until their partner: opener ->
// closer.
struct conditional_pair {
  char const* open;
  char const* close;
};
constexpr conditional_pair conditional_pairs[] = {
    {"if", "fi"}, {"ifn", "fin"}, {"start_enabled", "end_enabled"}, {"lang_on", "lang_off"}};

// The known loop types (loops.h).
constexpr char const* loop_types[] = {"missed", "dialed", "received", "adrbook"};

int line_at(std::string_view text, size_t at) {
  int line = 1;
  for (size_t i = 0; i < at && i < text.size(); i++) line += text[i] == '\n';
  return line;
}

str tag_words(std::string_view text, size_t from, size_t close) {
  return str(text.substr(from, close - from)).trim(str(" \t\r\n"));
}

str line_error(std::string_view text, size_t at, str const& what) {
  return str_format("line %d: %s", str::arg_int(line_at(text, at)), str::arg_str(what));
}

}  // namespace

str template_syntax_error(str const& content) {
  std::string_view const text = content.view();
  struct open_conditional {
    str words;
    char const* close;
    size_t at;
  };
  std::vector<open_conditional> open;
  size_t scan = 0;
  while (true) {
    size_t const brace = text.find('{', scan);
    if (brace == std::string_view::npos) break;
    std::string_view const at = text.substr(brace);
    bool const command = at.starts_with("{ssi");
    bool const translation = at.starts_with("{lng");
    bool const loop = at.starts_with("{loop start");
    if (at.starts_with("{loop end")) {
      return line_error(text, brace, str("{loop end} without its {loop start}"));
    }
    if (!command && !translation && !loop) {
      scan = brace + 1;
      continue;
    }
    size_t const close = text.find('}', brace);
    str const head(at.substr(0, loop ? 11 : 4));
    if (close == std::string_view::npos) {
      return line_error(text, brace, head + str(" is not closed"));
    }
    scan = close + 1;
    if (translation) continue;
    if (loop) {
      str const spec = tag_words(text, brace + 11, close);
      bool known = false;
      for (char const* type : loop_types) known = known || spec.word(0, ' ') == type;
      if (!known) {
        return line_error(text, brace, str_format("unknown loop type \"%s\"", str::arg_str(spec)));
      }
      size_t const end = text.find("{loop end", close);
      size_t const inner = text.find("{loop start", close);
      if (end == std::string_view::npos || text.find('}', end) == std::string_view::npos) {
        return line_error(text, brace, str("{loop start} has no {loop end}"));
      }
      if (inner != std::string_view::npos && inner < end) {
        return line_error(text, inner, str("a loop inside a loop"));
      }
      scan = text.find('}', end) + 1;
      continue;
    }
    // "{ssi", one byte, then the command's words (as the processor reads
    // them).
    str const words = brace + 5 <= close ? tag_words(text, brace + 5, close) : str();
    str const name = words.word(0, ' ');
    if (name.empty()) return line_error(text, brace, str("{ssi} names no command"));
    if (find_ssi_command(name) < 0) {
      return line_error(text, brace, str_format("unknown command %s", str::arg_str(name)));
    }
    str const args = words.words_from(1, ' ');
    for (conditional_pair const& pair : conditional_pairs) {
      if (name == pair.open) open.push_back({args, pair.close, brace});
      if (name != pair.close) continue;
      if (open.empty() || str(open.back().close) != name || open.back().words != args) {
        return line_error(text, brace,
                          str_format("{ssi %s} closes no {ssi %S %s}", str::arg_str(words),
                                     str::arg_cstr(pair.open), str::arg_str(args)));
      }
      open.pop_back();
    }
  }
  if (!open.empty()) {
    return line_error(text, open.back().at,
                      str_format("this conditional has no {ssi %S %s}: the rest of the page would "
                                 "stay hidden",
                                 str::arg_cstr(open.back().close), str::arg_str(open.back().words)));
  }
  return str();
}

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

namespace {

// One line of dict.txt as read: the line itself, the page it belongs to
// (its first field, or the page of the line before), its key and its
// translations in header order.
struct dictionary_line {
  str text;
  str page;
  str key;
  std::vector<str> texts;
};

struct dictionary_text {
  str header;
  std::vector<str> languages;
  std::vector<dictionary_line> lines;
};

dictionary_text read_dictionary(str file) {
  dictionary_text d;
  d.header = csv_next_line(file);
  d.languages = header_languages(d.header);
  str current;
  while (!file.empty()) {
    dictionary_line line;
    line.text = csv_next_line(file);
    str record = line.text;
    str const file_name = csv_next_field(record, '\t');
    if (!file_name.empty()) current = file_name;
    line.page = current;
    line.key = csv_next_field(record, '\t');
    for (size_t i = 0; i < d.languages.size() && !record.empty(); i++) {
      line.texts.push_back(csv_next_field(record, '\t'));
    }
    d.lines.push_back(line);
  }
  return d;
}

// The column of the language (the later one when a code occurs twice);
// -1 when the header has none.
int language_column(dictionary_text const& d, str const& lang) {
  int column = -1;
  for (size_t i = 0; i < d.languages.size(); i++)
    if (d.languages[i] == lang) column = static_cast<int>(i);
  return column;
}

str text_in(dictionary_line const& line, int column) {
  return column < static_cast<int>(line.texts.size()) ? line.texts[column] : str();
}

// The line of the page's key; null when the page has none.
dictionary_line const* line_of(dictionary_text const& d, str const& page, str const& key) {
  for (dictionary_line const& line : d.lines)
    if (line.page == page && line.key == key) return &line;
  return nullptr;
}

// What the editor shows for a key of the page: the page's own text, else
// (for a page of its own) the common one.
str shown_text(dictionary_text const& d, str const& page, str const& key, int column) {
  dictionary_line const* own = line_of(d, page, key);
  if (own != nullptr) return text_in(*own, column);
  dictionary_line const* common = page.empty() ? nullptr : line_of(d, str(), key);
  return common == nullptr ? str() : text_in(*common, column);
}

// The keys of the "{lng key}" tags of a template, in their order, once each.
std::vector<str> translated_keys(str const& page_text) {
  std::vector<str> keys;
  std::string_view const text = page_text.view();
  for (size_t at = text.find("{lng"); at != std::string_view::npos; at = text.find("{lng", at + 1)) {
    size_t const close = text.find('}', at);
    if (close == std::string_view::npos || at + 5 > close) break;
    str key = str(text.substr(at + 5, close - at - 5)).trim(str(" \t\r\n")).word(0, ' ');
    if (key.leftstr(1) == "*" || key.leftstr(1) == "$") key = key.midstr(1);
    if (key.empty() || key.contains('#')) continue;
    bool seen = false;
    for (str const& k : keys) seen = seen || k == key;
    if (!seen) keys.push_back(key);
  }
  return keys;
}

str dictionary_line_text(str const& page_field, str const& key, std::vector<str> const& texts) {
  str out = page_field + "\t" + key;
  for (str const& text : texts) out += str("\t") + csv_quote(text, '\t');
  return out;
}

}  // namespace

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
  dictionary_text const d = read_dictionary(file);
  int const column = language_column(d, lang);
  if (column < 0) {
    log_missing_language(lang);
    return;
  }
  str lines;
  std::vector<str> listed;
  for (dictionary_line const& line : d.lines) {
    if (line.page != page || line.key.empty()) continue;
    lines += line.key + ": " + text_in(line, column) + "\r\n";
    listed.push_back(line.key);
  }
  // A page of its own also shows the common texts its template uses: what
  // it shows, ready to be given a text of its own.
  if (!page.empty() && web_file_exists(page)) {
    for (str const& key : translated_keys(read_web_file(page))) {
      bool seen = false;
      for (str const& k : listed) seen = seen || k == key;
      if (seen) continue;
      lines += key + ": " + shown_text(d, page, key, column) + "\r\n";
    }
  }
  answer = editor_reply(lines);
}

int post_dictionary_edit(str const& content, str const& page, str const& lang) {
  std::map<str, str> posted;
  str rest = content;
  while (!rest.empty()) {
    int cut = 0;
    while (cut < rest.length() && rest[cut] != '\r' && rest[cut] != '\n') cut++;
    str const line = rest.leftstr(cut);
    rest = rest.midstr(cut < rest.length() ? cut + 1 : cut);
    int const colon = line.find(":");
    if (colon <= 0) continue;
    posted[line.leftstr(colon).trim(str(" \t"))] = line.midstr(colon + 1).trim(str(" "));
  }

  str timestamp;
  dictionary_text const d = read_dictionary(read_web_file(dictionary_file, timestamp, 0, 0));
  int const column = language_column(d, lang);
  if (column < 0) {
    log_missing_language(lang);
    return -1;
  }
  // Only what differs from what the editor showed is an edit: a key left
  // as loaded, or left out, keeps its text.
  std::map<str, str> edits;
  for (auto const& [key, value] : posted) {
    if (key.empty() || value == shown_text(d, page, key, column)) continue;
    edits[key] = value;
    dict_set(page, key, lang, value);
  }

  std::vector<str> out_lines;
  std::map<str, bool> written;
  size_t common_end = 0;  // where the common section ends: new common lines go there
  for (dictionary_line const& line : d.lines) {
    if (line.page.empty()) common_end = out_lines.size() + 1;
    auto const edit = line.page == page ? edits.find(line.key) : edits.end();
    if (edit == edits.end()) {
      out_lines.push_back(line.text);
      continue;
    }
    std::vector<str> texts = line.texts;
    texts.resize(d.languages.size());
    texts[column] = edit->second;
    str record = line.text;
    str const page_field = csv_next_field(record, '\t');
    out_lines.push_back(dictionary_line_text(page_field, line.key, texts));
    written[line.key] = true;
  }
  // Keys the page had no line for: new lines, in the common section for
  // the common texts, else at the end under the page's name.
  std::vector<str> added;
  for (auto const& [key, value] : edits) {
    if (written.count(key)) continue;
    std::vector<str> texts(d.languages.size());
    texts[column] = value;
    added.push_back(dictionary_line_text(page.empty() || !added.empty() ? str() : page, key, texts));
  }
  if (page.empty()) {
    out_lines.insert(out_lines.begin() + static_cast<long>(common_end), added.begin(), added.end());
  } else {
    out_lines.insert(out_lines.end(), added.begin(), added.end());
  }
  str out = d.header + "\r\n";
  for (str const& line : out_lines) out += line + "\r\n";

  table& pages = tables::webpages;
  str const now = format_gmt_date(atimestamp::now().get_time());
  int row = pages.find3(str("name"), dictionary_file, str("domain"), str(), str("user"), str());
  if (row == 0) {
    row = pages.create_row(false);
    if (row == 0) return static_cast<int>(edits.size());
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
  return static_cast<int>(edits.size());
}

}  // namespace vantrel
