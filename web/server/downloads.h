#pragma once
// The answers of the dispatcher that are bytes rather than pages: the
// public files that need no session (phone files of the "tftp" folder,
// pictures, bar charts, web files below a subfolder) and the downloads of
// a logged-in session (voice messages, recordings, certificates,
// configuration backups, statistics graphs), each with its permission
// check. Until the file store is built, nothing is found: no public file
// is sent (a "tftp" file is answered "File was not found") and every
// session download falls through to the page server.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// What the public-file step did with a request.
enum class public_file_result {
  answered,   // an answer is queued; the request is done
  not_found,  // a public route, but nothing to send: go on with the parameters
  no_route,   // no public route: the dispatcher tries its remaining public tests
};

// The public routes of a request without session: folder "tftp", "images"
// or "performance", or a file below a subfolder that came without query.
// `path` is the request path (the URI without leading "/"), `file` the path
// up to its first "?" or "&", `folder` the file up to its first "/". The
// caller has already served "robots.txt" and "favicon.ico".
public_file_result serve_public_file(http_request& connection, str const& path, str const& file,
                                     str const& folder);

// A download of a logged-in session ("message.wav", "playback.wav",
// "playrec.wav", "certificate.cert", "pbx.tar", "domain.tar" and the
// ".bmp" graphs). 1 when it was answered (the connection's session id is
// cleared then); 0 when the path is no download, the session may not have
// it, or there is nothing to send: the page server takes the path then.
int serve_session_download(http_request& connection, str const& path);

}  // namespace vantrel
