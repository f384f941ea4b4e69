#pragma once
// The answers of the dispatcher that are bytes rather than pages: the
// public files that need no session (phone files of the "tftp" folder,
// pictures, bar charts, web files below a subfolder) and the downloads of
// a logged-in session (voice messages, recordings, certificates,
// configuration backups, statistics graphs), each with its permission
// check. A download that is refused or has nothing to send is not answered
// here: the page server takes the path then.
// Threads: main thread, with ctrl_run_mutex held.

#include "foundation/hooks.h"
#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// TFTP files up to this size are sent from one read; larger ones are
// streamed from the disk.
constexpr int tftp_whole_file_limit = 240000;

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
// caller has already served "robots.txt" and "favicon.ico". Only names
// that pass is_safe_file_name are served. "images/<name>" reads
// "recordings/<name>", and only names typed as a picture: the folder also
// holds voice messages and call recordings.
public_file_result serve_public_file(http_request& connection, str const& path, str const& file,
                                     str const& folder);

// A download of a logged-in session ("message.wav", "playback.wav",
// "playrec.wav", "certificate.cert", "pbx.tar", "domain.tar" and the
// ".bmp" graphs). 1 when it was answered (the connection's session id is
// cleared then); 0 when the path is no download, the session may not have
// it, or there is nothing to send: the page server takes the path then.
// The recordings of "playrec.wav" and the audio files of "playback.wav"
// are limited to the session's own domain unless it is an administrator's.
int serve_session_download(http_request& connection, str const& path);

// The recordings and permissions of the call applications below the web
// server. The auto attendant's and the IVR node's recordings default to
// apps/attendant, the mailbox's to apps/voicemail; any other entry left null gives empty content (nothing
// is sent), no permission, and no change.
struct download_apps_hooks {
  // Voice mail: an extension's greetings and name recording ("personal"
  // and a number, "name", "ringback"); marks a message read with the
  // copies that share its Call-ID (a message without one alone). Default:
  // the voice mail's own.
  str (*mailbox_recording_data)(int account, str const& file) = nullptr;
  void (*mark_message_read)(str const& call_id, int row) = nullptr;
  // The audio files of an auto attendant, an IVR node, an agent queue and
  // a paging account.
  str (*attendant_recording_data)(int account, str const& file) = nullptr;
  str (*ivrnode_recording_data)(int account, str const& file) = nullptr;
  str (*acd_recording_data)(int account, str const& file) = nullptr;
  str (*hoot_recording_data)(int account, str const& file) = nullptr;
  // Whether the account holds the feature permission (name) over the
  // target account; `fallback` when no rule decides. Installed by admin:
  // the phone features' has_permission, the rule calls use.
  int (*has_permission)(int account, int target, str const& name, int fallback) = nullptr;
};
extern hook_set<download_apps_hooks> download_apps_hook;

}  // namespace vantrel
