// The click-to-dial and call-state pages while they are not built.
#include "web/server/click_to_dial.h"

#include "web/server/responses.h"

namespace vantrel {

void click_to_dial_page(http_request& connection, str const&, str const&) {
  send_redirect(connection, str("/login.htm"));
}

}  // namespace vantrel
