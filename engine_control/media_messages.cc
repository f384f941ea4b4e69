// Media path and codec messages.
#include "engine_control/media_messages.h"

#include "config/schema.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

void post_set_codecs(str const& leg, str const& codecs, bool lock, str const& dtmf_mode) {
  post_soap_request(soap_writer("SetCodecs")
                        .leg("CallID", leg)
                        .text_if("Codec", codecs)
                        .flag("CodecLock", lock)
                        .text_if("DtmfMode", dtmf_mode)
                        .finish());
}

void post_change_rtp_dest(str const& leg, str const& added) {
  post_soap_request(
      soap_writer("ChangeRTPDest").leg("CallID", leg).leg("Add", added).finish());
}

void post_clear_rtp_dest(str const& leg) {
  post_soap_request(soap_writer("ClearRTPDest").leg("CallID", leg).finish());
}

void post_connect_calls(str const& leg_a, str const& leg_b) {
  post_soap_request(
      soap_writer("ConnectCalls").leg("CallID", leg_a).leg("CallID", leg_b).finish());
}

void post_set_listener(str const& leg, str const& added, str const& removed) {
  // A listener added names its call too; one taken away does not, since
  // the engine takes a released port off every listened leg by itself.
  soap_writer w("SetListener");
  w.leg("CallID", leg);
  if (!added.empty()) w.leg("Add", added);
  post_soap_request(w.text_if("Sub", removed).finish());
}

void post_call_mute(str const& leg, bool mute) {
  post_soap_request(soap_writer("CallMute").leg("CallID", leg).flag("Mute", mute).finish());
}

void post_conf_mute(str const& conference, bool mute) {
  post_soap_request(
      soap_writer("ConfMute").text("Conference", conference).flag("Mute", mute).finish());
}

void post_fax_detection(str const& leg, bool fax) {
  post_soap_request(soap_writer("FaxDetection").leg("CallID", leg).flag("Fax", fax).finish());
}

void post_start_t38(str const& primary_leg, str const& file) {
  post_soap_request(
      soap_writer("StartT38").leg("CallID", primary_leg).text("RecordFile", file).finish());
}

void out_rtp_send_codec(int index, str const& codec_name) {
  post_soap_event(
      soap_writer("RtpSendCodec").port("Call-ID", index).text("Codec", codec_name).finish());
}

void out_cmc(int index, str const& code) {
  post_soap_event(soap_writer("CMC").port("Call-ID", index).text("Cmc", code).finish());
}

void soap_rtp_send_codec(str const& content) {
  soap_fields const f(content);
  dialog_codec_input in{f.text("Call-ID"), f.text("Codec")};
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_rtp_send_codec, in);
}

int valid_client_matter_code(str const& code) {
  int const n = code.length();
  if (n < 1 || n > 32) return 0;
  for (int i = 0; i < n; ++i) {
    int const c = code[i];
    bool const ok = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                    c == '*' || c == '#' || c == '-' || c == '_';
    if (!ok) return 0;
  }
  return 1;
}

void soap_cmc(str const& content) {
  soap_fields const f(content);
  str const leg = f.text("Call-ID");
  str const code = f.text("Cmc");
  int const row = leg.empty() ? 0 : tables::legs.find("id", leg);
  if (row == 0) return;
  int const call = tables::legs.get(row, "ref").to_int();
  if (call == 0) return;
  if (!valid_client_matter_code(code)) {
    // The code itself is not logged: it is outside text of any length.
    log_line(log_soap, 4,
             str_format("CMC: Dropping a client matter code of %d characters for call %s",
                        str::arg_int(code.length()), str::arg_str(leg)));
    return;
  }
  call_hook(dialog_control_hook, &dialog_control_hooks::set_call_cmc, call, code);
}

}  // namespace vantrel
