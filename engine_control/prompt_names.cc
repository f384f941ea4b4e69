// Prompt-name expansion.
#include "engine_control/prompt_names.h"

#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/dialog_handlers.h"

namespace vantrel {

namespace {

// The call object of the leg's row; 0 when there is no row.
int call_of_leg(str const& leg_id) {
  int const row = leg_id.empty() ? 0 : tables::legs.find("id", leg_id);
  return row == 0 ? 0 : tables::legs.get(row, "ref").to_int();
}

str tone_language(str const& leg_id) {
  str language;
  int const call = call_of_leg(leg_id);
  if (call != 0) {
    int const domain = call_hook(dialog_control_hook, &dialog_control_hooks::call_domain, call);
    if (domain > 0) language = tables::domains.get(domain, "lang_tones");
  }
  if (language.empty()) language = ctrl_read_registry(setting::language_tones);
  if (language.empty()) language = "en";
  return language;
}

}  // namespace

str expand_audio_files(str const& leg_id, str const& list) {
  str result;
  str audio_language;
  bool audio_known = false;
  for (int i = 0;; ++i) {
    str word = list.word(i, ' ');
    if (word.empty()) break;
    if (word.length() >= 2 && word[0] == '$') {
      switch (word[1]) {
        case 'a':
          if (!audio_known) {
            audio_language = call_hook(dialog_control_hook, &dialog_control_hooks::call_language,
                                       call_of_leg(leg_id));
            audio_known = true;
          }
          word = str("audio_") + audio_language + word.midstr(2);
          break;
        case 't':
          word = str("audio_") + tone_language(leg_id) + word.midstr(2);
          break;
        case 'm':
          word = str("audio_moh") + word.midstr(2);
          break;
        default:
          break;
      }
    }
    if (!result.empty()) result += ' ';
    result += word;
  }
  return result;
}

}  // namespace vantrel
