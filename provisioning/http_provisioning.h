#pragma once
// The HTTP and HTTPS provisioning file server: a phone asks the web server
// for "prov/<name>" or "provisioning/<name>"; the file is found in the
// plug-and-play catalogue, generated for the accounts the phone is bound to
// (by the MAC address in the name, by the logged-in web user or by the
// credentials it sends) and sent, or the request is answered with 404, 400
// or a Basic challenge. Every line goes to the TFTP log category and to the
// log of the request's domain. Thread-safety: main thread, ctrl_run_mutex
// held.

#include <map>

#include "foundation/str.h"
#include "server/web_connection.h"

namespace vantrel {

// Answers the request for `file` (the path after "prov/"); `request` is the
// whole request text (its Authorization header is read) and `parameters`
// the query fields with "resource", "host", "user-agent" and "body". A
// query field "authorization" stands for the header and never reaches the
// generated file.
void serve_provisioning_file(http_request& connection, str const& file, str const& request,
                             std::map<str, str> const& parameters);

}  // namespace vantrel
