#pragma once
// The pages by which other programs act on an extension's calls:
// "remote_call.htm" (click-to-dial), "playpage.wav" (an audio file paged to
// a paging group) and "call_state.htm" (a call the extension has
// elsewhere). Until they are built every such request is sent to
// "/login.htm".
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Answers a request for one of the three paths, with or without session.
void click_to_dial_page(http_request& connection, str const& request, str const& path);

}  // namespace vantrel
