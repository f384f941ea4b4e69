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

// The page variable commands (page_variables.cc).
ssi_result ssi_var(ssi_call& call);
ssi_result ssi_varh(ssi_call& call);
ssi_result ssi_varv(ssi_call& call);
ssi_result ssi_varx(ssi_call& call);
ssi_result ssi_varj(ssi_call& call);
ssi_result ssi_arg(ssi_call& call);
ssi_result ssi_edit(ssi_call& call);
ssi_result ssi_rvar(ssi_call& call);
ssi_result ssi_templc(ssi_call& call);
ssi_result ssi_set(ssi_call& call);
ssi_result ssi_allow(ssi_call& call);
ssi_result ssi_copytosess(ssi_call& call);
ssi_result ssi_load(ssi_call& call);
ssi_result ssi_load_trunk(ssi_call& call);
ssi_result ssi_load_adrbook(ssi_call& call);
ssi_result ssi_load_rates(ssi_call& call);
ssi_result ssi_load_dialplan(ssi_call& call);
ssi_result ssi_lang(ssi_call& call);
ssi_result ssi_check(ssi_call& call);
ssi_result ssi_checkn(ssi_call& call);
ssi_result ssi_sel(ssi_call& call);
ssi_result ssi_ssel(ssi_call& call);
ssi_result ssi_rsel(ssi_call& call);
ssi_result ssi_dbsel(ssi_call& call);
ssi_result ssi_permission(ssi_call& call);
// "variable" and "htmvar": the tag reproduced in the output.
ssi_result ssi_keep_tag(ssi_call& call);

// The menus (menus.cc).
ssi_result ssi_header1(ssi_call& call);
ssi_result ssi_header1_v4(ssi_call& call);
ssi_result ssi_header2(ssi_call& call);
ssi_result ssi_header2_v4(ssi_call& call);

// The recordings of auto attendants and IVR nodes (recording_commands.cc).
ssi_result ssi_wavlink(ssi_call& call);
ssi_result ssi_wavfile(ssi_call& call);

// A command whose page is still to come: shows nothing, logs nothing.
ssi_result ssi_not_built(ssi_call& call);

}  // namespace vantrel
