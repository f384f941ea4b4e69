// The call applications' page producers until they land (see
// internal/app_standins.h).
#include "web/templates/internal/app_standins.h"

#include "foundation/format.h"
#include "foundation/text_helpers.h"

namespace vantrel {

str hoot_file_links(int, str const&, str const&) { return str(); }
str hoot_file(int, str const&, str const&) { return str(); }

}  // namespace vantrel
