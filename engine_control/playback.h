#pragma once
// Playback and recording messages: prompt lists, music on hold, conference
// announcements, recordings to files or SIP recorders and the engine's audio
// files, and the events FileWritten and DialogRec. Every play list and music
// source is expanded (prompt_names.h) before it is written. The engine's
// readers, which act on legs, are in engine_control/engine.
// Thread-safety: control writers and readers under ctrl_run_mutex; the
// engine writers under srv_run_mutex or on the audio-file thread
// (FileWritten), which only queue text.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// ---- control-side writers -------------------------------------------------------------------

// `speed` is left out when empty; PlayAlert is always "true".
void post_set_playfile(str const& leg, str const& list, bool cache, bool loop, str const& speed);
void post_set_playfile_list(std::vector<str> const& legs, str const& list, bool cache, bool loop,
                            bool alert);
// A source "file:name" is sent as "$m/name" expanded (a name that begins with
// "$" keeps its own prefix); an empty source stops the music.
void post_set_moh_file(str const& leg, str const& source, int target_volume, int step);
void post_set_playback_speed(str const& leg, int speed);
// `primary_leg` is the id of the call object's primary leg (for `$a`).
void post_play_conference_annoucement(str const& primary_leg, str const& conference,
                                      str const& list);
// `Duration` (the setting max_rec_duration, else max_call_duration) only
// with a file; `PlayFile` only with a list.
void post_set_recording(str const& leg, str const& id, str const& file, bool compress,
                        bool append, str const& play_list);
void post_set_mute_recording(str const& leg, bool mute);
void post_change_record_filename(str const& leg, str const& id, str const& file);
void post_delete_file(str const& file, bool cache_only);

// ---- engine-side writers --------------------------------------------------------------------

void out_file_written(str const& message, str const& file);
void out_dialog_rec(int index, str const& state);

// ---- control-side readers -------------------------------------------------------------------

void soap_file_written(str const& content);
// "Turn recording %s", then call control's handle_dialog_rec.
void soap_dialog_rec(str const& content);

// Owner apps/voicemail: the end of a written file (message, file). No
// default: without the owner the event is dropped.
struct file_handler_hooks {
  void (*handle_file_written)(str const& message, str const& file) = nullptr;
};
extern hook_set<file_handler_hooks> file_handler_hook;

// ---- decoded requests (engine side) ---------------------------------------------------------

// SetRecording: flags ignore letter case; a `Duration` that is missing or
// reads as 0 or less counts as 600 seconds, so a recording is never cut to
// nothing when both duration settings are cleared.
struct set_recording_input {
  str call_id;
  str id;
  str file;
  int compress = 0;
  int append = 0;
  int duration = 600;
  str play_file;
};
set_recording_input read_set_recording(str const& content);

}  // namespace vantrel
