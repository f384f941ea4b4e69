#pragma once
// Codec preference of a call port and the codecs it offers or answers with:
// `set_codecs` takes call control's preference text, `update_codecs` turns
// the preference into `available_codecs` before the port writes a
// description. Both expect srv_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class call_port;

// The preference from a text of codec words (payload types of the default
// map or names; unknown words are skipped), telephone-event appended; the
// default list for an empty text. Also stores the lock flag and DTMF mode.
void set_codecs(call_port& port, str const& codec_text, bool lock, str const& dtmf_mode);

// Rebuilds `available_codecs`: codecs the other leg's peer knows first, then
// the rest of the preference that this port's own peer supports, and
// telephone-event last when a side has it.
void update_codecs(call_port& port);

}  // namespace vantrel
