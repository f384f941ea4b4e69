// Reads the request elements of a feature-event body and writes the
// account's cfa, cfb, cfn, cfn_timeout and dnd, or logs the agent in or out.
#include "sip/registrar/control/feature_events.h"

#include "foundation/format.h"
#include "foundation/xml.h"
#include "sip/registrar/control/internal/services.h"

namespace vantrel {

using namespace registrar_internal;

namespace {

// The element name after any namespace prefix.
str local_name(str const& name) {
  int const colon = name.find(":");
  return colon >= 0 ? name.midstr(colon + 1) : name;
}

struct feature_request {
  int forwarding = 0;
  int do_not_disturb = 0;
  int agent_state = 0;
  str forwarding_type;
  str activate_forward;
  str forward_dn;
  str ring_count;
  str dnd_on;
  str requested_state;
};

// Keeps the decoded text of each recognised child; a later one overwrites.
void read_children(str content, feature_request& request) {
  while (!content.empty()) {
    xml_tree const child(xml_cut_element(content), true);
    str const name = local_name(child.get_name());
    if (name.equal_nocase("forwardingType")) {
      request.forwarding_type = child.get_text();
    } else if (name.equal_nocase("activateForward")) {
      request.activate_forward = child.get_text();
    } else if (name.equal_nocase("forwardDN")) {
      request.forward_dn = child.get_text();
    } else if (name.equal_nocase("ringCount")) {
      request.ring_count = child.get_text();
    } else if (name.equal_nocase("doNotDisturbOn")) {
      request.dnd_on = child.get_text();
    } else if (name.equal_nocase("requestedAgentState")) {
      request.requested_state = child.get_text();
    }
  }
}

void apply_forwarding(int account, feature_request const& r) {
  int const on = r.activate_forward.equal_nocase("true");
  str const target = on ? r.forward_dn : str();
  if (r.forwarding_type.equal_nocase("forwardImmediate")) {
    set_account_setting(account, "cfa", target);
  } else if (r.forwarding_type.equal_nocase("forwardBusy")) {
    set_account_setting(account, "cfb", target);
  } else if (r.forwarding_type.equal_nocase("forwardNoAns")) {
    set_account_setting(account, "cfn", target);
    // A phone counts rings; five seconds each.
    if (on && !r.ring_count.empty()) {
      set_account_setting(account, "cfn_timeout", decimal(5 * r.ring_count.to_int()));
    }
  }
}

}  // namespace

void apply_feature_event(int account, str const& body) {
  feature_request request;
  str rest = body;
  while (!rest.empty()) {
    xml_tree const element(xml_cut_element(rest), true);
    str const name = local_name(element.get_name());
    if (name.equal_nocase("SetForwarding")) {
      request.forwarding = 1;
    } else if (name.equal_nocase("SetDoNotDisturb")) {
      request.do_not_disturb = 1;
    } else if (name.equal_nocase("SetAgentState")) {
      request.agent_state = 1;
    } else {
      continue;
    }
    read_children(element.get_value(), request);
  }
  if (request.forwarding) {
    apply_forwarding(account, request);
  } else if (request.do_not_disturb) {
    set_account_setting(account, "dnd", request.dnd_on.equal_nocase("true") ? "true" : "false");
  } else if (request.agent_state) {
    if (request.requested_state.equal_nocase("loggedOn")) {
      call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_login_agent_everywhere, account);
    } else if (request.requested_state.equal_nocase("loggedOff")) {
      call_hook(registrar_acd_hook, &registrar_acd_hooks::acd_logout_agent_everywhere, account);
    }
  }
}

}  // namespace vantrel
