#pragma once
// install_cti_hooks: hands the web server the SOAP administration
// dispatcher and the CSTA request handlers, the server loop the monitor
// table's set-up and the configuration loader, the page templates the CTI
// session list, and the configuration database the loader of documents.
// Called once by server/main.cc before the worker threads start.

namespace vantrel {

void install_cti_hooks();

}  // namespace vantrel
