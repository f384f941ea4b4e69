// The dialog events: writers and control-side readers.
#include "engine_control/dialog_events.h"

#include "config/schema.h"
#include "engine_control/dialog_handlers.h"
#include "engine_control/fields.h"
#include "engine_control/frame.h"
#include "engine_control/lookup_index.h"
#include "foundation/format.h"
#include "foundation/log.h"

namespace vantrel {

// ---- writers -----------------------------------------------------------------------------

void out_dialog_response(int index, int code, str const& explanation, unsigned cseq,
                         str const& method, str const& state, str const& redirect, int has_sdp) {
  post_soap_event(soap_writer("DialogResponse")
                      .port("Call-ID", index)
                      .unsigned_number("CSeq", cseq)
                      .number("Code", code)
                      .text("Method", method)
                      .text("State", state)
                      .text("Redirect", redirect)
                      .text("Explanation", explanation)
                      .flag("HasSdp", has_sdp)
                      .finish());
}

void out_dialog_hangup(int index, str const& reason, str const& report) {
  post_soap_event(soap_writer("DialogHangup")
                      .port("Call-ID", index)
                      .text("Reason", reason)
                      .text("Report", report)
                      .finish());
}

void out_dialog_end(int index) {
  post_soap_event(soap_writer("DialogEND").port("Call-ID", index).finish());
}

void out_dialog_eof(int index, str const& play_list) {
  post_soap_event(
      soap_writer("DialogEOF").port("Call-ID", index).text("File", play_list).finish());
}

void out_dialog_dtmf(int index, char key) {
  post_soap_event(
      soap_writer("DialogDTMF").port("Call-ID", index).text("DTMF", str(key, 1)).finish());
}

void out_dialog_timout_report(int index, str const& name, str const& extra) {
  post_soap_event(soap_writer("DialogTimoutReport")
                      .port("Call-ID", index)
                      .text("Arg1", name)
                      .text("Arg2", extra)
                      .finish());
}

void out_dialog_hold(int index, str const& direction) {
  post_soap_event(
      soap_writer("DialogHold").port("Call-ID", index).text("State", direction).finish());
}

void out_dialog_refer(int index, str const& refer_to, str const& referred_by,
                      str const& user_agent) {
  post_soap_event(soap_writer("DialogRefer")
                      .port("Call-ID", index)
                      .text("ReferTo", refer_to)
                      .text("ReferredBy", referred_by)
                      .text("UserAgent", user_agent)
                      .finish());
}

void out_update_cid(str const& old_call_id, str const& new_index) {
  post_soap_event(
      soap_writer("UpdateCID")
          .text("Old", old_call_id)
          .text("New", new_index)
          .text_if("Gen", new_index.is_number() ? engine_generation_text(new_index.to_int()) : str())
          .finish());
}

// ---- readers -----------------------------------------------------------------------------

void soap_dialog_response(str const& content) {
  soap_fields const f(content);
  dialog_response_input in;
  in.call_id = f.text("Call-ID");
  in.code = f.integer("Code", 0);
  in.explanation = f.text("Explanation");
  in.cseq = f.unsigned_number("CSeq", 0);
  in.method = f.text("Method");
  in.state = f.text("State");
  in.redirect = f.text("Redirect");
  in.has_sdp = f.flag_exact("HasSdp");
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_response, "DialogResponse")) {
    return;
  }
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_response, in);
}

void soap_dialog_hangup(str const& content) {
  soap_fields const f(content);
  dialog_hangup_input in{f.text("Call-ID"), f.text("Reason"), f.text("Report")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_hangup, "DialogHangup")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_hangup, in);
}

void soap_dialog_eof(str const& content) {
  soap_fields const f(content);
  dialog_eof_input in{f.text("Call-ID"), f.text("File")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_eof, "DialogEOF")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_eof, in);
}

void soap_dialog_dtmf(str const& content) {
  soap_fields const f(content);
  dialog_dtmf_input in{f.text("Call-ID"), f.text("DTMF")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_dtmf, "DialogDTMF")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_dtmf, in);
}

void soap_dialog_timout_report(str const& content) {
  soap_fields const f(content);
  dialog_timeout_input in{f.text("Call-ID"), f.text("Arg1"), f.text("Arg2")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_timeout,
                              "DialogTimoutReport")) {
    return;
  }
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_timeout, in);
}

void soap_dialog_hold(str const& content) {
  soap_fields const f(content);
  dialog_hold_input in{f.text("Call-ID"), f.text("State")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_hold, "DialogHold")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_hold, in);
}

void soap_dialog_refer(str const& content) {
  soap_fields const f(content);
  dialog_refer_input in{f.text("Call-ID"), f.text("ReferTo"), f.text("ReferredBy"),
                        f.text("UserAgent")};
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_refer, "DialogRefer")) return;
  call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_refer, in);
}

void soap_dialog_end(str const& content) {
  soap_fields const f(content);
  str const leg = f.text("Call-ID");
  int const row = leg.empty() ? 0 : tables::legs.find("id", leg);
  if (row == 0) return;
  if (tables::legs.get(row, "state") == "terminated") {
    // Call control ended the leg and waits for the end of its dialog, but
    // the engine freed the leg without one (a forced clean-up, a final
    // answer never acknowledged): nothing else will come for this index, so
    // the row goes now as that hang-up would remove it (else it stays for
    // good and counts against the account's and the domain's calls).
    call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_hangup,
              dialog_hangup_input{leg, str("end"), str()});
    return;
  }
  int const call = tables::legs.get(row, "ref").to_int();
  if (call == 0) return;
  int const domain = call_hook(dialog_control_hook, &dialog_control_hooks::call_domain, call);
  log_line_domain(log_sip, 5, domain, str_format("Terminating call %s", str::arg_str(leg)));
  call_hook(dialog_control_hook, &dialog_control_hooks::hangup_call, call, 486, str("Busy Here"));
}

void end_earlier_calls_of_port(int index) {
  str const leg(index, 0);
  int rows = tables::legs.count("id", leg);
  if (rows == 0) return;
  if (!dialog_handler_present(&dialog_control_hooks::handle_dialog_hangup, "DialogHangup")) return;
  log_line(log_sip, 4,
           str_format("Call port %d taken by a later call: ending the rows of its earlier call",
                      str::arg_int(index)));
  // One row goes per hang-up; a pass that removes none ends the loop.
  while (rows > 0) {
    call_hook(dialog_control_hook, &dialog_control_hooks::handle_dialog_hangup,
              dialog_hangup_input{leg, str("end"), str()});
    int const left = tables::legs.count("id", leg);
    if (left >= rows) break;
    rows = left;
  }
}

void soap_update_cid(str const& content) {
  soap_fields const f(content);
  str const old_call_id = f.text("Old");
  int const row = old_call_id.empty() ? 0 : tables::legs.find("cid", old_call_id);
  if (row == 0) return;
  tables::legs.set(row, "id", f.text("New"), true);
}

}  // namespace vantrel
