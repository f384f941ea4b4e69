#pragma once
// The system page's actions and the configuration replacements: restart
// and power-off of the host, the exchange's service scripts, a software
// update, the debug dumps, a restore from an uploaded archive, from the
// default archive or from a provisioning address, and a domain's log
// levels. Every shell command, reboot and power-off goes through server's
// replaceable `system_command`. Main thread, ctrl_run_mutex held (the
// scripts and the power-off wait keep it).

#include <map>

#include "foundation/str.h"
#include "web/forms/form_commands.h"
#include "web/server/sessions.h"

namespace vantrel {

// Flushes the disks and asks the host to restart; logs "Reboot failed"
// (general, level 1) when the request comes back refused.
void reboot_system();
// Logs the two warnings, waits 10 seconds and asks the host to power off;
// logs "Reboot failed" when that is refused.
void shutdown_system();
// The service scripts: log the action, run the script, ignore its status.
void stop_pbx();
void restart_pbx();
void upgrade_pbx();
void restart_system_services();

// The form commands.
void form_restart(form_call& call);
void form_shutdown(form_call& call);
void form_pbxstop(form_call& call);
void form_pbxrestart(form_call& call);
void form_upgradepbx(form_call& call);
void form_restartsysservice(form_call& call);
void form_swupdate(form_call& call);
void form_dump(form_call& call);
void form_quickdump(form_call& call);
void form_savetar(form_call& call);
void form_restore(form_call& call);
void form_getconfig(form_call& call);

// Replaceable for tests: the wait of the power-off (whole seconds) and the
// notice to the host's system log.
extern void (*system_action_sleep)(int seconds);
extern void (*system_action_notice)(str const& text);

}  // namespace vantrel
