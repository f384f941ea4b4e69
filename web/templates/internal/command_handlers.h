#pragma once
// The functions of the command index (command_index.cc), one per command,
// defined in the files of this folder that build them. Each takes the call
// and says what the processor does next.
// Threads: main thread, ctrl_run_mutex held.

#include "web/templates/commands.h"

namespace vantrel {

// The conditionals and the frame's own commands (frame_commands.cc).
ssi_result ssi_start_enabled(ssi_call& call);
ssi_result ssi_end_enabled(ssi_call& call);
ssi_result ssi_lang_on(ssi_call& call);
ssi_result ssi_lang_off(ssi_call& call);
ssi_result ssi_if(ssi_call& call);
ssi_result ssi_fi(ssi_call& call);
ssi_result ssi_ifn(ssi_call& call);
ssi_result ssi_fin(ssi_call& call);
ssi_result ssi_li(ssi_call& call);
ssi_result ssi_file(ssi_call& call);
ssi_result ssi_product(ssi_call& call);
ssi_result ssi_xml_config(ssi_call& call);
ssi_result ssi_oem(ssi_call& call);
ssi_result ssi_swupdated(ssi_call& call);
ssi_result ssi_help(ssi_call& call);

// A command whose page is still to come: shows nothing, logs nothing.
ssi_result ssi_not_built(ssi_call& call);

}  // namespace vantrel
