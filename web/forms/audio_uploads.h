#pragma once
// The administrator's music-on-hold and system audio pages: WAV uploads
// described in `mohs` and `audiofiles`, and the engine told to forget a
// cached audio file. Every name from a form stays inside its folder.
// Main thread, with ctrl_run_mutex held.

#include <map>

#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/server/sessions.h"

namespace vantrel {

// A file name without any folder: not empty, no "/", "\" or "..".
bool plain_file_name(str const& name);

// savemoh: fields name, type, file, domain, upload, moh (row id, 0 new).
// Nothing without name and type. With an upload, the file must be a plain
// name and the upload WAV data, stored as audio_moh/<file>; a refused
// upload saves nothing (logged). The row's string is the source
// specification of type and file.
void save_moh_from_form(session& s, std::map<str, str> const& fields);
// saveaudio: fields file (a path inside the working folder, or a plain
// name under audio_<language>/; empty: name), atype, name, desc, domain,
// upload, audio (row id, 0 new). Nothing without name and upload; a
// non-WAV upload, a path leaving the working folder or a failed write
// stores no row (each logged).
void save_audio_from_form(session& s, std::map<str, str> const& fields);
// Logs "Clearing %s from the wav cache"; a name is posted to the engine
// (DeleteFile, cache only).
void clear_wav_cache(str const& file);
// The language of the system's prompts: the setting language_audio, "en"
// when it is empty.
str audio_language();

void savemoh_command(form_call& call);
void newmoh_command(form_call& call);
void editmoh_command(form_call& call);
void saveaudio_command(form_call& call);
void clear_wavcache_command(form_call& call);

}  // namespace vantrel
