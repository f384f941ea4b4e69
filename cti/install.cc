// The entries cti fills in the web server's hook group. The CSTA entries of
// the same group keep what is installed there.
#include "cti/install.h"

#include "cti/soap_admin.h"
#include "web/server/hooks.h"

namespace vantrel {

void install_cti_hooks() {
  install_entry(web_cti_hook, &web_cti_hooks::soap_admin_request, &soap_admin_request);
}

}  // namespace vantrel
