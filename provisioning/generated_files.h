#pragma once
// The file a phone asks for, generated for that phone: the entry point of
// the TFTP and HTTP provisioning servers. A catalogue file is expanded from
// its template (the account's, the domain's, the system's or the built-in
// one) for the accounts bound to the phone; a log file is the request's
// body. The content is then logged (secrets masked) or, with tftp_log
// "true", saved below "generated/<domain>/<account>/". Thread-safety: the
// caller holds ctrl_run_mutex.

#include <map>
#include <vector>

#include "foundation/str.h"

namespace vantrel {

// The largest content that is saved on disk; longer files are only sent.
inline constexpr int pnp_save_limit = 262143;
// How much of a file the log shows.
inline constexpr int pnp_log_limit = 2048;

// The content of catalogue file `file` for the phone whose bound accounts
// are `items` (`users` ids, main account first; empty for none) and whose
// request is `request` ("ip", "mac", "model", "filename", "body", ...).
// Empty when the catalogue has no such file or the content is empty; the
// caller then answers with its not-found error.
str generate_pnp_file(std::vector<int> const& items, str const& file,
                      std::map<str, str> const& request);

// A name that is one safe path component: "/", "\", ":" and control bytes
// become "_", and a name that is empty or starts with "." gets a leading
// "_".
str path_safe_name(str const& name);

}  // namespace vantrel
