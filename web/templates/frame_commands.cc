// The conditionals that steer a page's output, and the commands of the
// frame: dictionary texts, included files, branding, the configuration
// document, the software-update notice and help links.
#include "config/config_document.h"
#include "config/settings.h"
#include "foundation/format.h"
#include "foundation/text_helpers.h"
#include "server/software_update.h"
#include "web/server/dictionary.h"
#include "web/server/file_store.h"
#include "web/server/help_links.h"
#include "web/templates/file_sender.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/permissions.h"
#include "web/templates/processor.h"

namespace vantrel {

namespace {

// A region opens (+1) when its test fails at the opening tag and closes
// (-1) when the same test fails at the closing tag; the counter is not
// paired, so a test whose value changed inside the region leaves it off.
ssi_result count_failed(ssi_call& call, bool failed, int step) {
  if (failed) call.request.skip_level += step;
  return ssi_result::done;
}

bool flag_off(ssi_call const& call) { return !page_flag_enabled(call.request, call.arg(1)); }

bool other_language(ssi_call const& call) {
  return !is_selected_language(call.request.session_id, call.arg(1));
}

bool variable_differs(ssi_call const& call) { return call.variable(call.arg(1)) != call.arg(2); }

}  // namespace

ssi_result ssi_start_enabled(ssi_call& call) { return count_failed(call, flag_off(call), 1); }
ssi_result ssi_end_enabled(ssi_call& call) { return count_failed(call, flag_off(call), -1); }
ssi_result ssi_lang_on(ssi_call& call) { return count_failed(call, other_language(call), 1); }
ssi_result ssi_lang_off(ssi_call& call) { return count_failed(call, other_language(call), -1); }
ssi_result ssi_if(ssi_call& call) { return count_failed(call, variable_differs(call), 1); }
ssi_result ssi_fi(ssi_call& call) { return count_failed(call, variable_differs(call), -1); }
ssi_result ssi_ifn(ssi_call& call) { return count_failed(call, !variable_differs(call), 1); }
ssi_result ssi_fin(ssi_call& call) { return count_failed(call, !variable_differs(call), -1); }

ssi_result ssi_li(ssi_call& call) {
  call.append(translate_for_session(call.request.session_id, call.file, call.arg(1)));
  return ssi_result::done;
}

// The file's own name is its context; the account's or domain's copy of the
// file comes before the built-in one.
ssi_result ssi_file(ssi_call& call) {
  str const name = call.arg(1);
  template_nesting const level(call.request, name, true);
  if (!level.entered()) return ssi_result::done;
  str modified;
  str const content = session_web_file(call.request, name, modified,
                                       call.variable("domain").to_int(), call.variable("id").to_int());
  if (!content.empty() && template_include_allowed(call.request, name, content.length())) {
    expand_template(call.request, content, name);
  }
  return ssi_result::done;
}

ssi_result ssi_product(ssi_call& call) {
  call.append(ctrl_read_registry(setting::app_product));
  return ssi_result::done;
}

// Every tenant's settings and tables, secrets in clear: administrators only.
ssi_result ssi_xml_config(ssi_call& call) {
  if (!session::is_admin(call.s.type)) return ssi_result::not_taken;
  call.append(html_escape(serialize_config()));
  return ssi_result::done;
}

ssi_result ssi_oem(ssi_call& call) {
  str const what = call.arg(1);
  if (what == "copyright") {
    call.append(ctrl_read_registry(setting::app_footer));
  } else if (what == "login") {
    call.append(ctrl_read_registry(setting::app_login_text));
  } else if (what == "web") {
    call.append(ctrl_read_registry(setting::app_link));
  } else if (what == "help") {
    load_help_links();  // as "help" does: the table as the file now says
    call.append(help_prefix(call.variable("lang")));
  }
  return ssi_result::done;
}

// Each ended update is reported once.
ssi_result ssi_swupdated(ssi_call& call) {
  if (!swupdate_done) {
    call.append(str("Update Inprogress"));
  } else if (swupdate_report) {
    swupdate_report = 0;
    call.append(str(swupdate_ok ? "Update Succeeded" : "Update Failed"));
  }
  return ssi_result::done;
}

ssi_result ssi_help(ssi_call& call) {
  str const topic = call.arg(1);
  str const link = help_link(topic, call.variable("lang"), 1);
  if (link.empty()) return ssi_result::done;
  str const text = translate_for_session(call.request.session_id, str(), call.arg(3));
  call.append(str_format(
      "<!-- Help Item %s --><a href=\"%s\" target=\"_blank\"><img src=\"%s\" alt=\"%s\" /></a>",
      str::arg_str(html_attr_escape(topic)), str::arg_str(html_attr_escape(link)),
      str::arg_str(html_attr_escape(call.arg(2))), str::arg_str(html_attr_escape(text))));
  return ssi_result::done;
}

ssi_result ssi_not_built(ssi_call&) { return ssi_result::done; }

}  // namespace vantrel
