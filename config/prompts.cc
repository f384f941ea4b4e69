// Audio-language folders and the record of optional prompts.

#include "config/prompts.h"

#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"

namespace vantrel {

std::set<str> prompt_file_set;

namespace {

str prompt_path(str const& language, str const& name) {
  return str_format("audio_%s/%s.wav", str::arg_str(language), str::arg_str(name));
}

}  // namespace

void register_prompt_file(str const& name, str const& language) {
  str path = prompt_path(language, name);
  if (!load_file(path, 1).empty()) prompt_file_set.insert(path);
}

void register_language_prompts(str const& language) {
  for (char const* name : optional_prompt_names) register_prompt_file(str(name), language);
}

void scan_audio_languages() {
  str listing = list_directory(str("."), 1);
  str tones;
  str audio;
  str const prefix("audio_");
  while (!listing.empty()) {
    str line = listing.cut_line();
    str entry = line.word(0, ' ');
    if (line.word(1, ' ') != "dir") continue;
    if (entry.length() <= prefix.length() || entry.leftstr(prefix.length()) != prefix) continue;
    str language = entry.midstr(prefix.length());
    if (language == "moh") continue;
    if (!load_file(entry + str("/ringback.wav"), 1).empty()) {
      if (!tones.empty()) tones += ' ';
      tones += language;
    }
    if (!load_file(entry + str("/bi_1.wav"), 1).empty()) {
      if (!audio.empty()) audio += ' ';
      audio += language;
      register_language_prompts(language);
    }
  }
  // Stored plainly under the settings lock: no side effect, no saving.
  if (!tones.empty()) ctrl_write_setting(setting::languages_tones, tones);
  if (!audio.empty()) ctrl_write_setting(setting::languages_audio, audio);
}

bool prompt_exists(str const& reference, str const& language) {
  int slash = reference.find(str("/"));
  str base = reference;
  if (slash >= 0) base = reference.midstr(slash + 1).word(0, '.');
  return prompt_file_set.count(prompt_path(language, base)) != 0;
}

}  // namespace vantrel
