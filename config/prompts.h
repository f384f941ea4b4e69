#pragma once
// Audio languages and optional prompts: which "audio_<language>" folders of
// the working directory hold a language, and which of the 96 optional prompts
// exist per language. Filled at start-up and after a software update on the
// control half; prompt_exists reads the record under the same lock.

#include <set>

#include "foundation/str.h"

namespace vantrel {

constexpr int optional_prompt_count = 96;
extern char const* const optional_prompt_names[optional_prompt_count];

// Paths "audio_<language>/<name>.wav" of the optional prompts found.
extern std::set<str> prompt_file_set;

// Records the prompt when its file has content.
void register_prompt_file(str const& name, str const& language);
// Looks for every optional prompt of the language.
void register_language_prompts(str const& language);
// Lists the language folders and stores them in languages_tones and
// languages_audio (when any is found).
void scan_audio_languages();
// Whether the optional prompt of the reference ("$a/aa_sales.wav") exists
// for the language.
bool prompt_exists(str const& reference, str const& language);

}  // namespace vantrel
