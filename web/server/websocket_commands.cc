// The websocket command protocol: one JSON object per message, its member
// "action" naming what to do.
#include "web/server/websocket_commands.h"

#include "call_control/call_list.h"
#include "call_control/calls.h"
#include "call_control/hold.h"
#include "call_control/neighbours.h"
#include "call_control/recording.h"
#include "call_control/transfer.h"
#include "config/run_mutex.h"
#include "config/schema.h"
#include "foundation/format.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "server/hooks.h"
#include "sip/registrar/control/accounts.h"
#include "web/server/hooks.h"
#include "web/server/sessions.h"
#include "web/server/webrtc.h"
#include "web/server/websocket.h"

namespace vantrel {

namespace {

str decimal_of(int n) { return str_format("%d", str::arg_int(n)); }

str command_text(json const& command, char const* member) {
  return command.get_member_string(str(member));
}

// The call object named by a command member ("id", "id2"); 0 for anything
// that is not a decimal string.
int command_call(json const& command, char const* member) {
  return command_text(command, member).to_int();
}

// The primary leg of a call object that still exists; 0 when none.
int live_primary_leg(int call) {
  if (call <= 0 || !tables::cobjs.has_row(call)) return 0;
  int const leg = primary_leg(call);
  return leg > 0 && tables::legs.has_row(leg) ? leg : 0;
}

str primary_call_id(int call) {
  int const leg = live_primary_leg(call);
  return leg ? tables::legs.get(leg, "cid") : str();
}

bool state_allowed(websocket_context const& who) {
  return who.type == session::administrator || who.type == session::admin ||
         who.type == session::domain || (who.account != 0 && who.domain != 0);
}

// "get-users": the watch of accounts and the account's state document.
void get_users(http_request& connection, websocket_context const& who) {
  connection.websocket_watch = "accounts";
  connection.domain = who.domain;
  str const document =
      call_hook(call_voicemail_hook, &call_voicemail_hooks::extension_state_json, who.account);
  if (!document.empty()) send_websocket_frame(connection, websocket_text, document);
}

// "get-calls": the watch of calls and one push of the domain's call state.
void get_calls(http_request& connection, websocket_context const& who) {
  connection.websocket_watch = "calls";
  connection.domain = who.domain;
  call_hook(call_features_hook, &call_features_hooks::websocket_push_call_state, who.domain);
}

// "add-to-crm": the call noted in the CRM with the extension's credentials.
void add_to_crm(http_request& connection, websocket_context const& who, int call,
                json const& command) {
  ctrl_run_mutex.must_own("add_to_crm", __LINE__);
  session const& s = get_session(connection);
  auto const id = s.variables.find(str("id"));
  if (id == s.variables.end() || id->second.empty()) return;
  auto const domain = s.variables.find(str("domain"));
  str const domain_text = domain == s.variables.end() ? str() : domain->second;
  crm_call_note note;
  note.key = str_format("%s:%s", str::arg_str(domain_text), str::arg_str(id->second));
  note.domain = domain_text;
  note.account = id->second;
  note.username =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, who.account, str("crm_username"));
  note.password =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, who.account, str("crm_password"));
  note.address =
      call_hook(accounts_hook, &accounts_hooks::get_extension_value, who.account, str("crm_address"));
  note.subject = command_text(command, "sub");
  note.description = command_text(command, "des");
  note.direction = tables::cobjs.get(call, "from") == get_user_from_header(who.account, str())
                       ? "Outbound"
                       : "Inbound";
  note.start = tables::cobjs.get(call, "dt");
  call_hook(web_clients_hook, &web_clients_hooks::crm_login, note);
}

void log_unknown_action(http_request const& connection, str const& action) {
  log_line_domain(log_webserver, 5, connection.domain,
                  str_format("Received unknown action %s", str::arg_str(action)));
}

}  // namespace

websocket_context websocket_context_of(http_request const& connection) {
  websocket_context who;
  if (!session_exists(connection.session_id)) return who;
  session const& s = get_session(connection.session_id);
  auto const id = s.variables.find(str("id"));
  auto const domain = s.variables.find(str("domain"));
  who.account = id == s.variables.end() ? 0 : id->second.to_int();
  who.domain = domain == s.variables.end() ? 0 : domain->second.to_int();
  who.type = s.type;
  // A domain administrator's "id" is the account a page opened: never one
  // of another domain.
  if (!session::is_admin(s.type) && who.account != 0 && get_user_domain(who.account) != who.domain) {
    who.account = 0;
  }
  return who;
}

