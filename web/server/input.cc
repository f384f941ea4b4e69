// Connection input: TLS, sorting, HTTP request cutting (RFC 9112 §2.2, §6),
// CSTA frame cutting and dispatch.
#include "web/server/input.h"

#include <climits>

#include "config/run_mutex.h"
#include "config/settings.h"
#include "engine_control/frame.h"
#include "foundation/address.h"
#include "foundation/format.h"
#include "foundation/framing.h"
#include "foundation/log.h"
#include "foundation/xml.h"
#include "web/server/dispatcher.h"
#include "web/server/hooks.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"
#include "web/server/websocket.h"

namespace vantrel {

namespace {

enum connection_kind { unknown = 0, http = 1, csta = 2, ldap = 3, websocket = 4 };

str peer_of(http_request const& connection) {
  return ip_adr_to_str(connection.connection.get_peer().adr, 1);
}

// Ends the connection once what is queued is out.
void close_connection(http_request& connection, str const& why) {
  log_line_domain(log_webserver, 4, connection.domain,
                  str_format("HTTP: Connection %d from %s: %s, closing",
                             str::arg_int(connection.connection_id),
                             str::arg_str(peer_of(connection)), str::arg_str(why)));
  connection.input.clear();
  connection.close_when_sent = 1;
}

void refuse_request(http_request& connection, char const* status, str const& why) {
  connection.version.clear();  // the request line was not read: answer as HTTP/1.1
  send_error_page(connection, str(status), str(status).midstr(4), str());
  close_connection(connection, why);
}

bool is_sort_blank(int c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Decides the kind of a new connection from its first bytes.
void sort_connection(http_request& connection) {
  str const& in = connection.input;
  int start = 0;
  while (start < in.length() && is_sort_blank(in[start])) start++;
  int const left = in.length() - start;
  if (left == 0) return;
  int const first = in[start];
  if (first >= 'A' && first <= 'Z') {
    connection.kind = http;
  } else if (left >= 9 && in[start] == 0 && in[start + 1] == 0 && in[start + 8] == '<') {
    connection.kind = csta;
    // Blank bytes before a frame belong to no frame.
    connection.input = in.midstr(start);
  } else if (in.length() > max_unsorted_input) {
    close_connection(connection, str_format("%d bytes of no known protocol",
                                            str::arg_int(in.length())));
  }
}

// The Content-Length of a head: -1 without one or when it is no decimal
// number (the framing refuses that), INT64_MAX beyond 18 digits.
int64_t content_length(str const& head) {
  str const value = head.line_value(str("Content-Length"), str("l"), ':', str(" \t\r\n"));
  if (value.empty()) return -1;
  int64_t n = 0;
  for (int i = 0; i < value.length(); i++) {
    int const c = value[i];
    if (c < '0' || c > '9') return -1;
    if (i >= 18) return INT64_MAX;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Cuts and dispatches the complete requests at the front of the input.
// Who may send a large body (a backup, an upload): a logged-in session, or
// a script of a trusted address (SOAP or JSON, which the address admits);
// anybody else at most max_anonymous_body.
int64_t body_limit_of(http_request const& connection, str const& head) {
  str const id = session_id_of_cookie(request_header(head, str("Cookie")));
  auto const s = sessions.find(id);
  if (s != sessions.end() && s->second.type != session::login) return request_body_limit();
  str const type = request_header(head, str("Content-Type"), str("c")).word(0, ';')
                       .trim(str(" \t")).to_lower();
  bool const script = type == "text/xml" || type == "application/xml" || type == "application/json";
  return script && trusted_request(connection, head) ? request_body_limit() : max_anonymous_body;
}

void http_input(http_request& connection) {
  while (connection.kind == http && !connection.close_when_sent) {
    str& in = connection.input;
    int const start = message_start(in);
    if (start == in.length()) {
      in.clear();  // blank bytes between requests
      break;
    }
    int const head_end = message_header_end(in);
    if (head_end == 0 ? in.length() - start > max_request_head : head_end - start > max_request_head) {
      refuse_request(connection, "431 Request Header Fields Too Large",
                     str_format("request head above %d bytes", str::arg_int(max_request_head)));
      return;
    }
    if (head_end == 0) return;  // the head is not complete yet
    str const head = in.midstr(start, head_end - start);
    int64_t const body_limit = body_limit_of(connection, head);
    int64_t const announced = content_length(head);
    if (announced > body_limit) {
      refuse_request(connection, "413 Payload Too Large", str("request body above the limit"));
      return;
    }
    int64_t const max_length = static_cast<int64_t>(head_end - start) + body_limit;
    message_frame const frame =
        frame_message(in, 1, static_cast<int>(max_length < INT_MAX ? max_length : INT_MAX));
    if (frame.result == frame_result::invalid) {
      refuse_request(connection, "400 Bad Request", str("unreadable Content-Length"));
      return;
    }
    if (frame.result == frame_result::incomplete) {
      // A large body may take longer than a request's deadline; the size
      // limit and the idle time-out bound it instead.
      if (announced > max_request_head) web_request_whole(connection);
      return;
    }
    str const request = frame.message;
    in = in.midstr(frame.consumed);
    handle_http_request(connection, request);
  }
}

// The handlers of the CSTA requests, in the order their names are tested.
struct csta_route {
  char const* name;
  void (*web_cti_hooks::*handler)(csta_call&);
};
constexpr csta_route csta_routes[] = {
    {"startapplicationsession", &web_cti_hooks::csta_start_application_session},
    {"stopapplicationsession", &web_cti_hooks::csta_stop_application_session},
    {"resetapplicationsessiontimer", &web_cti_hooks::csta_reset_application_session_timer},
    {"getswitchingfunctioncaps", &web_cti_hooks::csta_get_switching_function_caps},
    {"getlogicaldeviceinformation", &web_cti_hooks::csta_get_logical_device_information},
    {"getcstafeatures", &web_cti_hooks::csta_get_csta_features},
    {"snapshotdevice", &web_cti_hooks::csta_snapshot_device},
    {"getswitchingfunctiondevices", &web_cti_hooks::csta_get_switching_function_devices},
    {"monitorstart", &web_cti_hooks::csta_monitor_start},
    {"monitorstop", &web_cti_hooks::csta_monitor_stop},
    {"alternatecall", &web_cti_hooks::csta_alternate_call},
    {"answercall", &web_cti_hooks::csta_answer_call},
    {"clearconnection", &web_cti_hooks::csta_clear_connection},
    {"consultationcall", &web_cti_hooks::csta_consultation_call},
    {"deflectcall", &web_cti_hooks::csta_deflect_call},
    {"generatedigits", &web_cti_hooks::csta_generate_digits},
    {"holdcall", &web_cti_hooks::csta_hold_call},
    {"makecall", &web_cti_hooks::csta_make_call},
    {"reconnectcall", &web_cti_hooks::csta_reconnect_call},
    {"retrievecall", &web_cti_hooks::csta_retrieve_call},
    {"singlesteptransfercall", &web_cti_hooks::csta_single_step_transfer_call},
    {"transfercall", &web_cti_hooks::csta_transfer_call},
    {"getmessagewaitingindicator", &web_cti_hooks::csta_get_mwi},
    {"setmessagewaitingindicator", &web_cti_hooks::csta_set_mwi},
    {"getdonotdisturb", &web_cti_hooks::csta_get_dnd},
    {"setdonotdisturb", &web_cti_hooks::csta_set_dnd},
    {"getforwarding", &web_cti_hooks::csta_get_forwarding},
    {"setforwarding", &web_cti_hooks::csta_set_forwarding},
    {"directedpickupcall", &web_cti_hooks::csta_directed_pickup_call},
    {"getagentstate", &web_cti_hooks::csta_get_agent_state},
    {"getpresencestate", &web_cti_hooks::csta_get_presence_state},
};

// One request frame; false when it was refused for want of a session (the
// frames behind it wait for the next input).
bool csta_request(http_request& connection, str const& header, str const& xml) {
  xml_tree const tree(xml, true);
  str const name = soap_local_name(tree.get_name()).to_lower();
  if (name != "startapplicationsession" &&
      !call_hook(web_cti_hook, &web_cti_hooks::csta_session_valid, connection.csta_session_id,
                 name)) {
    str const refusal =
        call_hook(web_cti_hook, &web_cti_hooks::csta_error_frame, header, str("invalidSessionID"));
    if (!refusal.empty()) web_send(connection, refusal);
    return false;
  }
  csta_call call;
  call.header = header;
  call.xml = xml;
  call.body = tree.content;
  call.session_id = &connection.csta_session_id;
  call.connection_id = connection.connection_id;
  auto handler = &web_cti_hooks::csta_unsupported_request;
  for (csta_route const& r : csta_routes) {
    if (name == r.name) {
      handler = r.handler;
      break;
    }
  }
  if (handler == &web_cti_hooks::csta_unsupported_request) {
    log_line_domain(log_webserver, 6, connection.domain,
                    str_format("Unsupported CSTA request %s", str::arg_str(name)));
  }
  call_hook(web_cti_hook, handler, call);
  if (!call.reply.empty()) web_send(connection, call.reply);
  if (!call.side_text.empty()) web_send(connection, call.side_text);
  return true;
}

int csta_length(str const& in, int at) { return (in[at + 2] << 8) | in[at + 3]; }

// Cuts and answers the complete frames at the front of the input.
void csta_input(http_request& connection) {
  while (connection.kind == csta && !connection.close_when_sent &&
         connection.input.length() > csta_header_length) {
    str& in = connection.input;
    int const length = csta_length(in, 0);
    if (length < csta_header_length) {
      close_connection(connection, str_format("CSTA frame length %d shorter than its header",
                                              str::arg_int(length)));
      return;
    }
    if (in.length() < length) return;
    str const header = in.leftstr(csta_header_length);
    str const xml = in.midstr(csta_header_length, length - csta_header_length);
    in = in.midstr(length);
    if (!csta_request(connection, header, xml)) return;
  }
}

// Whether the input holds only whole frames (none cut in the middle).
bool csta_frames_whole(str const& in) {
  int at = 0;
  while (at < in.length()) {
    if (in.length() - at <= csta_header_length) return false;
    int const length = csta_length(in, at);
    if (length < csta_header_length) return true;
    if (in.length() - at < length) return false;
    at += length;
  }
  return true;
}

}  // namespace

int64_t request_body_limit() {
  int64_t const by_backup =
      ctrl_read_registry(setting::max_tar).to_int() + static_cast<int64_t>(1024 * 1024);
  return by_backup > min_request_body_limit ? by_backup : min_request_body_limit;
}

void on_input(http_request& connection, str const& received) {
  ctrl_run_mutex.must_own("on_input", __LINE__);
  if (connection.close_when_sent) return;  // ending: nothing more is read
  if (connection.secure && connection.tls) {
    connection.input += connection.tls->read(received);
    // Handshake records and alerts that reading produced.
    str const records = connection.tls->write(str());
    if (!records.empty()) {
      connection.connection.append(records);
      push_output(connection);
    }
    if (connection.tls->alerted()) {
      connection.close_when_sent = 1;
      return;
    }
  } else {
    connection.input += received;
  }
  if (connection.kind == unknown) sort_connection(connection);
  bool whole = false;
  switch (connection.kind) {
    case http:
      http_input(connection);
      if (connection.kind == websocket) {
        read_websocket_frames(connection);
        connection.input.clear();
      }
      whole = message_start(connection.input) == connection.input.length();
      break;
    case websocket:
      read_websocket_frames(connection);
      connection.input.clear();
      whole = true;
      break;
    case ldap:
      call_hook(web_clients_hook, &web_clients_hooks::ldap_input, connection);
      whole = true;
      break;
    case csta:
      csta_input(connection);
      whole = csta_frames_whole(connection.input);
      break;
    default: {
      str const& in = connection.input;
      int i = 0;
      while (i < in.length() && is_sort_blank(in[i])) i++;
      whole = i == in.length();
      break;
    }
  }
  if (whole || connection.close_when_sent) web_request_whole(connection);
}

}  // namespace vantrel
