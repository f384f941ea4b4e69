#pragma once
// Configuration documents: the answer of a configuration server, or the
// default configuration file written as XML, applied to the running
// system. Every top-level `Config` element (local name, any case) holds
// commands run in order: SetSetting (one setting, the settings file
// written), DeleteTable, SetEntry with its `Column` elements (no column:
// the row goes) and DeleteDirectory. Only the tables that outside requests
// may name are touched, and DeleteDirectory empties only a folder inside
// the working folder (no "..", no absolute path, no links followed, never
// the working folder itself). A document is applied only when it arrived
// whole: a status outside 200..299 or a `Config` element that is not
// closed applies nothing. There is no transaction: commands before a
// faulty one stay applied.
// Thread-safety: ctrl_run_mutex held (the control timer thread, or the
// thread restoring the default configuration).

#include "foundation/str.h"

namespace vantrel {

// The completion of a configuration request (the key is not used).
void on_config_available(str const& key, int status, str const& body);

// Runs the commands of the raw content of one `Config` element.
void apply_config_commands(str const& content);

}  // namespace vantrel
