#include "apps/attendant/install.h"

namespace vantrel {

// The prompt builders and the prompt-word check are called directly by the
// layers above; no lower layer calls into the attendant yet.
void install_apps_attendant_hooks() {}

}  // namespace vantrel
