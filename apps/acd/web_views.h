#pragma once
// The queue's views other than its statistics: the call history with
// recording links, the live rows of its current calls, the same calls as a
// phone directory document, and the queue's announcement files ("wavfile"
// and a number): path, links, data and deletion. Only the deletion changes
// anything; the file of a field is made from the number and the queue's
// account, never from a name a request chose.
// Thread-safety: control half, under ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// "recordings/acd<number>_<queue's users id>.wav".
str acd_recording_path(int queue, str const& number);
// The number of a "wavfile<number>" field; false for any other name.
bool acd_recording_field(str const& field, str& number);
// Playback and delete links when the field's file exists and is not empty.
str acd_recording_links(int queue, str const& field, str const& page);
// The field's file path when it exists and is not empty.
str acd_recording_file(int queue, str const& field);
// The field's file bytes (empty, with the reader's log line, when missing).
str acd_recording_data(int queue, str const& field);
// Removes the file, tells the engine to drop it from its cache and empties
// the field's column of the queue (also when the file was gone).
void acd_delete_recording(int queue, str const& field);
// HTML rows of the newest `count` call records, newest first.
str acd_recordings_page(int queue, int count);
// HTML rows of the queue's current calls, with the label of their state
// (labels are dictionary texts and go in as they are).
str acd_live_calls_rows(int domain, int queue, str const& connected_label,
                        str const& ringing_label, str const& other_label);
// The phone directory of the queue's current calls (ringing, then waiting,
// then connected); empty without calls.
str acd_queue_directory_xml(int domain, int queue);

}  // namespace vantrel
