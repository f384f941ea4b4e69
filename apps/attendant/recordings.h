#pragma once
// The recordings of auto-attendant and IVR-node accounts as the web pages
// show, play back and delete them. Names: "wavfile" and "wf<k>" for an auto
// attendant, "wavfile" only for an IVR node; any other name has no file.
// Paths are relative to the working folder.
// Thread-safety: ctrl_run_mutex held (tables, engine posts).

#include "foundation/str.h"

namespace vantrel {

str attendant_recording_path(int account, str const& name);
str attendant_recording_file(int account, str const& name, str const& page);
// Playback and delete links when the file exists; values escaped.
str attendant_recording_links(int account, str const& name, str const& page);
str attendant_recording_data(int account, str const& name);
void attendant_delete_recording(int account, str const& name);

str ivrnode_recording_path(int account);
str ivrnode_recording_link(int account, str const& name, str const& page);
str ivrnode_recording_file(int account, str const& name);
str ivrnode_recording_content(int account, str const& name);
void ivrnode_delete_recording(int account, str const& name);

}  // namespace vantrel