bool user_owns_call(int call, int account, int domain) {
  if (account == 0 || domain == 0 || call <= 0 || !tables::cobjs.has_row(call)) return false;
  if (tables::cobjs.get(call, "domain").to_int() != domain) return false;
  return tables::legs.find2(str("ref"), decimal_of(call), str("ext"), decimal_of(account)) != 0;
}

bool may_clear_call(int call, websocket_context const& who) {
  if (call <= 0 || !tables::cobjs.has_row(call)) return false;
  if (session::is_admin(who.type)) return true;
  if (who.type == session::domain && who.domain != 0 &&
      tables::cobjs.get(call, "domain").to_int() == who.domain)
    return true;
  return user_owns_call(call, who.account, who.domain);
}

str websocket_user_address(str const& header) {
  int const open = header.find("<");
  if (open < 0) return header;
  str inner = header.midstr(open + 1);
  int const close = inner.find(">");
  if (close >= 0) inner = inner.leftstr(close);
  int const colon = inner.find(":");
  return colon >= 0 ? inner.midstr(colon + 1) : inner;
}

void process_websocket_command(http_request& connection, str const& text) {
  ctrl_run_mutex.must_own("process_websocket_command", __LINE__);
  websocket_context const who = websocket_context_of(connection);
  // A message whose second member is null (a candidate null at the end of
  // gathering) is dropped before it is parsed.
  str third = text.word(2, ':');
  int const brace = third.find("}");
  if (brace >= 0) third = third.leftstr(brace);
  if (third == "null") return;

  json const command(text);
  str const action = command.get_member_string(str("action"));
  str const account = decimal_of(who.account);

  if (action == "get-users") {
    if (state_allowed(who)) get_users(connection, who);
  } else if (action == "get-calls") {
    if (state_allowed(who)) get_calls(connection, who);
  } else if (action == "avoid-disconnect") {
    arm_websocket_keepalive(connection, websocket_avoid_disconnect_seconds);
  } else if (action == "add-to-crm") {
    int const call = command_call(command, "id");
    if (user_owns_call(call, who.account, who.domain)) add_to_crm(connection, who, call, command);
  } else if (action == "make-call") {
    websocket_make_call(websocket_user_address(get_user_from_header(who.account, str())),
                        command_text(command, "to"));
  } else if (action == "blind-transfer") {
    int const call = command_call(command, "id");
    if (user_owns_call(call, who.account, who.domain)) {
      transfer_call_to(account, primary_call_id(call), command_text(command, "from"),
                       command_text(command, "to"));
    }
  } else if (action == "hold-call") {
    int const call = command_call(command, "id");
    if (user_owns_call(call, who.account, who.domain))
      toggle_hold_by_extension(account, primary_call_id(call));
  } else if (action == "att-transfer") {
    // Both calls must be the user's own: the second one is taken over by
    // Replaces.
    int const call = command_call(command, "id");
    int const second = command_call(command, "id2");
    if (user_owns_call(call, who.account, who.domain) &&
        user_owns_call(second, who.account, who.domain)) {
      transfer_with_replaces(account, primary_call_id(second), command_text(command, "from"),
                             command_text(command, "to"), live_primary_leg(call));
    }
  } else if (action == "clear-call") {
    int const call = command_call(command, "id");
    if (may_clear_call(call, who)) websocket_clear_call(primary_call_id(call));
  } else if (action == "rec-call") {
    int const call = command_call(command, "id");
    str const state = command_text(command, "startstop");
    int const leg = live_primary_leg(call);
    if (user_owns_call(call, who.account, who.domain) && leg != 0 &&
        (state == "on" || state == "off"))
      handle_dialog_rec(tables::legs.get(leg, "id"), state);
  } else if (action == "sdp-packet") {
    webrtc_phone_call(connection, who, command);
  } else if (action == "ice-candidate") {
    // Read and not used: the engine learns the browser's address from its
    // connectivity checks.
    (void)command.get_member_object(str("candidate")).get_member_string(str("candidate"));
  } else if (action == "bye-response") {
    if (who.account != 0 && who.domain != 0) webrtc_send_bye_ok(connection);
  } else if (action == "web-sdp-packet") {
    webrtc_guest_call(connection, command);
  } else if (action == "web-endcall") {
    webrtc_guest_end(connection, command);
  } else if (action == "web-info") {
    webrtc_guest_info(connection, command);
  } else {
    log_unknown_action(connection, action);
  }
}

}  // namespace vantrel
