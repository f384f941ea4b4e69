#include "admin/accounts/account_files.h"

#include "config/hooks.h"
#include "config/schema.h"
#include "foundation/file_tree.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/text_helpers.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

void remove_account_file(int account, int domain, str const& path) {
  if (path.empty()) return;
  if (remove_file_below(recordings_folder, path) >= 0) return;
  log_line_domain(log_config, 3, domain,
                  str_format("User %d: not removing %s, it is no file inside recordings",
                             str::arg_int(account), str::arg_str(path)));
}

void remove_extension_recordings(int account) {
  int const domain = get_user_domain(account);
  int const row = tables::users.get(account, "id").to_int();
  remove_account_file(account, domain,
                      call_hook(recording_file_hook, &recording_file_hooks::name_recording_file,
                                account));
  for (str const& name : split_list(tables::extensions.get(row, "personal_greetings"), ' ')) {
    remove_account_file(account, domain,
                        call_hook(recording_file_hook,
                                  &recording_file_hooks::personal_greeting_file, account, name));
  }
}

}  // namespace vantrel
