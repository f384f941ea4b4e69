// Backup, restore and default configuration; the host's system log.
#include "config/backup.h"

#include <syslog.h>

#include <set>
#include <string>

#include "config/hooks.h"
#include "config/internal/row_cache.h"
#include "config/internal/row_file_io.h"
#include "config/schema.h"
#include "config/settings.h"
#include "config/tar_file.h"
#include "foundation/file.h"
#include "foundation/file_tree.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

char const* const backup_folders[] = {
    "accesslist", "acds",       "admins",       "adrbook",      "attendants",   "audiofiles",
    "button_lists", "buttons",  "callingcards", "certificates", "cdre",         "cdri",
    "cdrt",       "cdr",        "colines",      "conferences",  "dial_plan",    "dial_plan_entry",
    "domain_alias", "domains",  "extensions",   "hoots",        "hunts",        "ivrnodes",
    "login",      "macs",       "messages",     "mohs",         "orbits",       "pnp_parms",
    "rates",      "recordings", "recs",         "registrations", "schedules",   "srvflags",
    "trunks",     "user_alias", "users",        "webpages",     "wipers",
    // Added after the historic 41 so that locations and the call list
    // survive a backup as well.
    "locations",  "outbounds"};
int const backup_folder_count = sizeof backup_folders / sizeof backup_folders[0];

// ---- backup ---------------------------------------------------------------------------------------

bool backup_config_tar(std::vector<str>& out) {
  out.clear();
  str const limit_text = ctrl_read_registry(setting::max_tar);
  tar_file tar;
  tar.set_limit(limit_text.to_int());
  // Row files still waiting for the background writer go in as written.
  row_file_io::settle_writes();
  bool ok = tar.add_disk_file(settings_file_name);
  for (int i = 0; ok && i < backup_folder_count; i++) ok = tar.add_tree(backup_folders[i]);
  if (ok && tar.finish(out)) return true;
  log_line(log_general, 0,
           str_format("Backup: the configuration does not fit into %s bytes; raise the setting "
                      "max_tar to make a backup",
                      str::arg_str(limit_text)));
  out.clear();
  return false;
}

// ---- restore --------------------------------------------------------------------------------------

namespace {

bool ends_with(std::string const& name, char const* tail) {
  std::string const t(tail);
  return name.size() >= t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
}

// The top-level folder of a member name ("recordings/a/b.wav" gives
// "recordings").
str top_folder(str const& name) {
  int const slash = name.find("/");
  return slash < 0 ? str() : name.leftstr(slash);
}

}  // namespace

void remove_config_files(str const& folder) {
  static file_tree_filter const config_files = {
      [](std::string const& name) {
        return ends_with(name, ".xml") || ends_with(name, ".wav") || name == "index.txt" ||
               name == row_cache::file_name;
      },
      [](std::string const& name) { return name.rfind("audio_", 0) != 0; }};
  remove_tree_files(folder, config_files, true);
}

void empty_directory(str const& folder) { remove_directory_files(folder, true); }

bool restore_config_tar(str const& archive) {
  if (archive.empty()) {
    log_line(log_general, 0, "Configuration: No tar file specified");
    return false;
  }
  // Every header and name is checked before anything changes.
  tar_scan_result const scan = scan_tar(archive, tar_scan_use::restore, settings_file_name);
  if (!scan.complete) return false;

  std::set<str> folders;
  bool settings_in_archive = false;
  for (tar_member const& m : scan.members) {
    if (m.type == '5') folders.insert(top_folder(m.name));
    if (m.type == '0' && m.name == settings_file_name) settings_in_archive = true;
  }
  clear_config_tables(folders);
  for (str const& folder : folders) {
    if (!folder.empty() && folder.find("audio_") != 0) remove_config_files(folder);
  }
  if (settings_in_archive) remove_file(settings_file_name, 1);

  int failed = 0;
  for (tar_member const& m : scan.members) {
    if (m.type == '5') {
      empty_directory(m.name.leftstr(m.name.length() - 1));
    } else if (!save_file(m.data, m.name)) {
      ++failed;
    }
  }
  if (failed == 0) {
    log_line(log_general, 0, "Configuration: Successfully loaded configuration");
  } else {
    log_line(log_general, 0,
             str_format("Configuration: Loaded configuration, but %d files could not be written",
                        str::arg_int(failed)));
  }
  if (settings_in_archive) set_setting_defaults();
  // The restart reads the start-up tables again; the tables read later in
  // the life of the process are read here.
  reload_late_tables(folders);
  call_hook(server_core_hook, &server_core_hooks::restart_pbx);
  return failed == 0;
}

bool read_tar_members(str const& archive, std::map<str, str>& members) {
  tar_scan_result const scan = scan_tar(archive, tar_scan_use::members);
  for (tar_member const& m : scan.members) members[m.name] = m.data;
  return scan.complete;
}

// ---- default configuration ------------------------------------------------------------------------

int restore_default_config() {
  if (default_config_file_name.empty()) {
    log_line(log_general, 0,
             "Cannot restore default configuration because there is no filename for this.");
    return 0;
  }
  str content = load_file(default_config_file_name, 1);
  if (content.empty()) {
    content = call_hook(web_file_hook, &web_file_hooks::read_web_file, default_config_file_name);
  }
  if (content.empty()) {
    log_line(log_general, 0,
             "Cannot restore default configuration because the default configuration cannot be "
             "found.");
    return 0;
  }
  log_line(log_general, 0, "Restoring default configuration");
  int result = 1;
  if (content.leftstr(5) == "<?xml") {
    call_hook(config_loader_hook, &config_loader_hooks::on_config_available, str(), 200, content);
  } else {
    result = restore_config_tar(content) ? 1 : 0;
  }
  (void)save_config();
  return result;
}

// ---- host log -------------------------------------------------------------------------------------

void open_host_log() { openlog("PBX", LOG_PID, LOG_DAEMON); }

void syslog_notice(str const& text) { syslog(LOG_NOTICE, "PBX: %s", text.c_str()); }

}  // namespace vantrel
