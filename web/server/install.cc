#include "web/server/install.h"

#include <cstring>

#include "config/hooks.h"
#include "routing/outbound/neighbours.h"
#include "server/hooks.h"
#include "server/meminfo.h"
#include "server/timezone.h"
#include "web/server/dictionary.h"
#include "web/server/dispatcher.h"
#include "web/server/file_store.h"
#include "web/server/first_login.h"
#include "web/server/input.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/text_helpers.h"
#include "web/server/web_auth.h"
#include "web/server/webrtc.h"

namespace vantrel {

void install_web_server_hooks() {
  // The store is filled here, so that libraries above this one that ship
  // files of their own register them later and win on equal names.
  register_built_in_files();
  web_hook.install({.register_builtin_files = register_built_in_files,
                    .get_file = [](str const& name) { return web_pages::get_file(name); },
                    .load_dictionary = [](str const& name, str const&) { load_dictionary(name); },
                    .clean_phone_number = clean_phone_number,
                    .on_input = on_input,
                    .arm_idle_timeout = arm_idle_timeout,
                    .next_file_chunk = next_file_chunk,
                    .http_request_count = http_request_count,
                    .before_serving = prepare_first_login});
  web_file_hook.install({.read_web_file = [](str const& name) { return read_web_file(name); }});
  outbound_web_hook.install({.translate = translate});
  timezone_translate = translate;
  install_webrtc_hooks();
  for (int i = 0; i < meminfo_count_lines; i++) {
    if (std::strcmp(meminfo_labels[i], "sessions") == 0) meminfo_counter[i] = session_count;
  }
}

}  // namespace vantrel
