#pragma once
// ModifyConference: changes a booked conference (its name, room, times,
// recording, call-out switch and participants) when the requester is its
// moderator, and moves the system's call-outs to the participants with
// its start. A given time that does not parse changes nothing. The answer
// is always the request's `Id`.
// Thread-safety: main thread, ctrl_run_mutex held; nothing blocks.

#include "foundation/str.h"

namespace vantrel {

str soap_admin_modify_conference(str const& content);

}  // namespace vantrel
