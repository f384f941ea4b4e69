// The check of configured prompt words.

#include "apps/attendant/prompt_words.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

namespace {

bool starts_with(std::string_view text, std::string_view prefix) {
  return text.substr(0, prefix.size()) == prefix;
}

bool all_digits(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A file name without any folder.
bool bare_name(std::string_view name) {
  return !name.empty() && name.find('/') == std::string_view::npos;
}

bool prompt_word(std::string_view word) {
  if (starts_with(word, "space")) {
    std::string_view const n = word.substr(5);
    return all_digits(n) && n.find_first_not_of('0') != std::string_view::npos;
  }
  for (std::string_view prefix : {"$a/", "$t/", "$m/"}) {
    if (starts_with(word, prefix)) return bare_name(word.substr(prefix.size()));
  }
  if (starts_with(word, "audio_")) {
    size_t const slash = word.find('/');
    if (slash == std::string_view::npos || slash == 6) return false;
    for (char c : word.substr(6, slash - 6)) {
      bool const ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
      if (!ok) return false;
    }
    return bare_name(word.substr(slash + 1));
  }
  return false;
}

// The account of a per-account recording "recordings/<kind><…>.wav"; 0 for
// any other path. Kinds: att<A>, att<k>_<A>, ivr<A>, acd<k>_<A>, pag<A>,
// personal<A>-<g>, personal<A>, name<A>, ringback<A>.
int recording_account(std::string_view word) {
  if (!starts_with(word, "recordings/")) return 0;
  std::string_view name = word.substr(11);
  if (name.size() < 4 || name.substr(name.size() - 4) != ".wav") return 0;
  name.remove_suffix(4);
  auto number = [](std::string_view digits) {
    if (!all_digits(digits) || digits.size() > 9) return 0;
    return str(digits).to_int();
  };
  // "<k>_<A>" or, where allowed, "<A>" alone.
  auto indexed = [&](std::string_view rest, bool plain_allowed) {
    size_t const bar = rest.find('_');
    if (bar == std::string_view::npos) return plain_allowed ? number(rest) : 0;
    return all_digits(rest.substr(0, bar)) ? number(rest.substr(bar + 1)) : 0;
  };
  if (starts_with(name, "att")) return indexed(name.substr(3), true);
  if (starts_with(name, "acd")) return indexed(name.substr(3), false);
  if (starts_with(name, "personal")) {
    std::string_view const rest = name.substr(8);
    size_t const dash = rest.find('-');
    if (dash == std::string_view::npos) return number(rest);
    return all_digits(rest.substr(dash + 1)) ? number(rest.substr(0, dash)) : 0;
  }
  for (std::string_view kind : {"ivr", "pag", "name", "ringback"}) {
    if (starts_with(name, kind)) return number(name.substr(kind.size()));
  }
  return 0;
}

str decimal_of(int n) { return str_format("%d", str::arg_int(n)); }

bool domain_file(std::string_view word, int domain) {
  int const account = recording_account(word);
  if (account != 0) {
    return tables::users.has_row(account) &&
           tables::users.get(account, "domain").to_int() == domain;
  }
  str const name = tables::domains.get(domain, "name");
  if (!name.empty()) {
    std::string folder = "recordings/";
    folder += name.view();
    folder += '/';
    if (starts_with(word, folder) && word.size() > folder.size()) return true;
  }
  str const path(word);
  str const domain_id = decimal_of(domain);
  return tables::audiofiles.find2("name", path, "domain", domain_id) != 0;
}

}  // namespace

bool prompt_word_allowed(str const& word, prompt_scope scope, int id) {
  std::string_view const w = word.view();
  if (w.empty() || w[0] == '/' || w.find("..") != std::string_view::npos) return false;
  if (prompt_word(w)) return true;
  if (id == 0) return false;
  if (scope == prompt_scope::owner) return recording_account(w) == id;
  return domain_file(w, id);
}

str allowed_prompt_words(str const& sequence, prompt_scope scope, int id) {
  int const domain =
      scope == prompt_scope::domain ? id : tables::users.get(id, "domain").to_int();
  std::string out;
  std::string_view rest = sequence.view();
  while (!rest.empty()) {
    size_t const start = rest.find_first_not_of(" \t");
    if (start == std::string_view::npos) break;
    rest.remove_prefix(start);
    size_t const end = std::min(rest.find_first_of(" \t"), rest.size());
    str const word(rest.substr(0, end));
    rest.remove_prefix(end);
    if (!prompt_word_allowed(word, scope, id)) {
      log_line_domain(log_app, 4, domain,
                      str_format("Prompt word %s refused", str::arg_str(word)));
      continue;
    }
    if (!out.empty()) out += ' ';
    out += word.view();
  }
  return str(std::string_view(out));
}

}  // namespace vantrel
