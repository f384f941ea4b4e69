// The help links of "helplinks.txt" and the help site's address.
#include "web/server/help_links.h"

#include "config/branding.h"
#include "web/server/file_store.h"

namespace vantrel {

std::map<str, str> help_links;
std::map<str, str> help_paths;

void load_help_links() {
  help_links.clear();
  str rest = web_pages::get_file("helplinks.txt");
  while (!rest.empty()) {
    str const l = rest.cut_line().trim(str_whitespace);
    if (l.empty() || l[0] == '#') continue;
    int const colon = l.find(":");
    str const key = (colon < 0 ? l : l.leftstr(colon)).trim(str_whitespace);
    str const value = colon < 0 ? str() : l.midstr(colon).trim_left(':').trim(str_whitespace);
    if (key == "path") {
      str const prefix = value.word(0, ' ');
      str language = value.word(1, ' ');
      if (language.empty()) language = "en";
      if (!prefix.empty()) help_paths[language] = prefix;
    } else if (!key.empty()) {
      help_links[key] = value;
    }
  }
}

str help_prefix(str const& language) {
  auto it = help_paths.find(language);
  if (it == help_paths.end()) it = help_paths.find(str("en"));
  if (it != help_paths.end()) return it->second;
  return get_brand_text(184);
}

str help_link(str const& key, str const& language, int reload) {
  if (reload) load_help_links();
  auto const it = help_links.find(key);
  if (it == help_links.end()) return str();
  return reload ? help_prefix(language) + it->second : it->second;
}

}  // namespace vantrel
