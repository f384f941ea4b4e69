#pragma once
// install_cti_hooks: hands the web server the SOAP administration
// dispatcher. Called once by server/main.cc before the worker threads start.

namespace vantrel {

void install_cti_hooks();

}  // namespace vantrel
