#pragma once
// The control side's expansion of prompt names into the paths the engine
// opens: "$a" (the call's audio language), "$t" (the tone language of the
// call's domain) and "$m" (music on hold) become "audio_" folders. Every play
// list, music source and announcement passes through it before it is sent.
// Thread-safety: control half, under ctrl_run_mutex (reads the tables).

#include "foundation/str.h"

namespace vantrel {

// `leg_id` is the leg's engine index as kept in the `id` column of `legs`
// (may be empty: then the domain and system fallbacks apply). Words are
// taken at blanks (runs count as one) up to the first empty word and joined
// with single blanks. Never fails.
str expand_audio_files(str const& leg_id, str const& list);

}  // namespace vantrel
