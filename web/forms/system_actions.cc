#include "web/forms/system_actions.h"

#include <unistd.h>

#include "config/backup.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/memory_report.h"
#include "server/default_domain.h"
#include "server/hooks.h"
#include "server/software_update.h"
#include "server/startup.h"
#include "web/server/text_helpers.h"

namespace vantrel {

namespace {

void sleep_seconds(int seconds) {
  if (seconds > 0) ::sleep(static_cast<unsigned>(seconds));
}

void run_script(char const* text, char const* command) {
  log_line(log_general, 0, str(text));
  system_command(command);
}

str tag_of(form_call const& call) { return session_tag(call.request.session_id); }

}  // namespace

void (*system_action_sleep)(int seconds) = sleep_seconds;
void (*system_action_notice)(str const& text) = syslog_notice;

void reboot_system() {
  if (system_command("reboot") != 0) log_line(log_general, 1, str("Reboot failed"));
}

void shutdown_system() {
  ::sync();
  log_line(log_general, 1, str("The Pelkora will be rebooted in 10 seconds..."));
  log_line(log_general, 1, str("Writing all the unsaved data to the disk...."));
  system_action_sleep(10);
  if (system_command("poweroff") != 0) log_line(log_general, 1, str("Reboot failed"));
}

void stop_pbx() { run_script("Stopping PBX", "/etc/init.d/Pelkora stop"); }
void restart_pbx() { run_script("Restarting PBX", "/etc/init.d/Pelkora restart"); }
void upgrade_pbx() { run_script("Upgrading PBX", "/usr/local/Pelkora/util/upgrade.sh"); }
void restart_system_services() {
  run_script("Restarting the system services", "/usr/local/Pelkora/util/restart_services.sh");
}

void form_restart(form_call&) { reboot_system(); }
void form_shutdown(form_call&) { shutdown_system(); }
void form_pbxstop(form_call&) { stop_pbx(); }
void form_pbxrestart(form_call&) { restart_pbx(); }
void form_upgradepbx(form_call&) { upgrade_pbx(); }
void form_restartsysservice(form_call&) { restart_system_services(); }

void form_swupdate(form_call& call) {
  str const url = parameter_value(call.request.parameters, str("url"));
  system_action_notice(
      str_format("Request software update (session=%s)", str::arg_str(tag_of(call))));
  // Running from now on, so that a page loaded before the list arrives
  // shows the update in progress.
  swupdate_done = 0;
  swupdate_ok = 0;
  start_software_update(url);
}

void form_dump(form_call&) { dump_everything(); }
void form_quickdump(form_call&) { quick_dump(); }

void form_savetar(form_call& call) {
  str const archive = parameter_value(call.request.parameters, str("tar"));
  if (archive.empty()) return;
  system_action_notice(str_format("Restore config (%d bytes, session=%s)",
                                  str::arg_int(archive.length()), str::arg_str(tag_of(call))));
  // The restore logs its own outcome.
  (void)restore_config_tar(archive);
}

void form_restore(form_call& call) {
  system_action_notice(
      str_format("Restore default config (session=%s)", str::arg_str(tag_of(call))));
  if (call_hook(backup_hook, &backup_hooks::restore_default_config) != 0)
    call.page = str("login.htm");
}

void form_getconfig(form_call& call) {
  str const uri = parameter_value(call.request.parameters, str("pnp_uri"));
  system_action_notice(str_format("Request config from %s (session=%s)", str::arg_str(uri),
                                  str::arg_str(tag_of(call))));
  create_default_domain(uri);
}


}  // namespace vantrel
