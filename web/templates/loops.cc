// Template loops. No list of rows is built yet: a loop shows nothing.
#include "web/templates/loops.h"

namespace vantrel {

void handle_template_loop(http_request&, str const&, str const&, str const&) {}

}  // namespace vantrel
