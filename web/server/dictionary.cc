// The web dictionary: lookups with their fallbacks and placeholders, the
// changes of single entries, the dictionary service, and the dictionary
// file.
#include "web/server/dictionary.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "server/startup.h"
#include "web/server/file_store.h"
#include "web/server/http_client_hooks.h"
#include "web/server/sessions.h"

namespace vantrel {

class_language web_dictionary;
str dictionary_service_url;
str dictionary_service_user;

namespace {

str const english("en");

str language_or_english(str const& language) { return language.empty() ? english : language; }

// The text of one lookup step; empty on a miss.
str const& dict_step(str const& file, str const& item, str const& language) {
  bool found = false;
  return dict_find(file, item, language, false, found);
}

void ignore_reply(int, str const&) {}

void post_to_service(str const& body, http_reply_callback callback) {
  str scheme, host, path;
  call_hook(http_client_hook, &http_client_hooks::split_url, dictionary_service_url, scheme, host,
            path);
  call_hook(http_client_hook, &http_client_hooks::http_client_request, 0, str("dictionary"), scheme,
            host, path, str("POST"), body, str("Content-Type: application/json\r\n"), callback);
}

// A text as one cell of the dictionary file: line breaks and tabs as
// blanks, quoted when needed.
str dictionary_cell(str const& text) {
  str flat = text;
  char* p = flat.get_buffer();
  for (int i = 0; i < flat.length(); i++) {
    if (p[i] == '\r' || p[i] == '\n' || p[i] == '\t') p[i] = ' ';
  }
  return csv_quote(flat, '\t');
}

}  // namespace

str dictionary_file_name() { return str_format("dict-%S.txt", str::arg_cstr(server_version)); }

str& dict_find(str const& file, str const& item, str const& language, bool create, bool& found) {
  static str missing;
  found = false;
  if (!create) {
    missing.clear();
    auto const f = web_dictionary.files.find(file);
    if (f == web_dictionary.files.end()) return missing;
    auto const i = f->second.items.find(item);
    if (i == f->second.items.end()) return missing;
    auto const l = web_dictionary.languages.find(language);
    if (l == web_dictionary.languages.end()) return missing;
    std::vector<str>& texts = i->second.texts;
    if (l->second >= static_cast<int>(texts.size())) return missing;
    found = !texts[l->second].empty();
    return texts[l->second];
  }
  auto& languages = web_dictionary.languages;
  auto l = languages.find(language);
  if (l == languages.end()) {
    l = languages.emplace(language, static_cast<int>(languages.size())).first;
  }
  std::vector<str>& texts = web_dictionary.files[file].items[item].texts;
  if (texts.size() < languages.size()) texts.resize(languages.size());
  found = !texts[l->second].empty();
  return texts[l->second];
}

str dict_lookup(str const& file, str const& item, str const& language_given) {
  str const& language = language_given.empty() ? english : language_given;
  // Only an item with a "#" names an entry of another file.
  bool const has_entry = item.contains('#');
  str const other_file = has_entry ? item.word(0, '#') : str();
  str const entry = has_entry ? item.word(1, '#') : str();
  struct step {
    str const& file;
    str const& item;
    str const& language;
    bool used;
  } const steps[] = {
      // clang-format off
      {file, item, language, true},
      {other_file, entry, language, !entry.empty()},
      {empty_str, item, language, true},
      {file, item, english, true},
      {empty_str, item, english, true},
      {other_file, entry, english, !entry.empty()},
      // clang-format on
  };
  for (step const& s : steps) {
    if (!s.used) continue;
    str const& text = dict_step(s.file, s.item, s.language);
    if (!text.empty()) return braces_to_empty(text);
  }
  if (language == english) {
    log_line(
        log_webserver, 4,
        str_format("Dictionary: Item %s %s not found", str::arg_str(file), str::arg_str(item)));
  } else {
    log_line(log_webserver, 8,
             str_format("Dictionary: Item %s %s %s not found", str::arg_str(file),
                        str::arg_str(item), str::arg_str(language)));
  }
  return str();
}

str translate(str const& file, str const& item, str const& language) {
  return dict_lookup(file, item, language);
}

str translate_if_found(str const& file, str const& item, str const& language) {
  bool found = false;
  str const& text = dict_find(file, item, language_or_english(language), false, found);
  return found ? braces_to_empty(text) : str();
}

str translate_for_session(str const& session_id, str const& file, str const& item) {
  str language = english;
  if (session_exists(session_id)) {
    str const chosen = session_variable(get_session(session_id), "langsel");
    if (!chosen.empty()) language = chosen;
  }
  if (!item.word(1, ' ').empty()) {
    return translate_with_args(file, item, language, get_session(session_id).variables);
  }
  return dict_lookup(file, item, language);
}

str translate_with_args(str const& file, str const& item, str const& language,
                        std::map<str, str> const& variables) {
  str text = dict_lookup(file, item.word(0, ' ').trim(str_whitespace), language);
  for (int n = 0;; n++) {
    str const part = item.word(n + 1, ' ');
    if (part.empty()) break;
    str const name = part.trim(str_whitespace);
    str const placeholder = str_format("{%d}", str::arg_int(n));
    int const at = text.find(placeholder);
    if (at < 0) break;
    auto const it = variables.find(name);
    str const value = it == variables.end() ? str() : it->second;
    text = text.leftstr(at) + value + text.midstr(at + placeholder.length());
  }
  return text;
}

void dict_set(str const& file, str const& item, str const& language, str const& text) {
  bool found = false;
  dict_find(file, item, language_or_english(language), true, found) = text;
}

bool dictionary_name_storable(str const& name) {
  // Names are written without quotes, and the reader pairs double quotes
  // wherever they stand in a line, so a quote anywhere in a name would join
  // the lines up to the next quote.
  return !name.contains('\t') && !name.contains('\r') && !name.contains('\n') &&
         !name.contains('"');
}

void store_translation(str const& file, str const& entry, str const& language, str const& text,
                       int upload) {
  if (upload) {
    post_to_service(
        str_format("{\"action\":\"add-translation\",\r\n\"file\":%j,\r\n\"entry\":%j,\r\n"
                   "\"lang\":%j,\r\n\"user\":%j,\r\n\"content\":%j}",
                   str::arg_str(file), str::arg_str(entry), str::arg_str(language),
                   str::arg_str(dictionary_service_user), str::arg_str(text)),
        ignore_reply);
  }
  dict_set(file, entry, language, text);
  if (upload) (void)save_dictionary();
}

void fetch_latest_translations() {
  post_to_service(str("{\"action\":\"get-latest\"}"), latest_translations_received);
}

void latest_translations_received(int status, str const& body) {
  if (status < 200 || status > 299) return;
  json const reply(body);
  if (reply.get_type() != json::type_array) return;
  for (json const& element : reply.get_array()) {
    if (element.get_type() != json::type_object) continue;
    str const file = element.get_member_string("file");
    str const entry = element.get_member_string("entry");
    str const language = element.get_member_string("lang");
    if (!dictionary_name_storable(file) || !dictionary_name_storable(entry) ||
        !dictionary_name_storable(language)) {
      log_line(log_webserver, 4,
               str_format("Dictionary: the service's item %j of file %j was not taken: a name "
                          "holds a tab, a line break or a double quote",
                          str::arg_str(entry), str::arg_str(file)));
      continue;
    }
    store_translation(file, entry, language, element.get_member_string("content"), 0);
  }
}

int save_dictionary() {
  std::vector<str> order = {str("en"), str("de"), str("fr"), str("sp")};
  for (auto const& [code, column] : web_dictionary.languages) {
    if (code != "en" && code != "de" && code != "fr" && code != "sp") order.push_back(code);
  }
  std::vector<int> columns;
  str out("\t");
  for (str const& code : order) {
    auto const it = web_dictionary.languages.find(code);
    columns.push_back(it == web_dictionary.languages.end() ? -1 : it->second);
    out += '\t';
    out += code;
  }
  out += "\r\n";
  for (auto const& [name, file] : web_dictionary.files) {
    bool first = true;
    for (auto const& [key, item] : file.items) {
      if (first) out += name;
      first = false;
      out += '\t';
      out += key;
      for (int column : columns) {
        out += '\t';
        if (column >= 0 && column < static_cast<int>(item.texts.size())) {
          out += dictionary_cell(item.texts[column]);
        }
      }
      out += "\r\n";
    }
  }
  return save_file(out, web_directory + dictionary_file_name());
}

void load_dictionary(str const& fallback) {
  // A dictionary of this version is an option, not something a fresh
  // folder lacks: only its absence is not logged.
  str const versioned = dictionary_file_name();
  str content = web_file_exists(versioned) ? read_web_file(versioned) : str();
  if (content.empty()) content = read_web_file(fallback);
  str header = csv_next_line(content);
  (void)csv_next_field(header, '\t');
  (void)csv_next_field(header, '\t');
  std::vector<str> codes;
  while (!header.empty()) {
    str const code = csv_next_field(header, '\t');
    if (!code.empty()) codes.push_back(code);
  }
  ctrl_write_registry(setting::languages_web, join_words(codes), true);
  web_dictionary.files.clear();
  web_dictionary.languages.clear();
  str file;
  while (!content.empty()) {
    str row = csv_next_line(content);
    str const name = csv_next_field(row, '\t');
    if (!name.empty()) file = name;
    str const key = csv_next_field(row, '\t');
    if (key.empty()) continue;
    for (str const& code : codes) {
      str const text = csv_next_field(row, '\t');
      if (text.empty()) continue;
      bool found = false;
      dict_find(file, key, code, true, found) = text;
    }
  }
}

}  // namespace vantrel
