#pragma once
// The audio files of an account: the recorded name and personal greetings
// of an extension, and the files the columns of attendants, IVR nodes and
// queues name. Those columns are filled by uploads and forms, so a file is
// removed only when its name lies inside the recordings folder (no "..",
// no absolute path, no link followed below the folder). A missing file is
// no error. Caller holds ctrl_run_mutex (table reads).

#include "foundation/str.h"

namespace vantrel {

// The folder every removable account file lies in.
inline constexpr char recordings_folder[] = "recordings";

// Removes the file when it lies inside the recordings folder; any other
// name is left alone with the log line "User %d: not removing %s, it is no
// file inside recordings" (config, level 3, also the domain's log).
void remove_account_file(int account, int domain, str const& path);
// The recorded name (name_recording_file) and every greeting named in
// `personal_greetings` (personal_greeting_file) of the extension.
void remove_extension_recordings(int account);

}  // namespace vantrel
