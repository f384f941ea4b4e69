// The queue's progress reports to an outside web service.
#include "apps/acd/welcome_request.h"

#include "apps/acd/neighbours.h"
#include "call_control/calls.h"
#include "config/schema.h"
#include "foundation/email_text.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/timestamp.h"
#include "sip/registrar/control/accounts.h"

namespace vantrel {

void acd_welcome_from_call(acd_welcome_element& element, int call, str const& state) {
  element.call_id = tables::cobjs.get(call, "id");
  element.from = tables::cobjs.get(call, "from");
  element.to = tables::cobjs.get(call, "to");
  element.state = state;
  int const serving = tables::cobjs.get(call, "ia").to_int();
  if (serving != 0) {
    element.extension =
        get_user_address(serving);
  }
  atimestamp const start = atimestamp::from_str(tables::cobjs.get(call, "ss"));
  uint64_t const now = call_time_now().ms();
  element.duration = now > start.ms() ? static_cast<int>((now - start.ms()) / 1000) : 0;
  int const agent = tables::cobjs.get(call, "i3").to_int();
  if (agent != 0) {
    element.agent = get_user_name(agent);
  }
}

void acd_send_welcome_request(int account, int call, str const& state, str const& reason) {
  int const row = tables::users.get(account, "id").to_int();
  str const url = tables::acds.get(row, "soap_welcome");
  if (url.empty()) return;
  acd_welcome_element element;
  acd_welcome_from_call(element, call, state);
  if (!reason.empty()) element.reason = reason;
  str const queue = get_user_uri(account, 0);
  str const body = build_acd_welcome(queue, element);
  str scheme, host, path;
  split_url(url, scheme, host, path);
  int const domain = get_user_domain(account);
  call_hook(acd_http_hook, &acd_http_hooks::http_client_request, domain, str(), scheme, host, path,
            str("POST"), body, str("SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n"),
            acd_welcome_reply);
}

void acd_welcome_reply(int status, str const&) {
  if (log_enabled(log_webclient, 8)) {
    log_line(log_webclient, 8, str_format("ACD: Received http code %d", str::arg_int(status)));
  }
}

}  // namespace vantrel
