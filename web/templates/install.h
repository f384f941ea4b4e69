#pragma once
// Installs what the templates provide to the layers below: the web server's
// page server and domain list (web_templates_hook), and the built-in pages
// of pages/ in the file store. Called once by the program's main before any
// thread starts (after install_web_server_hooks, so that its store exists).

namespace vantrel {

void install_web_templates_hooks();

}  // namespace vantrel
