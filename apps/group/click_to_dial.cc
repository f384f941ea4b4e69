// Click-to-dial calls, their links, and instant messages.
#include "apps/group/click_to_dial.h"

#include <map>
#include <set>

#include "apps/group/caller.h"
#include "call_control/calls.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/setting_ids.h"
#include "config/settings.h"
#include "engine_control/instant_messages.h"
#include "foundation/format.h"
#include "foundation/log.h"
#include "foundation/random.h"
#include "foundation/text_helpers.h"
#include "server/service_ports.h"
#include "sip/message/sip_uri.h"
#include "sip/registrar/control/accounts.h"
#include "sip/registrar/control/registration_store.h"

namespace vantrel {

namespace {

constexpr char const* click_page = "remote_call.htm";

// A text that may become the user part of a From or To: no control
// characters and none of the characters that end a name-addr.
bool click_usable_party(str const& text) {
  for (unsigned char ch : text.view()) {
    if (ch < 0x20 || ch == 0x7f || ch == '<' || ch == '>' || ch == '"') return false;
  }
  return true;
}

// "<sip:text@domain>" with the user part escaped.
str click_party_uri(str const& text, int domain) {
  sip_uri const uri("sip", text, get_domain_name(domain), str());
  return str_format("<%s>", str::arg_str(uri.serialize()));
}

str click_start_call(int account, str const& number, str const& destination, bool confirm) {
  char const* const failure = confirm ? "c2d: create call failed" : "c2d2: create call failed";
  int const domain = get_user_domain(account);
  if (!click_usable_party(number) || !click_usable_party(destination)) {
    call_log(log_app, 5, domain, failure);
    return str();
  }
  int const call = create_caller_cobj(account, click_party_uri(destination, domain),
                                      click_party_uri(number, domain));
  if (call == 0) {
    call_log(log_app, 5, domain, failure);
    return str();
  }
  int started = 0;
  {
    caller c(call, 0);
    started = confirm ? caller_start_c2d(c, number, destination, 20)
                      : caller_start_c2d2(c, number, destination, 20);
  }
  if (!started) return str();
  // The first leg of this call object: another call between the same two
  // parties is not this one.
  std::set<int> const legs =
      tables::legs.search("ref", decimal_text(call), table_max_row_id, 0, false);
  return legs.empty() ? str() : tables::legs.get(*legs.begin(), "cid");
}

}  // namespace

str click_root() {
  ctrl_run_mutex.must_own("click_root", __LINE__);
  str const root = ctrl_read_registry(setting::c2d_root);
  if (!root.empty()) return root;
  str scheme = ctrl_read_registry(setting::pref_http_scheme);
  int tls = 0;
  if (scheme.empty() || scheme == "https") {
    for (tcp_tls_socket const& s : web_listeners) {
      if (s.listener_kind == 0 && s.is_tls) tls = 1;
    }
    scheme = tls ? "https" : "http";
  }
  return str_format("%s://%s", str::arg_str(scheme), str::arg_str(http_identity(str(), tls)));
}

str click_to_dial_link(int account, str const& destination) {
  str const root = click_root();
  str const uri = get_user_uri(account, 0);
  int const colon = uri.find(str(":"));
  str const user = url_encode(colon < 0 ? uri : uri.midstr(colon + 1));
  str const dest = url_encode(destination);
  if (root == "-") {
    return str_format("%s?user=%s&dest=%s", str::arg_str(click_page), str::arg_str(user),
                      str::arg_str(dest));
  }
  return str_format("%s/%s?user=%s&dest=%s", str::arg_str(root), str::arg_str(click_page),
                    str::arg_str(user), str::arg_str(dest));
}

str start_c2d_call(int account, str const& number, str const& destination) {
  return click_start_call(account, number, destination, true);
}

str start_c2d2_call(int account, str const& number, str const& destination) {
  return click_start_call(account, number, destination, false);
}

int send_instant_message(int from, int to, int registration, str const& body, str const& type,
                         str const& subject) {
  str const from_text = get_user_from_header(from, str());
  str const to_text = get_user_from_header(to, str());
  str const call_id = str_format("%s@pbx", str::arg_str(random_string(8)));
  std::map<str, str> headers;
  if (!subject.empty()) headers[str("Subject")] = subject;
  std::set<str> ids;
  int count = 0;
  if (registration != 0) {
    ids.insert(tables::registrations.get(registration, "callid"));
    count = 1;
  } else {
    for (int row : get_user_registrations(to, str())) {
      ids.insert(tables::registrations.get(row, "callid"));
      count++;
    }
  }
  call_log(log_sip, 8, get_user_domain(from),
           str_format("Sending IM from %s to %s (%d destinations)", str::arg_str(from_text),
                      str::arg_str(to_text), str::arg_int(static_cast<int>(ids.size()))));
  post_send_message(ids, "MESSAGE", from_text, to_text, call_id, type, body, headers);
  return count;
}

}  // namespace vantrel
