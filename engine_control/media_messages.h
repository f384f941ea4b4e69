#pragma once
// Media path and codec messages: the requests by which call control sets a
// leg's codecs, where its media goes (destinations, listeners, joined legs),
// muting, fax detection and T.38, and the two events RtpSendCodec and CMC.
// Writers take plain values; the engine's readers, which act on legs, are in
// engine_control/engine; the control-side readers are here.
// Thread-safety: control writers and readers under ctrl_run_mutex, engine
// writers under srv_run_mutex.

#include "foundation/str.h"

namespace vantrel {

// ---- control-side writers -------------------------------------------------------------------

void post_set_codecs(str const& leg, str const& codecs, bool lock, str const& dtmf_mode);
void post_change_rtp_dest(str const& leg, str const& added);
void post_clear_rtp_dest(str const& leg);
void post_connect_calls(str const& leg_a, str const& leg_b);
// `added` and `removed` are left out when empty.
void post_set_listener(str const& leg, str const& added, str const& removed);
void post_call_mute(str const& leg, bool mute);
void post_conf_mute(str const& conference, bool mute);
void post_fax_detection(str const& leg, bool fax);
// `primary_leg` is the id of the call object's primary leg.
void post_start_t38(str const& primary_leg, str const& file);

// ---- engine-side writers --------------------------------------------------------------------

void out_rtp_send_codec(int index, str const& codec_name);
void out_cmc(int index, str const& code);

// ---- control-side readers -------------------------------------------------------------------

void soap_rtp_send_codec(str const& content);
// Only a client matter code of 1 to 32 characters from 0-9, A-Z, a-z, "*",
// "#", "-" and "_" reaches set_call_cmc: the code becomes part of recording
// file names, and any far end can send one.
void soap_cmc(str const& content);
int valid_client_matter_code(str const& code);

}  // namespace vantrel
