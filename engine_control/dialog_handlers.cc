// The call-control hook group and its table stand-ins.
#include "engine_control/dialog_handlers.h"

#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/playback.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

hook_set<dialog_control_hooks> dialog_control_hook(dialog_control_hooks{
    .handle_rtp_send_codec = basic_handle_rtp_send_codec,
    .set_call_cmc = basic_set_call_cmc,
    .call_domain = basic_call_domain,
    .call_language = basic_call_language,
    .set_leg_state = basic_set_leg_state,
});

void log_no_dialog_handler(char const* message) {
  log_line(log_soap, 7, str_format("SOAP: No handler for %S", str::arg_cstr(message)));
}

int basic_call_domain(int call) { return tables::cobjs.get(call, "domain").to_int(); }

str basic_call_language(int call) {
  str language = tables::cobjs.get(call, "lang");
  if (language.empty()) {
    language = tables::domains.get(tables::cobjs.get(call, "domain").to_int(), "lang_audio");
  }
  if (language.empty()) language = ctrl_read_registry(setting::language_audio);
  if (language.empty()) language = "en";
  return language;
}

void basic_set_leg_state(int row, str const& state) {
  str const old = tables::legs.get(row, "state");
  if (old == state || old == "terminated") return;
  tables::legs.set(row, "state", state);
}

void basic_handle_rtp_send_codec(dialog_codec_input const& input) {
  int const row = tables::legs.find("id", input.call_id);
  if (row == 0) {
    log_line(log_sip, 1,
             str_format("set codec: Call %s not found", str::arg_str(input.call_id)));
    return;
  }
  tables::legs.set(row, "codec", input.codec, true);
  log_line(log_sip, 5,
           str_format("set codec: codec %s is set to call-leg %s", str::arg_str(input.codec),
                      str::arg_str(input.call_id)));
}

void basic_set_call_cmc(int call, str const& code) {
  tables::cobjs.set(call, "cmc", code);
  str const call_text(call, 0);
  for (int row = tables::legs.find("ref", call_text); row != 0;
       row = tables::legs.next_same(row, "ref")) {
    str const names = tables::legs.get(row, "rec");
    str renamed;
    bool changed = false;
    for (int i = 0;; ++i) {
      str name = names.word(i, ' ');
      if (name.empty()) break;
      int const at = name.find("%cmc%");
      if (at >= 0) {
        name = name.leftstr(at) + code + name.midstr(at + 5);
        post_change_record_filename(tables::legs.get(row, "id"), "tape", name);
        changed = true;
      }
      if (!renamed.empty()) renamed += ' ';
      renamed += name;
    }
    if (changed) tables::legs.set(row, "rec", renamed);
  }
}

}  // namespace vantrel
