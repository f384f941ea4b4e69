#pragma once
// The configuration backup ("pbx.tar": the settings file and the table and
// recording folders of the working folder as one tar archive), its restore,
// the default configuration, the member reader of domain archives, and the
// two calls that write to the host's system log. Backup, restores and the
// member reader run with ctrl_run_mutex held (tables), never srv_run_mutex
// (the restart reads rows from disk). No lock of their own.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The folders of the backup, in archive order (after the settings file).
extern char const* const backup_folders[];
extern int const backup_folder_count;

// The backup archive as pieces (the caller sends their concatenation).
// The setting max_tar bounds its whole size; when anything does not fit,
// the backup fails (false, `out` empty) with a log line naming max_tar.
[[nodiscard]] bool backup_config_tar(std::vector<str>& out);

// Writes the archive into the working folder and restarts the system. The
// whole archive is checked first: a refused archive changes nothing.
// Tables and files are emptied only for the folders the archive carries
// (memory-only tables always), the settings file only when the archive has
// one. True when every member was written; the system restarts whenever
// anything was written.
[[nodiscard]] bool restore_config_tar(str const& archive);

// Every regular member's content under its name (a later member of a name
// replaces an earlier one). False when the reading stopped early; the
// members read until then stay.
bool read_tar_members(str const& archive, std::map<str, str>& members);

// In the folder and its sub-folders whose names do not begin with
// "audio_": every file whose name ends in ".xml" or ".wav" and every
// "index.txt" is removed. Links the administrator made to the folder are
// followed; links inside it are not entered.
void remove_config_files(str const& folder);
// Removes every file in the folder and its sub-folders (the folders stay).
void empty_directory(str const& folder);

// Replaces the configuration by the default configuration named by
// default_config_file_name (a file of the working folder, else a web file):
// a tar backup is restored, an XML configuration document handed to the
// configuration loader. 1 when it was found and applied, 0 otherwise.
int restore_default_config();

// The host's system log: identity "PBX", the process id on every line,
// daemon facility; notices at notice priority as "PBX: <text>".
void open_host_log();
void syslog_notice(str const& text);

}  // namespace vantrel
