#pragma once
// Installs what the mixing code gives the server core: the count of
// conferences in the memory and object report. The program's main calls it
// before any thread starts.

namespace vantrel {

void install_media_mixing_hooks();

}  // namespace vantrel
