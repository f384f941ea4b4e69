#pragma once
// The least configuration loader: applies a configuration document
// ("Config" with SetSetting, DeleteTable, SetEntry/Column and
// DeleteDirectory) to the settings, tables and files. The stand-in
// (default of config_loader_hook, config/hooks.h) until the SOAP
// administration interface installs its own. Callers hold ctrl_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// Applies every "Config" element of the body when the status is 2xx;
// otherwise logs "Loading Configuration: Server returned %d". Only tables
// that outside requests may name are changed, and DeleteDirectory empties
// only folders inside the working folder (no links followed).
void basic_on_config_available(str const& key, int status, str const& body);

}  // namespace vantrel
