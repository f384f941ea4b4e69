#pragma once
// Entry points of neighbouring services that the configuration database
// calls but does not own. Their owners set the pointers at start-up; a null
// pointer means the service is absent and the call is skipped (the branding
// texts then come from the built-in defaults below). Set before the worker
// threads start; read afterwards without a lock.

#include "foundation/str.h"

namespace vantrel {

struct config_hooks {
  // Rebuilds the engine's default codec list; called with srv_run_mutex held.
  void (*build_default_codec_list)() = nullptr;
  // Replaces the explicit IP routing list (setting ip_routing_list).
  void (*update_ip_routing_list)(str const& list) = nullptr;
  // Branding text of a setting index (181 to 187); null: builtin_brand_text.
  str (*get_brand_text)(int index) = nullptr;
};

extern config_hooks config_hook;

// The built-in branding texts: 181 "pelkora", 182 a footer line, 183 the web
// site, 184 the help pages, 185 and 186 "Pelkora"; empty for other indexes.
str builtin_brand_text(int index);

// The branding text through the hook, or the built-in one.
str brand_text(int index);

}  // namespace vantrel
