#pragma once
// Shared by the CSTA tests: the frames of a text, xmllint on a document,
// a request handler called as the dispatch calls it on a connection's
// session, the log-in body, and two domains with extensions, a hunt group
// and cti's hooks installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "call_control/neighbours.h"
#include "config/schema.h"
#include "cti/csta_monitors.h"
#include "cti/csta_sessions.h"
#include "cti/install.h"
#include "cti/soap_admin.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/server/web_test_util.h"
#include "tests/fixtures/templates_recorders.h"
#include "web/server/hooks.h"

namespace vantrel::testing_csta {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;

inline std::string text(str const& s) { return std::string(s.view()); }

// The length field of a frame.
inline int frame_length(std::string const& frame) {
  return (static_cast<unsigned char>(frame[2]) << 8) | static_cast<unsigned char>(frame[3]);
}

// The frames of a text, each checked for its zero bytes and length.
inline std::vector<std::string> split_frames(std::string text) {
  std::vector<std::string> out;
  while (text.size() >= 8) {
    EXPECT_EQ(text.substr(0, 2), std::string("\0\0", 2));
    size_t const length = static_cast<size_t>(frame_length(text));
    if (length < 8 || length > text.size()) {
      ADD_FAILURE() << "bad frame length " << length;
      break;
    }
    out.push_back(text.substr(0, length));
    text = text.substr(length);
  }
  EXPECT_TRUE(text.empty()) << "bytes after the frames: " << text.size();
  return out;
}

// What xmllint says of the document ("" when it is well-formed).
inline std::string xmllint(std::string const& xml, std::string const& dir) {
  std::string const file = dir + "/doc.xml";
  std::ofstream(file) << xml;
  std::string const command = "xmllint --noout " + file + " 2>&1";
  FILE* p = popen(command.c_str(), "r");
  std::string out;
  char buffer[512];
  while (p && fgets(buffer, sizeof buffer, p)) out += buffer;
  int const status = p ? pclose(p) : -1;
  return status == 0 ? out : "exit " + std::to_string(status) + ": " + out;
}

inline std::string const decl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
inline std::string const ed4 = "http://www.ecma-international.org/standards/ecma-323/csta/ed4";
inline std::string const app =
    "xmlns=\"http://www.ecma-international.org/standards/ecma-354/appl_session\" "
    "xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\"";

// A handler called as the dispatch calls it, on the connection's session.
struct request {
  str session_id;
  int connection = 7;
  std::string operator()(void (*handler)(csta_call&), std::string const& body,
                         std::string const& invoke = "0042") {
    csta_call call;
    call.header = str(std::string("\0\0\0\0", 4) + invoke);
    call.body = str(body);
    call.session_id = &session_id;
    call.connection_id = connection;
    handler(call);
    last_side = text(call.side_text);
    std::string const frame = text(call.reply);
    if (frame.size() < 8) return frame;
    EXPECT_EQ(frame_length(frame), static_cast<int>(frame.size()));
    EXPECT_EQ(frame.substr(4, 4), invoke);
    return frame.substr(8);
  }
  std::string last_side;
};

inline std::string login_body(std::string const& user, std::string const& password,
                              std::string const& domain, std::string const& duration,
                              std::string const& application = "console") {
  std::string body =
      "<applicationInfo><applicationID>" + application +
      "</applicationID><applicationSpecificInfo>"
      "<csta:SessionLoginInfo><csta:userName>" +
      user + "</csta:userName><csta:password>" + password + "</csta:password><csta:domain>" +
      domain +
      "</csta:domain></csta:SessionLoginInfo></applicationSpecificInfo></applicationInfo>"
      "<requestedProtocolVersions><protocolVersion>" +
      ed4 + "</protocolVersion></requestedProtocolVersions>";
  if (duration != "-")
    body += "<requestedSessionDuration>" + duration + "</requestedSessionDuration>";
  return body;
}

inline std::string between(std::string const& xml, std::string const& element) {
  size_t const open = xml.find("<" + element + ">");
  if (open == std::string::npos) return "";
  size_t const from = open + element.size() + 2;
  return xml.substr(from, xml.find("</" + element + ">", from) - from);
}

inline std::string error_of(std::string const& xml) { return between(xml, "operation"); }

// Settings, tables, the web server's and cti's hooks; two domains
// ("localhost", the default, and "b.example") with extensions 100 and 101
// (web passwords), 102 (none), a hunt group 500 and extension 200 of b.
struct csta_env {
  testing_web::web_env env;
  int a = 0, b = 0, e100 = 0, e101 = 0, e102 = 0, hunt = 0, e200 = 0;
  csta_env() {
    install_cti_hooks();
    csta_setup_monitor_table();
    csta_monitor_table.clear();
    a = make_domain("localhost");
    b = make_domain("b.example");
    e100 = make_account(a, "100");
    e101 = make_account(a, "101");
    e102 = make_account(a, "102");
    hunt = make_account(a, "500", "hunts");
    e200 = make_account(b, "200");
    set_ext(e100, "web_pass", "pw100");
    set_ext(e101, "web_pass", "pw101");
    set_ext(e200, "web_pass", "pw200");
    // Another name of 100: its number.
    int const alias = tables::user_alias.create_row(false);
    tables::user_alias.set(alias, "user", decimal(e100));
    tables::user_alias.set(alias, "domain", decimal(a));
    tables::user_alias.set(alias, "name", "4100", true);
  }
  ~csta_env() {
    csta_monitor_table.clear();
    web_cti_hook.reset();
    call_cti_hook.reset();
    registrar_cti_hook.reset();
  }
  // A logged-in request context of the user; empty id when refused.
  request login(std::string const& user, std::string const& password,
                std::string const& domain = "localhost") {
    request r;
    r(csta_start_application_session, login_body(user, password, domain, "-"));
    return r;
  }
  // The same on a connection, with the application id given, monitoring
  // the devices.
  request login_on(int connection, std::string const& user, std::string const& password,
                   std::string const& application, std::vector<std::string> const& devices) {
    request r;
    r.connection = connection;
    r(csta_start_application_session, login_body(user, password, "localhost", "-", application));
    for (auto const& d : devices) {
      r(csta_monitor_start,
        "<monitorObject><deviceObject>" + d + "</deviceObject></monitorObject>");
    }
    return r;
  }
};

// A SOAP session: an administrator, or the user session of the account.
inline session soap_session(int account, int domain) {
  session s;
  s.type = account ? session::user : session::admin;
  if (account) {
    s.variables[str("id")] = decimal(account);
    s.variables[str("domain")] = decimal(domain);
  }
  return s;
}

// One request element through the SOAP dispatcher: "status reason" and
// the answer envelope.
struct soap_answer {
  std::string status;
  std::string reply;
};
inline soap_answer soap_post(session& s, std::string const& element, std::string const& content) {
  int status = 200;
  str reason, reply;
  soap_admin_request(s,
                     str("<SOAP-ENV:Envelope><SOAP-ENV:Body><csta:" + element + ">" + content +
                         "</csta:" + element + "></SOAP-ENV:Body></SOAP-ENV:Envelope>"),
                     status, reason, reply);
  return {std::to_string(status) + " " + text(reason), text(reply)};
}

}  // namespace vantrel::testing_csta
