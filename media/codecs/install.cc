// The codec library's hooks into the server core and the settings writer.
#include "media/codecs/install.h"

#include "config/hooks.h"
#include "media/codecs/codec_numbers.h"
#include "server/hooks.h"

namespace vantrel {

void install_media_codecs_hooks() {
  codecs_hook.install({.register_codecs = init_codec_table});
  codec_list_hook.install({.build_default_codec_list = build_default_codec_list});
}

}  // namespace vantrel
