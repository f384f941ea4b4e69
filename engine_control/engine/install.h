#pragma once
// Registers the engine's readers of the requests that act on call ports
// (dialog policy and state, StartDialog, in-dialog requests, media paths,
// playback and recording) in the request table. Called once by the program
// before threads start.

namespace vantrel {

void install_engine_control_engine_hooks();

}  // namespace vantrel
