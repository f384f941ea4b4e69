#pragma once
// The star codes that act on calls or record audio: gathering the caller's
// calls into a conference room, transferring the caller's other call or
// moving it to the caller's cell phones, barge in, teach and listen, the
// recording code (mailbox PIN gate, own name, message and greetings,
// prompts of attendants, IVR nodes, queues and paging groups) and another
// account's recordings. Each gives a result token, or the empty text
// when the interpreter is to go on with its next test (`handed_over` tells
// the empty result of a call handed to the mailbox apart).
// Thread-safety: control half, ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

class starcode;

// "trans" or "unavail".
str code_conf(starcode& call, str const& rest);
// "trans", "unavail", or empty (go on) when the other call has no party left.
str code_transfer(starcode& call, str const& rest);
// "trans" or "unavail".
str code_c2(starcode& call, str const& rest);
// `mode` "barge", "teach" or "listen": "tap", or empty (go on) with a log
// line when the target is unknown, not allowed or has no connected call.
str code_tap(starcode& call, str const& rest, str const& mode);
// `dialled` is the whole text; `rest` the text after the code. "pin",
// "mailbox_rec", "prerec", "unavail", or empty with `call.id` 0 once the
// mailbox records the name or a message.
str code_rec(starcode& call, str const& dialled, str const& rest, int pin_checked);
// The named account's recordings: the browser's token or "not_allowed".
str code_play_recs_of(starcode& call, str const& rest);

// The recording descriptor's words (table, row, file, column, and for
// greetings the encoded values on recording and on deleting).
struct recording_target {
  str table;
  int row = 0;
  str file;
  str column;
  str on_record;  // decoded; empty: the file name
  str on_delete;  // decoded; empty: the empty text
};
recording_target parse_recording_descriptor(str const& descriptor);
// The tables a descriptor may name (greetings of extensions, prompts of
// attendants, IVR nodes, agent queues and paging groups) that the schema has.
bool recordable_table(str const& name);

}  // namespace vantrel
