#include "web/forms/file_uploads.h"

#include <filesystem>
#include <string>

#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/hooks.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "server/hooks.h"
#include "server/timezone.h"
#include "web/forms/row_deletions.h"
#include "web/templates/template_editing.h"

namespace vantrel {

namespace {

str field(form_call const& call, char const* name) {
  return parameter_value(call.request.parameters, str(name));
}

// `inner` lies below `outer` (both without "." or ".." pieces).
bool below(std::filesystem::path const& outer, std::filesystem::path const& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return i != inner.end();
}

}  // namespace

bool working_path_inside(str const& name) {
  if (!file_name_inside(name) || name.find("\\") >= 0) return false;
  std::error_code error;
  std::filesystem::path const folder = std::filesystem::canonical(".", error);
  if (error) return false;
  // The links along the existing part of the path are followed; the rest
  // is taken as written.
  std::filesystem::path const target =
      std::filesystem::weakly_canonical(folder / std::string(name.view()), error);
  return !error && below(folder, target);
}

void upload_command(form_call& call) {
  str const name = field(call, "name");
  str const data = field(call, "file");
  if (data.empty()) return;
  if (!working_path_inside(name)) {
    log_line(log_general, 1,
             str_format("Upload to \"%s\" refused: the name leaves the working folder",
                        str::arg_str(name)));
    return;
  }
  // save_file logs its own failures.
  if (!save_file(data, name)) return;
  log_line(log_general, 0,
           str_format("Uploaded file %s (%d bytes)", str::arg_str(name),
                      str::arg_int(data.length())));
}

str template_refusal(str const& page, str const& content) {
  if (page == "login.htm") {
    // The page everybody logs in with: a page without its form would let
    // nobody in.
    if (content.trim(str(" \t\r\n")).empty()) return str("an empty log-in page would let nobody log in");
    if (content.find("login_account") < 0 || content.find("login_password") < 0) {
      return str("a log-in page without the fields login_account and login_password would let "
                 "nobody log in");
    }
  }
  return template_syntax_error(content);
}

void templates_command(form_call& call) {
  str const page = field(call, "page");
  if (page.empty()) {
    form_report(call, str("Not saved: name the page first."));
    return;
  }
  if (!session::is_admin(call.s.type) && call.s.type != session::domain) return;
  str const content = field(call, "content");
  str const refusal = template_refusal(page, content);
  if (!refusal.empty()) {
    log_line_domain(log_webserver, 2, call.domain.to_int(),
                    str_format("Template %s not saved: %s", str::arg_str(page),
                               str::arg_str(refusal)));
    form_report(call, str_format("Page %s not saved: %s.", str::arg_str(page),
                                 str::arg_str(refusal)));
    return;
  }
  table& pages = tables::webpages;
  int row = pages.find3(str("name"), page, str("domain"), call.domain, str("user"), call.account);
  if (row == 0) {
    row = pages.create_row(false);
    if (row == 0) return;
    pages.set(row, str("name"), page);
    pages.set(row, str("domain"), call.domain);
    pages.set(row, str("user"), call.account);
  }
  pages.set(row, str("timestamp"), format_gmt_date(atimestamp::now().get_time()));
  pages.set(row, str("editor"), str());
  pages.set(row, str("content"), content, true);
  form_report(call, str_format("Page %s saved; /shipped/%s shows the page as shipped.",
                               str::arg_str(page), str::arg_str(page)));

  // Only a system-wide page is the system's catalogue: a tenant's override
  // of the same name must not reload it for everyone.
  bool const system_wide = (call.domain.empty() || call.domain == "0") && call.account.empty() &&
                           session::is_admin(call.s.type);
  if (!system_wide) return;
  if (page == ctrl_read_registry(setting::pnp_description)) {
    call_hook(provisioning_hook, &provisioning_hooks::load_pnp_vendors, content);
  } else if (page == ctrl_read_registry(setting::ring_description)) {
    call_hook(provisioning_hook, &provisioning_hooks::load_pnp_ringtones, content);
  } else if (page == ctrl_read_registry(setting::dialplan_description)) {
    call_hook(provisioning_hook, &provisioning_hooks::load_pnp_dialplans, content);
  }
}

void translation_command(form_call& call) {
  if (!session::is_admin(call.s.type)) return;
  str const page = field(call, "page");
  str const lang = field(call, "lang");
  int const changed = post_dictionary_edit(field(call, "content"), page, lang);
  str const named = page.empty() ? str("the common texts") : page;
  if (changed < 0) {
    form_report(call, str_format("Texts of %s not saved: the dictionary has no language \"%s\".",
                                 str::arg_str(named), str::arg_str(lang)));
  } else {
    form_report(call, str_format("Texts of %s in \"%s\" saved: %d changed, the others kept.",
                                 str::arg_str(named), str::arg_str(lang), str::arg_int(changed)));
  }
}

}  // namespace vantrel
