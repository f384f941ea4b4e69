// Generated provisioning files: see generated_files.h.
#include "provisioning/generated_files.h"

#include "config/setting_ids.h"
#include "config/settings.h"
#include "foundation/file.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "provisioning/pnp_catalogue.h"
#include "provisioning/template_engine.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/file_store.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

str request_value(std::map<str, str> const& request, char const* name) {
  auto it = request.find(str(name));
  return it == request.end() ? str() : it->second;
}

// The name the saved copies take: the phone's own when it is a safe name
// below a folder, else the catalogue's.
str saved_file_name(str const& file, std::map<str, str> const& request, int domain) {
  str const asked = request_value(request, "filename");
  if (asked.empty()) return file;
  if (is_safe_file_name(asked)) return asked;
  // The phone's name is shown with its control bytes (and slashes) as "_".
  log_line_domain(log_tftp, 5, domain,
                  str_format("PnP: File name %s refused, saving as %s",
                             str::arg_str(path_safe_name(asked)), str::arg_str(file)));
  return file;
}

void save_copies(str const& content, str const& file, std::vector<int> const& items,
                 std::map<str, str> const& request, int domain) {
  if (content.length() > pnp_save_limit) {
    log_line_domain(log_tftp, 5, domain,
                    str_format("Did not write file %s because size %d is too big:",
                               str::arg_str(file), str::arg_int(content.length())));
    return;
  }
  if (items.empty()) {
    log_line_domain(log_tftp, 7, domain,
                    str_format("No need to write %s to file system", str::arg_str(file)));
    return;
  }
  str const name = saved_file_name(file, request, domain);
  for (int account : items) {
    str const path = str_format(
        "generated/%s/%s/%s", str::arg_str(path_safe_name(get_domain_name(get_user_domain(account)))),
        str::arg_str(path_safe_name(get_user_name(account))), str::arg_str(name));
    (void)save_file(content, path);  // a failure is logged by save_file
  }
}

}  // namespace

str path_safe_name(str const& name) {
  str out;
  if (name.empty() || name[0] == '.') out += '_';
  for (int i = 0; i < name.length(); i++) {
    int const c = name[i];
    out += (c == '/' || c == '\\' || c == ':' || c < 0x20 || c == 0x7f) ? '_' : static_cast<char>(c);
  }
  return out;
}

str generate_pnp_file(std::vector<int> const& items, str const& file,
                      std::map<str, str> const& request) {
  auto const& entries = pnp_entries();
  auto entry = entries.find(file);
  if (entry == entries.end()) return str();
  int const account = items.empty() ? 0 : items.front();
  int const domain = account ? get_user_domain(account) : 0;
  if (account && log_wanted_domain(log_tftp, 8, domain)) {
    log_line_domain(log_tftp, 8, domain,
                    str_format("PnP: Using the credentials of %s@%s for file %s",
                               str::arg_str(get_user_name(account)),
                               str::arg_str(get_domain_name(domain)), str::arg_str(file)));
  }

  str content;
  std::vector<pnp_secret_span> secrets;
  if (entry->second.log) {
    content = request_value(request, "body");
  } else {
    str const text = read_web_file(file, domain, account);
    content = expand_pnp_template(text, file, entry->second.encoding, items, request, 1, &secrets);
  }

  if (ctrl_read_registry(setting::tftp_log) != "true") {
    if (log_wanted_domain(log_tftp, 8, domain)) {
      bool const cut = content.length() >= pnp_log_limit;
      str const shown = mask_pnp_secrets(cut ? content.leftstr(pnp_log_limit) : content, secrets);
      log_line_domain(log_tftp, 8, domain,
                      str(cut ? "Generated PnP file (first 2K):" : "Generated PnP file:"), shown);
    }
  } else {
    save_copies(content, file, items, request, domain);
  }
  return content;
}

}  // namespace vantrel
