#pragma once
// The pages by which other programs and plain links act on an extension's
// calls: "remote_call.htm" (a click-to-dial call), "playpage.wav" (an
// audio file paged to a paging group) and "call_state.htm" (the number of
// a call the extension has elsewhere, shown as busy). A browser's session
// acts as its account; any other client names the account in "user"
// ("name@domain") and proves it with the extension's web password, by
// Basic credentials or the parameter "auth" ("name:password");
// "call_state.htm" takes the password in "password" or the shared token
// `presence_auth_token` in "token". Every request ends here.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Answers a request for one of the three paths, with or without session:
// the page (remote_call.htm, playpage.wav) or 200 "Ok" (call_state.htm);
// refusals get a Basic challenge for the domain named in "user", or for
// call_state.htm one 404 page. A file to page must be a safe file name.
void click_to_dial_page(http_request& connection, str const& request, str const& path);

}  // namespace vantrel
