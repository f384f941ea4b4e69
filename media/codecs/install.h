#pragma once
// Installs the codec functions into the hook groups of the layers below:
// init_codec_table as the start-up step (server's codecs_hooks) and
// build_default_codec_list for the settings writer (config's
// codec_list_hooks). The program's main calls it before any thread starts.

namespace vantrel {

void install_media_codecs_hooks();

}  // namespace vantrel
