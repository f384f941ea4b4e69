#include "web/server/install.h"

#include "server/hooks.h"
#include "web/server/text_helpers.h"

namespace vantrel {

void install_web_server_hooks() {
  web_hook.install({.clean_phone_number = clean_phone_number});
}

}  // namespace vantrel
