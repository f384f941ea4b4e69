// Writers of the dialog timer, caller-id, leg removal and in-dialog requests.
#include "engine_control/dialog_requests.h"

#include "engine_control/frame.h"

namespace vantrel {

void post_set_dialog_timeout(str const& leg, str const& delay_ms, str const& name,
                             str const& extra) {
  post_soap_request(soap_writer("SetDialogTimeout")
                        .leg("CallID", leg)
                        .text("Arg1", name)
                        .text("Arg2", extra)
                        .text_if("Expires", delay_ms)
                        .finish());
}

void post_clear_dialog_timeout(str const& leg) {
  post_soap_request(soap_writer("ClearDialogTimeout").leg("CallID", leg).finish());
}

void post_set_dialog_cid(str const& leg, str const& from, str const& to, int only) {
  post_soap_request(soap_writer("SetDialogCID")
                        .leg("CallID", leg)
                        .text("From", from)
                        .text("To", to)
                        .flag("Only", only)
                        .finish());
}

void post_delete_call_port(int index) {
  post_soap_request(soap_writer("DeleteCallPort").number("Index", index).finish());
}

void post_send_reinvite(str const& leg) {
  post_soap_request(soap_writer("SendReinvite").leg("CallID", leg).finish());
}

void post_send_notify(str const& call_id, str const& event, str const& type, str const& body) {
  post_soap_request(soap_writer("SendNotify")
                        .text("CallID", call_id)
                        .text("Event", event)
                        .text("Type", type)
                        .text("Body", body)
                        .finish());
}

void post_send_notify_talk(str const& leg, str const& event) {
  post_soap_request(
      soap_writer("SendNotifyTalk").leg("CallID", leg).text("Event", event).finish());
}

void post_send_notify_dialog(str const& leg, str const& event, str const& type, str const& body,
                             str const& subscription) {
  post_soap_request(soap_writer("SendNotifyDialog")
                        .leg("CallID", leg)
                        .text("Event", event)
                        .text("Type", type)
                        .text("Body", body)
                        .text("Subscription", subscription)
                        .finish());
}

void post_send_aoc(str const& leg, str const& aoc) {
  post_soap_request(soap_writer("SendAOC").leg("CallID", leg).text("AOC", aoc).finish());
}

void post_move_ivr(str const& from, str const& to) {
  post_soap_request(soap_writer("MoveIVR").leg("From", from).leg("To", to).finish());
}

}  // namespace vantrel
