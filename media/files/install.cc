// The audio files' hooks into the server core.
#include "media/files/install.h"

#include "media/files/audio_thread.h"
#include "server/hooks.h"

namespace vantrel {

void install_media_files_hooks() { audio_files_hook.install({.audio_func = audio_func}); }

}  // namespace vantrel
