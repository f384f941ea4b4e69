// The hook group of the HTTP client as the web server uses it.
#include "web/server/http_client_hooks.h"

#include "foundation/email_text.h"

namespace vantrel {

hook_set<http_client_hooks> http_client_hook{{.split_url = split_url}};

}  // namespace vantrel
