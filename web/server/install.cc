#include "web/server/install.h"

#include <cstring>

#include "server/hooks.h"
#include "server/meminfo.h"
#include "web/server/dispatcher.h"
#include "web/server/input.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/text_helpers.h"
#include "web/server/web_auth.h"
#include "web/server/webrtc.h"

namespace vantrel {

void install_web_server_hooks() {
  web_hook.install({.clean_phone_number = clean_phone_number,
                    .on_input = on_input,
                    .arm_idle_timeout = arm_idle_timeout,
                    .next_file_chunk = next_file_chunk,
                    .http_request_count = http_request_count});
  install_webrtc_hooks();
  for (int i = 0; i < meminfo_count_lines; i++) {
    if (std::strcmp(meminfo_labels[i], "sessions") == 0) meminfo_counter[i] = session_count;
  }
}

}  // namespace vantrel
