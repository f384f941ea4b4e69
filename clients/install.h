#pragma once
// install_clients_hooks: puts the e-mail spool, its senders, the e-mail
// template engine and the queued HTTP client into the server core's
// clients_hooks, installs the HTTP client into the lower folders' groups
// (call records, agent queues, voice mail, web server) and the LDAP server
// into the web server's clients hooks, and registers the folder's built-in
// e-mail templates. Called once by server/main.cc before
// the worker threads start.

namespace vantrel {

void install_clients_hooks();

}  // namespace vantrel
