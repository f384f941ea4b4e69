#pragma once
// Entry points that the configuration database calls but does not own, one
// group per owner (see foundation/hooks.h). Installed before the worker
// threads start; read afterwards without a lock.

#include <vector>

#include "foundation/hooks.h"
#include "foundation/str.h"

namespace vantrel {

// Owner media/codecs.
struct codec_list_hooks {
  // Rebuilds the engine's default codec list after the setting
  // codec_preference changed; called with srv_run_mutex held. Default:
  // nothing (no engine to tell).
  void (*build_default_codec_list)() = nullptr;
};
extern hook_set<codec_list_hooks> codec_list_hook;

// Owner server: the server core's restart, which ends every successful
// configuration restore (calls dropped, the engine reset, the configuration
// loaded again, listeners reopened). Called with ctrl_run_mutex held.
// Default: nothing (no server to restart).
struct server_core_hooks {
  void (*restart_pbx)() = nullptr;
};
extern hook_set<server_core_hooks> server_core_hook;

// Owner cti: the loader of configuration documents ("Config" with
// SetSetting, DeleteTable, SetEntry/Column and DeleteDirectory), handed a
// default configuration written as XML. Called with ctrl_run_mutex held.
// Without the owner (cti) a document is not applied.
struct config_loader_hooks {
  void (*on_config_available)(str const& key, int status, str const& body) = nullptr;
};
extern hook_set<config_loader_hooks> config_loader_hook;

// Owner web/server: a web file as the web server finds it (a domain's own
// copy, a file on disk, or the built-in store), a leading UTF-8 byte-order
// mark removed; empty when there is none. Without it no file is found.
struct web_file_hooks {
  str (*read_web_file)(str const& name) = nullptr;
};
extern hook_set<web_file_hooks> web_file_hook;

// Owner admin: account creation for the domain import. Creates an account
// of `type` in the domain with one alias per name (the first is the
// primary) and returns its users row id, or 0 when refused (an invalid
// type, no usable name, a name already used in the domain), each refusal
// with its log line. Called with ctrl_run_mutex held. No default: without
// admin's entry the import makes no account.
struct account_creation_hooks {
  int (*create_account)(int domain, std::vector<str> const& names, str const& type) = nullptr;
};
extern hook_set<account_creation_hooks> account_creation_hook;

// Owner apps/voicemail: the recording files of an account. No default:
// without the owner the paths are empty, and the domain archive and the
// account clean-up leave greetings and names alone.
struct recording_file_hooks {
  str (*personal_greeting_file)(int account, str const& name) = nullptr;
  str (*name_recording_file)(int account) = nullptr;
};
extern hook_set<recording_file_hooks> recording_file_hook;

}  // namespace vantrel
