// Playback and recording messages.
#include "engine_control/playback.h"

#include "config/settings.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/prompt_names.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<file_handler_hooks> file_handler_hook;

namespace {

void log_play(str const& files, bool cache) {
  if (files.empty()) return;
  log_line(log_media, 8,
           str_format("Play %s, caching %s", str::arg_str(files), str::arg_str(soap_bool(cache))));
}

}  // namespace

void post_set_playfile(str const& leg, str const& list, bool cache, bool loop, str const& speed) {
  str const files = expand_audio_files(leg, list);
  log_play(files, cache);
  post_soap_request(soap_writer("SetPlayfile")
                        .leg("CallID", leg)
                        .flag("PlayLoop", loop)
                        .flag("Cache", cache)
                        .text("PlayFile", files)
                        .text_if("Speed", speed)
                        .flag("PlayAlert", 1)
                        .finish());
}

void post_set_playfile_list(std::vector<str> const& legs, str const& list, bool cache, bool loop,
                            bool alert) {
  str const files = expand_audio_files(str(), list);
  log_play(files, cache);
  soap_writer w("SetPlayfile");
  for (str const& leg : legs) w.leg("CallID", leg);
  w.flag("PlayLoop", loop).text("PlayFile", files).flag("PlayAlert", alert).flag("Cache", cache);
  post_soap_request(w.finish());
}

void post_set_moh_file(str const& leg, str const& source, int target_volume, int step) {
  str name = source;
  if (name.leftstr(5) == "file:") {
    name = name.midstr(5);
    if (name.empty() || name[0] != '$') name = str("$m/") + name;
  }
  post_soap_request(soap_writer("SetMohFile")
                        .leg("CallID", leg)
                        .text("MOHFile", expand_audio_files(leg, name))
                        .number("MOHDestination", target_volume)
                        .number("MOHDelta", step)
                        .finish());
}

void post_set_playback_speed(str const& leg, int speed) {
  post_soap_request(
      soap_writer("SetPlaybackSpeed").leg("CallID", leg).number("Speed", speed).finish());
}

void post_play_conference_annoucement(str const& primary_leg, str const& conference,
                                      str const& list) {
  post_soap_request(soap_writer("PlayConferenceAnnoucement")
                        .text("Conference", conference)
                        .text("Name", expand_audio_files(primary_leg, list))
                        .finish());
}

void post_set_recording(str const& leg, str const& id, str const& file, bool compress,
                        bool append, str const& play_list) {
  soap_writer w("SetRecording");
  w.leg("CallID", leg).text("ID", id).flag("RecordCompress", compress).text("RecordFile", file);
  if (!file.empty()) {
    str duration = ctrl_read_registry(setting::max_rec_duration);
    if (duration.empty()) duration = ctrl_read_registry(setting::max_call_duration);
    w.text("Duration", duration);
  }
  w.flag("Append", append).text_if("PlayFile", expand_audio_files(leg, play_list));
  post_soap_request(w.finish());
}

void post_set_mute_recording(str const& leg, bool mute) {
  post_soap_request(
      soap_writer("SetMuteRecording").leg("CallID", leg).flag("Mute", mute).finish());
}

void post_change_record_filename(str const& leg, str const& id, str const& file) {
  post_soap_request(soap_writer("ChangeRecordFilename")
                        .leg("CallID", leg)
                        .text("ID", id)
                        .text("RecordFile", file)
                        .finish());
}

void post_delete_file(str const& file, bool cache_only) {
  post_soap_request(
      soap_writer("DeleteFile").text("Name", file).flag("Cache", cache_only).finish());
}

void out_file_written(str const& message, str const& file) {
  post_soap_event(
      soap_writer("FileWritten").text("Message", message).text("File", file).finish());
}

void out_dialog_rec(int index, str const& state) {
  post_soap_event(
      soap_writer("DialogRec").port("Call-ID", index).text("State", state).finish());
}

void soap_file_written(str const& content) {
  soap_fields const f(content);
  call_hook(file_handler_hook, &file_handler_hooks::handle_file_written, f.text("Message"),
            f.text("File"));
}

void soap_dialog_rec(str const& content) {
  soap_fields const f(content);
  str const leg = f.text("Call-ID");
  str const state = f.text("State");
  log_line(log_soap, 6, str_format("Turn recording %s", str::arg_str(state)));
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_rec, "DialogRec")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_rec, leg, state);
}

set_recording_input read_set_recording(str const& content) {
  soap_fields const f(content);
  set_recording_input in;
  in.call_id = f.text("CallID");
  in.id = f.text("ID");
  in.file = f.text("RecordFile");
  in.compress = f.flag_nocase("RecordCompress");
  in.append = f.flag_nocase("Append");
  int const duration = f.integer("Duration", 600);
  in.duration = duration > 0 ? duration : 600;
  in.play_file = f.text("PlayFile");
  return in;
}

}  // namespace vantrel
