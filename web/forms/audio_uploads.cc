#include "web/forms/audio_uploads.h"

#include "config/config_document.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "media/files/wav.h"
#include "server/timezone.h"
#include "web/forms/file_uploads.h"
#include "web/forms/neighbours.h"

namespace vantrel {

namespace {

str field_of(std::map<str, str> const& fields, char const* name) {
  return parameter_value(fields, str(name));
}

// A line of the web-server category, also in the log of the form's domain.
void audio_log(int level, std::map<str, str> const& fields, str const& text) {
  log_line_domain(log_webserver, level, field_of(fields, "domain").to_int(), text);
}

str two_digits(int n) { return str_format("%02d", str::arg_int(n)); }

str local_date_text() {
  time_date_struct const t =
      get_localtime3(atimestamp::now().get_time(), get_system_timezone());
  return str_format("%d/%d/%d %s:%s:%s", str::arg_int(t.year), str::arg_int(t.month),
                    str::arg_int(t.day), str::arg_str(two_digits(t.hour)),
                    str::arg_str(two_digits(t.minute)), str::arg_str(two_digits(t.second)));
}

}  // namespace

bool plain_file_name(str const& name) {
  return !name.empty() && name.find("/") < 0 && name.find("\\") < 0 && name.find("..") < 0;
}

str audio_language() {
  str const language = ctrl_read_registry(setting::language_audio);
  return language.empty() ? str("en") : language;
}

void save_moh_from_form(session&, std::map<str, str> const& fields) {
  str const name = field_of(fields, "name");
  str const type = field_of(fields, "type");
  if (name.empty() || type.empty()) return;
  str const file = field_of(fields, "file");
  str const upload = field_of(fields, "upload");
  // The media side reads the file under audio_moh/: a name with a folder
  // in it would reach outside.
  if (!file.empty() && !plain_file_name(file)) {
    audio_log(3, fields, str_format("MoH: %s is no plain file name", str::arg_str(file)));
    return;
  }
  bool const uploaded = !upload.empty() && !file.empty();
  if (uploaded) {
    // A refused upload stores nothing: a row naming a file that was never
    // written would play silence.
    if (!is_wav_data(upload)) {
      audio_log(5, fields, str_format("MoH: %s is not a wav file", str::arg_str(file)));
      return;
    }
    str const path = str("audio_moh/") + file;
    if (!save_file(upload, path)) return;  // logged by save_file
    audio_log(5, fields,
              str_format("MoH: %s is has been created on the PBX", str::arg_str(path)));
  }
  table& mohs = tables::mohs;
  int row = field_of(fields, "moh").to_int();
  if (row == 0 || !mohs.has_row(row)) {
    row = mohs.create_row(false);
    if (row == 0) return;
  }
  mohs.set(row, str("name"), name);
  mohs.set(row, str("type"), type);
  mohs.set(row, str("file"), file);
  if (!uploaded && !file.empty() && !file_exists(str("audio_moh/") + file)) {
    audio_log(5, fields,
              str_format("MoH: Please verify you have %s under audio_moh folder",
                         str::arg_str(file)));
  }
  mohs.set(row, str("domain"), field_of(fields, "domain"));
  mohs.set(row, str("string"), make_source_spec(type, file), true);
}

void save_audio_from_form(session& s, std::map<str, str> const& fields) {
  str const name = field_of(fields, "name");
  str const upload = field_of(fields, "upload");
  if (name.empty() || upload.empty()) return;
  str const file = field_of(fields, "file");
  str path;
  if (file.find("/") >= 0 || file.find("\\") >= 0) {
    if (!working_path_inside(file)) {
      audio_log(3, fields,
                str_format("audiofile: %s refused: the path leaves the working folder",
                           str::arg_str(file)));
      return;
    }
    path = file;
  } else {
    str const base = file.empty() ? name : file;
    if (!plain_file_name(base)) {
      audio_log(3, fields,
                str_format("audiofile: %s refused: the name leaves the working folder",
                           str::arg_str(base)));
      return;
    }
    path = str("audio_") + audio_language() + "/" + base;
  }
  if (!is_wav_data(upload)) {
    audio_log(5, fields, str_format("audiofile: %s is not a wav file", str::arg_str(name)));
    return;
  }
  if (!save_file(upload, path)) {
    audio_log(1, fields,
              str_format("audiofile: failed to write %s, file may already exists",
                         str::arg_str(name)));
    return;
  }
  table& files = tables::audiofiles;
  int row = field_of(fields, "audio").to_int();
  if (row == 0 || !files.has_row(row)) {
    row = files.create_row(false);
    if (row == 0) return;
  }
  files.set(row, str("name"), path);
  files.set(row, str("atype"), field_of(fields, "atype"));
  files.set(row, str("desc"), field_of(fields, "desc"));
  files.set(row, str("who"), session_variable(s, str("login_account")) + "@" +
                                 session_variable(s, str("ip")));
  files.set(row, str("date"), local_date_text());
  files.set(row, str("domain"), field_of(fields, "domain"), true);
  audio_log(5, fields,
            str_format("audiofile: %s is has been created on the PBX", str::arg_str(path)));
}

void clear_wav_cache(str const& file) {
  log_line(log_general, 0, str_format("Clearing %s from the wav cache", str::arg_str(file)));
  if (!file.empty()) post_delete_file(file, true);
}

void savemoh_command(form_call& call) {
  save_moh_from_form(call.s, call.request.parameters);
  call_hook(forms_admin_hook, &forms_admin_hooks::load_moh_vars, call.s, 0);
}
void newmoh_command(form_call& call) {
  call_hook(forms_admin_hook, &forms_admin_hooks::load_moh_vars, call.s, 0);
}
void editmoh_command(form_call& call) {
  call_hook(forms_admin_hook, &forms_admin_hooks::load_moh_vars, call.s,
            parameter_value(call.request.parameters, str("editmoh")).to_int());
}
void saveaudio_command(form_call& call) { save_audio_from_form(call.s, call.request.parameters); }
void clear_wavcache_command(form_call& call) {
  clear_wav_cache(parameter_value(call.request.parameters, str("file")));
}

}  // namespace vantrel
