// The IVR node's web service exchange.

#include "apps/attendant/ivr_service.h"

#include "apps/attendant/ivr_node.h"
#include "apps/attendant/prompt_words.h"
#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "engine_control/frame.h"
#include "engine_control/outside_services.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "server/hooks.h"

namespace vantrel {

namespace {

bool named(xml_tree const& element, char const* name) {
  return soap_local_name(element.name).equal_nocase(name);
}

// The last child of that local name; false when there is none.
bool child_named(xml_tree const& parent, char const* name, xml_tree& out) {
  bool found = false;
  str rest = parent.content;
  xml_tree child;
  while (xml_next_child(rest, child)) {
    if (named(child, name)) {
      out = child;
      found = true;
    }
    child = xml_tree();
  }
  return found;
}

}  // namespace

ivr_output parse_ivr_output(str const& body) {
  ivr_output out;
  xml_tree const envelope(body, true);
  xml_tree reply_body;
  xml_tree output;
  if (!named(envelope, "Envelope") || !child_named(envelope, "Body", reply_body) ||
      !child_named(reply_body, "IVROutput", output)) {
    return out;
  }
  str rest = output.content;
  xml_tree child;
  while (xml_next_child(rest, child)) {
    if (named(child, "Destination")) out.destination = child.get_text();
    if (named(child, "WavFile")) out.wavfile = child.get_text();
    if (named(child, "Clear")) out.clear = child.get_text();
    child = xml_tree();
  }
  return out;
}

namespace {

// The queue's answer, under ctrl_run_mutex: the context is the call.
void ivrnode_service_answer(str const& context, str const&, str const&, int code, str const& body,
                            std::vector<namepair> const&) {
  ivrnode_web_reply(context, code, body);
}

}  // namespace

void ivrnode_ask_service(ivrnode& n, str const& result) {
  table const& cobjs = tables::cobjs;
  table const& legs = tables::legs;
  str const envelope =
      build_ivr_input(legs.get(n.leg, "cid"), result, cobjs.get(n.cobj, "from"),
                      cobjs.get(n.cobj, "to"), legs.get(n.leg, "source"));
  str scheme, host, path;
  split_url(n.setting("soap_uri").trim(" \t\r\n"), scheme, host, path);
  call_hook(clients_hook, &clients_hooks::http_client_request, n.domain(), decimal_text(n.cobj),
            scheme, host, path, str("POST"), envelope,
            str("SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n"), ivrnode_service_answer);
}

void ivrnode_web_reply(str const& name, int status, str const& body) {
  ctrl_run_mutex.must_own("web_callback", __LINE__);
  int const call = name.to_int();
  if (call == 0 || !tables::cobjs.has_row(call)) return;
  // A reply that comes after the call left the node (an earlier reply or a
  // rule sent it on) must not move the new owner's call.
  if (tables::cobjs.get(call, "type") != "ivrnode") {
    call_log(log_app, 4, tables::cobjs.get(call, "domain").to_int(),
             str_format("IVR Node: Reply for call %d dropped, the call has left the node",
                        str::arg_int(call)));
    return;
  }
  ivrnode n(call, 0);
  if (status < 200 || status > 299) {
    ivrnode_handle_result(n, str(), false);
    call_log(log_app, 3, n.domain(),
             str_format("IVR Node: Received http code %d", str::arg_int(status)));
    return;
  }
  ivr_output const output = parse_ivr_output(body);
  // Words the node's domain may not play are dropped; a list left empty
  // counts as no files at all.
  str const files = allowed_prompt_words(output.wavfile, prompt_scope::domain, n.domain())
                        .trim(" \t\r\n");
  if (files.empty()) {
    call_log(log_soap, 8, n.domain(),
             str_format("Received response code %d with destination %s", str::arg_int(status),
                        str::arg_str(output.destination)));
    ivrnode_handle_result(n, output.destination, false);
    return;
  }
  call_log(log_soap, 8, n.domain(),
           str_format("Received response code %d with wav %s", str::arg_int(status),
                      str::arg_str(files)));
  ivrnode_apply_output(n, files, output.clear);
}

void ivrnode_apply_output(ivrnode& n, str const& files, str const& clear) {
  if (files.empty()) return;
  if (clear != "false") n.digits = str();
  n.playlist = files;
  ivrnode_play_next(n);
}

}  // namespace vantrel
