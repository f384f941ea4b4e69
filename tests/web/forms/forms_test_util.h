#pragma once
// Helpers of the form tests: the web server's environment with the forms
// installed, the pages that post_file serves recorded instead of
// expanded, sessions, and the log captured at every level.
#include <map>
#include <string>
#include <vector>

#include "tests/web/templates/templates_test_util.h"
#include "web/forms/form_commands.h"
#include "web/forms/install.h"
#include "web/server/hooks.h"

namespace vantrel::testing_forms {

using testing_web::s;

// The page names post_file asked for, in order.
inline std::vector<std::string> served_pages;

inline void record_page(http_request&, str const& name, str const&, int, int) {
  served_pages.emplace_back(name.view());
}

class forms_env : public testing_web::web_env {
 public:
  forms_env() {
    install_web_forms_hooks();
    web_templates_hook.install({.serve_web_file = record_page});
    served_pages.clear();
    testing_config::start_log_capture();
  }
  ~forms_env() {
    web_templates_hook.reset();
    web_forms_hook.reset();
  }
};

// A stored session of the type with the page variables; its id.
inline str add_session(session::session_t type, std::map<str, str> const& variables = {}) {
  return testing_templates::add_session(type, variables);
}

// A connection-less request record for calling post_file directly.
struct form_request {
  http_request request;
  form_request(str const& session_id, std::map<str, str> const& fields) {
    request.session_id = session_id;
    request.parameters = fields;
  }
};

using testing_templates::log_count;

}  // namespace vantrel::testing_forms
