// The key-profile views: the domain's profile list, one profile's editing
// rows or text, the account's own keys, and the name of the profile an
// extension uses. The rows come from admin through templates_admin_hook;
// the profile a page names (form field "button") is checked there against
// the session.
#include <vector>

#include "config/schema.h"
#include "foundation/text_helpers.h"
#include "server/hooks.h"
#include "web/server/dictionary.h"
#include "web/server/sessions.h"
#include "web/templates/internal/command_handlers.h"
#include "web/templates/neighbours.h"

namespace vantrel {

namespace {

// The option words of the tag: everything after the page name.
std::vector<str> option_words(ssi_call const& call) {
  std::vector<str> words;
  for (int n = 2;; n++) {
    str const word = call.arg(n);
    if (word.empty()) break;
    words.push_back(word);
  }
  return words;
}

str form_button(ssi_call const& call) {
  return parameter_value(call.request.parameters, str("button"));
}

ssi_result show(ssi_call& call, bool literal_labels) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::button_show_rows, call.s,
                        form_button(call), call.arg(1), option_words(call), literal_labels));
  return ssi_result::done;
}

ssi_result user_keys(ssi_call& call, bool literal_labels) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::button_user_rows, call.s,
                        call.arg(1), option_words(call), literal_labels));
  return ssi_result::done;
}

}  // namespace

ssi_result ssi_button_list(ssi_call& call) {
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::button_profile_rows,
                        call.s.variables, call.arg(1)));
  return ssi_result::done;
}

ssi_result ssi_button_profile_txt(ssi_call& call) {
  if (call.variable("domain").to_int() == 0) return ssi_result::done;
  call.append(call_hook(templates_admin_hook, &templates_admin_hooks::button_profile_text, call.s,
                        form_button(call)));
  return ssi_result::done;
}

ssi_result ssi_button_show(ssi_call& call) { return show(call, false); }
ssi_result ssi_button_show2(ssi_call& call) { return show(call, true); }
ssi_result ssi_button_user(ssi_call& call) { return user_keys(call, false); }
ssi_result ssi_button_user2(ssi_call& call) { return user_keys(call, true); }

ssi_result ssi_button_profile_name(ssi_call& call) {
  str const account = call.variable("id");
  str const page("dom_extb.htm");
  str label = translate_for_session(call.request.session_id, page, str("noprofile"));
  if (!account.empty() && tables::button_lists.find(str("user"), account) != 0) {
    label = translate_for_session(call.request.session_id, page, str("custprofile"));
  } else {
    int const profile = call_hook(accounts_hook, &accounts_hooks::get_extension_value,
                                  account.to_int(), str("profile"))
                            .to_int();
    if (profile != 0) label = tables::button_lists.get(profile, "name");
  }
  // Profile names come from forms.
  call.append(html_escape(label));
  return ssi_result::done;
}

}  // namespace vantrel
