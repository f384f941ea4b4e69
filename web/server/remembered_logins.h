#pragma once
// "Stay logged in": a log-in remembered by a secret the server draws (32
// characters of [0-9a-z] from the process's random source) and hands to
// the browser in its cookie. The server keeps only the secret's SHA-256,
// bound to the log-in (session type, name, account, administrator row) and
// to the password it was made with, in the file `remembered_logins` (mode
// 0600) of the working folder, so that it outlives a restart. A log-out
// forgets it; a changed password (of the administrator, a global or domain
// administrator, or the account's web password) makes it fail and be
// forgotten at its next use; it ends after the setting cookie_duration.
// Nothing about it can be made from the stored password hash.
// Threads: main thread with ctrl_run_mutex held.

#include "foundation/str.h"

namespace vantrel {

// What a remembered secret brings back.
struct remembered_login {
  int type = 0;       // session type: 0 administrator, 1 admin, 2 domain, 3 user
  str name;           // the log-in name
  int account = 0;    // the account of a user
  int admin_row = 0;  // the `admins` row of a global or domain administrator
  int domain = 0;     // the domain of a domain administrator or user
};

constexpr char remembered_logins_file[] = "remembered_logins";
constexpr int remember_secret_length = 32;

// A new secret for the log-in, kept for `seconds`; empty when the log-in
// has no password to bind it to.
str remember_login(remembered_login const& login, int seconds);

// The log-in the secret brings back, when it is known, not expired, and
// the log-in's password is still the one it was made with (else it is
// forgotten). False otherwise.
bool remembered_login_of(str const& secret, remembered_login& out);

// Forgets the secret (a log-out).
void forget_remembered_login(str const& secret);

// The number of remembered log-ins kept (tests).
int remembered_login_count();

}  // namespace vantrel
