// Feature-event documents (do-not-disturb and forwarding) and their NOTIFY.

#include "apps/voicemail/feature_events.h"

#include "apps/attendant/call_settings.h"
#include "apps/voicemail/mwi.h"
#include "config/schema.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/xml.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

namespace {

constexpr char const* csta_namespace = "http://www.ecma-international.org/standards/ecma-323/csta/ed3";

str feature_setting(int account, char const* column) {
  return call_hook(accounts_hook, &accounts_hooks::get_extension_value, account, str(column));
}

// Opening lines of one part: declaration and root start tag.
str feature_open(char const* root) {
  return str_format("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<%s xmlns=\"%s\">\r\n",
                    str::arg_str(str(root)), str::arg_str(str(csta_namespace)));
}

str element_line(char const* name, str const& value) {
  return str_format("<%s>%s</%s>\r\n", str::arg_str(str(name)), str::arg_str(xml_escape(value)),
                    str::arg_str(str(name)));
}

str forwarding_part(str const& device, char const* type, str const& target) {
  str part = feature_open("ForwardingEvent");
  part += element_line("device", device);
  part += element_line("forwardingType", str(type));
  part += element_line("forwardStatus", str(target.empty() ? "false" : "true"));
  part += element_line("forwardTo", target);
  return part;
}

// Seconds before forwarding on no answer: the extension's, else the
// domain's, 0 when neither is a number.
int no_answer_seconds(int account) {
  str const own = feature_setting(account, "cfn_timeout");
  if (!own.empty()) return own.is_number() ? own.to_int() : 0;
  str const domain = tables::domains.get(get_user_domain(account), "cfn_timeout");
  return domain.is_number() ? domain.to_int() : 0;
}

}  // namespace

std::vector<str> feature_event_parts(int account, int dnd, int cfa, int cfb, int cfn) {
  std::vector<str> parts;
  if (account == 0 || call_hook(accounts_hook, &accounts_hooks::is_extension, account) == 0) {
    return parts;
  }
  str const device = get_user_address(account);
  if (dnd) {
    str part = feature_open("DoNotDisturbEvent");
    part += element_line("device", device);
    part += element_line("doNotDisturbOn", str(extension_in_dnd(account, 0) ? "true" : "false"));
    parts.push_back(part + "</DoNotDisturbEvent>\r\n");
  }
  if (cfa) {
    parts.push_back(forwarding_part(device, "forwardImmediate", feature_setting(account, "cfa")) +
                    "</ForwardingEvent>\r\n");
  }
  if (cfb) {
    parts.push_back(forwarding_part(device, "forwardBusy", feature_setting(account, "cfb")) +
                    "</ForwardingEvent>\r\n");
  }
  if (cfn) {
    str part = forwarding_part(device, "forwardNoAns", feature_setting(account, "cfn"));
    part += str_format("<ringCount>%d</ringCount>\r\n",
                       str::arg_int((no_answer_seconds(account) + 2) / 5));
    parts.push_back(part + "</ForwardingEvent>\r\n");
  }
  return parts;
}

void notify_feature_event(int account, int dnd, int cfa, int cfb, int cfn, int row) {
  std::vector<str> const parts = feature_event_parts(account, dnd, cfa, cfb, cfn);
  if (parts.empty()) return;
  str const event("as-feature-event");
  if (parts.size() == 1) {
    send_account_notify(account, row, event, str(feature_event_type), parts[0]);
    return;
  }
  str const boundary = mime_boundary();
  str body("This is a multi-part message in MIME format.\r\n\r\n");
  for (str const& part : parts) {
    mime_boundary_line(body, boundary);
    mime_body_part(body, str(feature_event_type), part, false);
  }
  mime_final_boundary(body, boundary);
  send_account_notify(account, row, event,
                      str_format("multipart/mixed;boundary=\"%s\"", str::arg_str(boundary)), body);
}

}  // namespace vantrel
