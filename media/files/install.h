#pragma once
// Installs the audio-file thread into the server core's hook group
// (audio_files_hooks), so that start-up runs it with the other threads. The
// program's main calls it before any thread starts.

namespace vantrel {

void install_media_files_hooks();

}  // namespace vantrel
