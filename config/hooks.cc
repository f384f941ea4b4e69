// The hook groups of the configuration database with their defaults (the
// codec-list group lives with the settings that call it).
#include "config/hooks.h"

namespace vantrel {

hook_set<server_core_hooks> server_core_hook;
hook_set<config_loader_hooks> config_loader_hook;
hook_set<web_file_hooks> web_file_hook;
hook_set<account_creation_hooks> account_creation_hook;
hook_set<recording_file_hooks> recording_file_hook;

}  // namespace vantrel
