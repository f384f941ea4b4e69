#pragma once
// install_clients_hooks: puts the e-mail spool, its senders and the e-mail
// template engine into the server core's clients_hooks, the LDAP server
// into the web server's clients hooks, and registers the folder's built-in
// e-mail templates. Called once by server/main.cc before
// the worker threads start.

namespace vantrel {

void install_clients_hooks();

}  // namespace vantrel
