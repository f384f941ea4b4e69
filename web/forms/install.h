#pragma once
// Installs what the forms provide to the web server below: post_file and
// parse_multipart in web_forms_hook. Called once by the program's main
// before any thread starts.

namespace vantrel {

void install_web_forms_hooks();

}  // namespace vantrel
