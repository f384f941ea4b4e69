#pragma once
// Entry points that the configuration database calls but does not own, one
// group per owner (see foundation/hooks.h). Installed before the worker
// threads start; read afterwards without a lock.

#include "foundation/hooks.h"

namespace vantrel {

// Owner media/codecs.
struct codec_list_hooks {
  // Rebuilds the engine's default codec list after the setting
  // codec_preference changed; called with srv_run_mutex held. Default:
  // nothing (no engine to tell).
  void (*build_default_codec_list)() = nullptr;
};
extern hook_set<codec_list_hooks> codec_list_hook;

}  // namespace vantrel
