// The hook groups of the call legs and the recording sender stand-ins.
#include "call_legs/hooks.h"

#include "call_legs/call_port.h"
#include "foundation/format.h"
#include "sip/transport/dialog_cseq.h"

namespace vantrel {

hook_set<legs_transaction_hooks> legs_transaction_hook(legs_transaction_hooks{
    .new_dialog_cseq = new_dialog_cseq,
    .delete_dialog_cseq = delete_dialog_cseq,
});

std::vector<str>& legs_stand_in_sent() {
  static std::vector<str>* calls = new std::vector<str>();  // never destroyed
  return *calls;
}

namespace {

void note(char const* what, call_port const& port, str const& detail = str()) {
  str line = str_format("%S %d", str::arg_cstr(what), str::arg_int(port.index));
  if (!detail.empty()) {
    line += " ";
    line += detail;
  }
  legs_stand_in_sent().push_back(line);
}

str code_and_reason(int code, str const& reason) {
  return str_format("%d %s", str::arg_int(code), str::arg_str(reason));
}

}  // namespace

void legs_stand_in_send_bye(call_port& port) { note("bye", port); }
void legs_stand_in_end_unanswered(call_port& port) {
  note("unanswered", port, code_and_reason(port.state_code, port.state_reason));
}
void legs_stand_in_send_rtcp_bye(call_port& port, str const& reason) {
  note("rtcp_bye", port, reason);
}
void legs_stand_in_answer_cancel(call_port& port, sip_message const&) { note("cancel_ok", port); }
void legs_stand_in_answer_invite(call_port& port, int code, str const& reason) {
  note("answer", port, code_and_reason(code, reason));
}
str legs_stand_in_quality_report(call_port& port) {
  note("report", port);
  return str();
}
void legs_stand_in_remove_listener(call_port& port, int listener) {
  note("remove_listener", port, str_format("%d", str::arg_int(listener)));
}
void legs_stand_in_update_pass_through(call_port& port) { note("pass_through", port); }

hook_set<legs_sender_hooks> legs_sender_hook(legs_sender_hooks{
    .send_bye = legs_stand_in_send_bye,
    .end_unanswered = legs_stand_in_end_unanswered,
    .send_rtcp_bye = legs_stand_in_send_rtcp_bye,
    .answer_cancel = legs_stand_in_answer_cancel,
    .answer_invite = legs_stand_in_answer_invite,
    .quality_report = legs_stand_in_quality_report,
    .remove_listener = legs_stand_in_remove_listener,
    .update_pass_through = legs_stand_in_update_pass_through,
});

}  // namespace vantrel
