// The request dispatcher on a loopback connection: which branch answers
// each request (the services above are recorders here), the order of the
// list before and after the session check, the websocket upgrade, the
// close after HTTP/1.0, and the page status of every request starting at
// 200.
#include "web/server/dispatcher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/settings.h"
#include "tests/config/config_test_util.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/ajax.h"
#include "web/server/hooks.h"
#include "web/server/input.h"
#include "web/server/responses.h"
#include "web/server/sessions.h"

namespace vantrel {
namespace {

using testing_web::s;

// What the services above the dispatcher were asked, in order.
std::vector<std::string> calls;

std::string param_text(std::map<str, str> const& p) {
  std::string out;
  for (auto const& [n, v] : p) out += (out.empty() ? "" : ",") + s(n) + "=" + s(v);
  return out;
}

void record_rest(http_request& c, str const& method, str const& file, str const&) {
  calls.push_back("rest " + s(method) + " " + s(file));
  send_status_response(c, 200, str("Ok"), str(), str());
}
void record_soap(session& ses, str const& body, int& code, str& text, str& reply) {
  calls.push_back("soap type=" + std::to_string(ses.type) + " " + s(body));
  code = 200;
  text = "Ok";
  reply = "<r/>";
}
void record_file(http_request& c, str const& name, str const& ims, int domain, int account) {
  calls.push_back("file " + s(name) + " " + std::to_string(domain) + " " +
                  std::to_string(account) + " status=" + std::to_string(c.status) +
                  (ims.empty() ? "" : " ims=" + s(ims)) + (c.session_id.empty() ? "" : " +session"));
  send_status_response(c, 200, str("Ok"), str("text/html"), str("page"));
}
void record_post(http_request& c, str const& path) {
  calls.push_back("post " + s(path) + " " + param_text(c.parameters));
  send_status_response(c, 200, str("Ok"), str(), str());
}
void record_multipart(http_request& c, str const& path, str const& body, str const& boundary) {
  calls.push_back("multipart " + s(path) + " " + s(boundary) + " " + std::to_string(body.length()));
  send_status_response(c, 200, str("Ok"), str(), str());
}
void record_prov(http_request& c, str const& file, str const&, std::map<str, str> const& p) {
  calls.push_back("prov " + s(file) + " domain=" + std::to_string(c.domain) + " " +
                  s(p.at(str("resource"))) + " x=" + (p.count(str("x")) ? s(p.at(str("x"))) : ""));
  send_status_response(c, 200, str("Ok"), str(), str());
}
void record_extension(str& answer, str const& extension, str const& domain) {
  calls.push_back("verify_extension " + s(extension) + " " + s(domain));
  answer = "<params/>";
}

void record_three(char const* what, str& answer, str const& a, str const& b) {
  calls.push_back(std::string(what) + " " + s(a) + " " + s(b));
  answer = "<x/>";
}
void record_agents(str& answer, str const& a, str const& d) { record_three("verify_agents", answer, a, d); }
void record_flag(str& answer, str const& a, str const& d) { record_three("verify_flag", answer, a, d); }
void record_ext_list(str& answer, str const& a, str const& d) { record_three("extensions", answer, a, d); }
void record_speed(str& answer, str const& a, str const& d) { record_three("speed", answer, a, d); }
void record_adrbook(str& answer, str const& v, str const& d, str const& account) {
  record_three("adrbook", answer, v, d + "/" + account);
}
void record_acd_agents(str& answer, int queue, session&) {
  calls.push_back("acd_agents " + std::to_string(queue));
  answer = "<x/>";
}
void record_acd_calls(str& answer, int queue, session&, str const& f, str const& c, str const& r,
                      str const& w) {
  calls.push_back("acd_calls " + std::to_string(queue) + " " + s(f) + s(c) + s(r) + s(w));
  answer = "<x/>";
}
void record_user_id(str& answer, str const& d, str const& u) { record_three("user_id", answer, d, u); }
void record_dialplan(str& answer, int domain, str const& plan, str const& input) {
  record_three("dialplan", answer, str(std::to_string(domain).c_str()), plan + "/" + input);
}
void record_template(str& answer, int domain, int user, str const& page, int use_default,
                     session const& caller, int remove) {
  calls.push_back("template " + std::to_string(domain) + " " + std::to_string(user) + " " + s(page) +
                  " " + std::to_string(use_default) + std::to_string(static_cast<int>(caller.type)) +
                  std::to_string(remove));
  answer = "<x/>";
}
void record_translation(str& answer, str const& page, int use_default, str const& lang, int type) {
  calls.push_back("translation " + s(page) + " " + std::to_string(use_default) + " " + s(lang) +
                  " " + std::to_string(type));
  answer = "<x/>";
}

// A loopback web connection, the recorders installed and two sessions: an
// administrator ("a" x 20) and a user ("u" x 20).
class dispatch_fixture {
 public:
  dispatch_fixture() {
    calls.clear();
    testing_config::start_log_capture();
    web_admin_hook.install({.handle_rest_request = record_rest});
    web_cti_hook.install({.soap_admin_request = record_soap});
    web_templates_hook.install({.serve_web_file = record_file,
                                .ajax_verify_agents = record_agents,
                                .ajax_verify_extension = record_extension,
                                .ajax_verify_service_flag = record_flag,
                                .ajax_extension_list = record_ext_list,
                                .ajax_speed_codes = record_speed,
                                .ajax_adrbook = record_adrbook,
                                .ajax_acd_agents = record_acd_agents,
                                .ajax_acd_calls = record_acd_calls,
                                .ajax_get_user_id = record_user_id,
                                .ajax_dialplan_test = record_dialplan,
                                .ajax_load_template = record_template,
                                .ajax_load_translation = record_translation});
    web_forms_hook.install({.post_file = record_post, .parse_multipart = record_multipart});
    web_provisioning_hook.install({.http_provisioning_request = record_prov});
    testing_web_server::install_web_server_recorders();
    session admin;
    admin.type = session::administrator;
    admin.variables = {{str("reg_link"), str("reg_index.htm")}, {str("domain"), str("3")}};
    sessions[str(admin_id)] = admin;
    session user;
    user.type = session::user;
    user.variables = {{str("usr_link"), str("usr_index.htm")},
                      {str("domain"), str("4")},
                      {str("id"), str("17")}};
    sessions[str(user_id)] = user;
  }
  ~dispatch_fixture() {
    web_admin_hook.reset();
    web_cti_hook.reset();
    web_templates_hook.reset();
    web_forms_hook.reset();
    web_provisioning_hook.reset();
    provisioning_name_patterns.clear();
    tftp_user_agent_words.clear();
  }

  http_request& connection() { return peer.connection(); }
  std::string exchange(std::string const& bytes, int wait_ms = 1500) {
    return peer.exchange(bytes, wait_ms);
  }

  static constexpr char const* admin_id = "aaaaaaaaaaaaaaaaaaaa";
  static constexpr char const* user_id = "uuuuuuuuuuuuuuuuuuuu";
  testing_web::web_env env;
  testing_web::web_peer peer;
  int& id = peer.id;
};

std::string first_line(std::string const& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string header_of(std::string const& answer, std::string const& name) {
  size_t const at = answer.find("\r\n" + name + ": ");
  if (at == std::string::npos) return "";
  size_t const from = at + name.size() + 4;
  return answer.substr(from, answer.find("\r\n", from) - from);
}

TEST(web_server_dispatcher, first_match_wins) {
  dispatch_fixture f;
  ctrl_write_setting(setting::soap_trusted_ip, "localhost");
  provisioning_name_patterns.insert({12, str("0004f2######")});
  tftp_user_agent_words.insert(str("DeskPhone"));
  std::string const admin = std::string("Cookie: lang=en; session=") + f.admin_id + "\r\n";
  std::string const user = std::string("Cookie: session=") + f.user_id + "-name-user-x\r\n";
  struct {
    std::string request;
    std::string status;  // first line of the answer
    std::string call;    // what the service above was asked ("" none)
  } const rows[] = {
      // Before any session check.
      {"GET /rest/domain/x/config?a HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok",
       "rest GET rest/domain/x/config"},
      {"POST /soap HTTP/1.1\r\nContent-Type: text/xml; charset=utf-8\r\nContent-Length: 3\r\n\r\n<a>",
       "HTTP/1.1 200 Ok", "soap type=0 <a>"},
      {"POST /x HTTP/1.1\r\nContent-Type: Application/JSON\r\nContent-Length: 25\r\n\r\n"
       "{\"action\":\"load-domains\"}",
       "HTTP/1.1 200 Ok", ""},
      {"GET /robots.txt HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "file robots.txt 0 0 status=200 +session"},
      {"GET /tftp/boot.cfg HTTP/1.1\r\n\r\n", "HTTP/1.1 404 Not Found", ""},
      {"GET /usr_callbutton.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "file usr_callbutton.htm 0 0 status=200"},
      {"GET /x.cgi?a=1 HTTP/1.1\r\n\r\n", "HTTP/1.1 500 Loop Detected", ""},
      {"GET /prov/phone.cfg?x=1 HTTP/1.1\r\nHost: nowhere\r\n\r\n", "HTTP/1.1 200 Ok",
       "prov phone.cfg domain=0 /prov/phone.cfg?x=1 x=1"},
      // A name of the phone catalogue goes to provisioning; a phone's user
      // agent sends a top-level name to the TFTP folder.
      {"GET /0004f2A0b1c2 HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok",
       "prov 0004f2A0b1c2 domain=0 /0004f2A0b1c2 x="},
      {"GET /0004f2A0b1cg HTTP/1.1\r\n\r\n", "HTTP/1.1 302 Moved Temporarily", ""},
      {"GET /boot.cfg HTTP/1.1\r\nUser-Agent: DeskPhone-7/1.2\r\n\r\n", "HTTP/1.1 404 Not Found",
       ""},
      // The session check.
      {"GET / HTTP/1.1\r\n\r\n", "HTTP/1.1 200 Ok", "file login.htm 0 0 status=200 +session"},
      {"GET /index.htm HTTP/1.1\r\n\r\n", "HTTP/1.1 302 Moved Temporarily", ""},
      {"GET /ajax.htm?action=verify_extension&extension=40 HTTP/1.1\r\n\r\n",
       "HTTP/1.1 302 Moved Temporarily", ""},
      {"GET /remote_call.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 401 Unauthorized", ""},
      // Logged in.
      {"GET / HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "file reg_index.htm 3 0 status=200 +session"},
      {"GET / HTTP/1.1\r\n" + user + "If-Modified-Since: x\r\n\r\n", "HTTP/1.1 200 Ok",
       "file usr_index.htm 4 17 status=200 ims=x +session"},
      {"GET ///a/b//c.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "file a/b//c.htm 3 0 status=200 +session"},
      {"GET /page.htm?B=1&a=%41 HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "post page.htm a=A,b=1"},
      {"POST /page.htm?a=1&q=2 HTTP/1.1\r\n" + admin +
           "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: 3\r\n\r\na=3",
       "HTTP/1.1 200 Ok", "post page.htm a=3,q=2"},
      {"POST /up.htm HTTP/1.1\r\n" + admin +
           "Content-Type: multipart/form-data; boundary=\"XyZ\"\r\nContent-Length: 4\r\n\r\nbody",
       "HTTP/1.1 200 Ok", "multipart up.htm XyZ 4"},
      {"DELETE /page.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 501 Not Implemented", ""},
      {"GET /ajax.htm?action=verify_extension&extension=40 HTTP/1.1\r\n" + admin + "\r\n",
       "HTTP/1.1 200 Ok", "verify_extension 40 3"},
      {"GET /logout.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 302 Moved Temporarily", ""},
      {"GET /login.htm HTTP/1.1\r\n" + admin + "\r\n", "HTTP/1.1 200 Ok",
       "file login.htm 0 0 status=200 +session"},
      // SOAP from an address that is not trusted: with a session it runs
      // with the session's rights; without one it is an ordinary request.
      {"POST /soap HTTP/1.1\r\n" + user + "Content-Type: application/xml\r\nContent-Length: 3\r\n\r\n<b>",
       "HTTP/1.1 200 Ok", "soap type=3 <b>"},
  };
  for (auto const& r : rows) {
    calls.clear();
    if (r.call == "soap type=3 <b>") ctrl_write_setting(setting::soap_trusted_ip, "192.0.2.1");
    f.connection().status = 403;  // a refusal of an earlier page
    std::string const answer = f.exchange(r.request);
    EXPECT_EQ(first_line(answer), r.status) << r.request;
    EXPECT_EQ(calls.size(), r.call.empty() ? 0u : 1u) << r.request;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0], r.call) << r.request;
    }
    ASSERT_TRUE(http_connections.count(f.id)) << r.request;
  }
  // Without a session, SOAP from an untrusted address meets the log-in.
  calls.clear();
  std::string const untrusted = f.exchange(
      "POST /soap HTTP/1.1\r\nContent-Type: text/xml\r\nContent-Length: 3\r\n\r\n<a>");
  EXPECT_EQ(first_line(untrusted), "HTTP/1.1 302 Moved Temporarily");
  EXPECT_TRUE(calls.empty());
  EXPECT_TRUE(testing_config::logged("SOAP: Request from untrusted IP address 127.0.0.1"));
  EXPECT_TRUE(testing_config::logged("Loading file boot.cfg from UA DeskPhone-7/1.2 the tftp folder"));
}

TEST(web_server_dispatcher, session_page_state) {
  dispatch_fixture f;
  f.exchange(std::string("GET /p.htm?z=1 HTTP/1.1\r\nHost: pbx.example\r\nCookie: session=") +
             f.user_id + "\r\n\r\n");
  session& s = sessions[str(f.user_id)];
  EXPECT_EQ(testing_web::s(s.variables.at(str("filename"))), "p.htm?z=1");
  EXPECT_EQ(testing_web::s(s.variables.at(str("host"))), "pbx.example");
  EXPECT_EQ(testing_web::s(s.variables.at(str("scheme"))), "http://");
  EXPECT_EQ(param_text(s.last_parameters), "z=1");
  EXPECT_EQ(f.connection().domain, 4);
  EXPECT_TRUE(f.connection().session_id.empty());  // read again from the next cookie
  EXPECT_GT(s.expiry_timer.seconds_left(), 3000);
}

TEST(web_server_dispatcher, websocket_upgrade) {
  struct {
    std::string headers;
    std::string status;  // "" no answer at all
  } const rows[] = {
      // RFC 6455 §1.3's key and answer.
      {"Connection: keep-alive, Upgrade\r\nUpgrade: WebSocket\r\nSec-WebSocket-Version: 13\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       "HTTP/1.1 101 WebSocket Protocol Handshake"},
      {"Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 8\r\n"
       "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n",
       ""},
      {"Connection: Upgrade\r\nUpgrade: h2c\r\n", "HTTP/1.1 200 Ok"},  // the user's page
  };
  for (auto const& r : rows) {
    dispatch_fixture f;
    std::string const answer = f.exchange("GET /ws HTTP/1.1\r\n" + r.headers +
                                              "Cookie: session=" + f.user_id + "\r\n\r\n",
                                          r.status.empty() ? 300 : 1500);
    EXPECT_EQ(first_line(answer), r.status) << r.headers;
    if (r.status.find("101") != std::string::npos) {
      EXPECT_EQ(header_of(answer, "Sec-WebSocket-Accept"), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
      EXPECT_EQ(f.connection().kind, 4);
      EXPECT_GT(f.connection().websocket_keepalive_timer.seconds_left(), 50);
      EXPECT_EQ(f.connection().account, 0);  // the session has no "user"
      EXPECT_TRUE(testing_config::logged("Websocket"));
    }
  }
}

TEST(web_server_dispatcher, http_1_0_and_close_end_the_connection) {
  for (std::string const request :
       {"GET /index.htm HTTP/1.0\r\nConnection: Upgrade\r\nUpgrade: websocket\r\n"
        "Sec-WebSocket-Version: 13\r\nSec-WebSocket-Key: a\r\n\r\n",
        "GET /index.htm HTTP/1.1\r\nConnection: close\r\n\r\n",
        "GET /index.htm\r\n\r\n"}) {
    dispatch_fixture f;
    std::string const answer = f.exchange(request + "GET /second HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.find("101"), std::string::npos) << request;
    size_t const first = answer.find("Location: /login.htm");
    EXPECT_NE(first, std::string::npos) << request;
    EXPECT_EQ(first, answer.rfind("Location: /login.htm")) << "one answer only: " << request;
    EXPECT_FALSE(http_connections.count(f.id)) << request;
  }
}

TEST(web_server_dispatcher, responses_sent_to_us_are_dropped) {
  dispatch_fixture f;
  EXPECT_EQ(f.exchange("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n", 300), "");
  EXPECT_TRUE(http_connections.count(f.id));
}

TEST(web_server_dispatcher, ajax_actions) {
  dispatch_fixture f;
  sessions[str(f.user_id)].variables[str("queue")] = "55";
  struct {
    std::string query;
    std::string body;
    std::string type;  // content type of the 200 answer
    std::string call;  // "" when no producer ran: the answer is empty
  } const rows[] = {
      {"action=verify_agents&accounts=40+41", "", "text/xml", "verify_agents 40 41 4"},
      {"action=verify_extension&extension=a%3Db=c", "", "text/xml", "verify_extension a=b:c 4"},
      {"action=verify_service_flag&service_flag=night", "", "text/xml", "verify_flag night 4"},
      {"action=search_suggest&accounts=5&extension=4", "", "text/xml", "extensions 4 4"},
      {"action=search_suggest&speed=1&extension=", "", "text/xml", "speed 1 4"},
      {"action=search_suggest&adrbook=Jo", "", "text/xml", "adrbook Jo 4/17"},
      {"action=search_suggest", "", "text/xml", ""},
      {"action=acd_agents", "", "text/xml", "acd_agents 55"},
      {"action=acd_calls&f=1&c=2&r=3&w=4", "", "text/xml", "acd_calls 55 1234"},
      {"action=csta&cmd=MakeCall", "<m/>", "application/xml", "soap type=3 <m/>"},
      {"action=csta&cmd=Reboot", "<m/>", "text/xml", ""},
      {"action=csta&cmd=MakeCall", "", "text/xml", ""},
      {"action=get_user_id&user=x&user=y", "", "text/xml", "user_id 4 y"},
      {"action=dialplan_test&dialplan=2&input=%2B49", "", "text/xml", "dialplan 4 2/+49"},
      {"action=load_template&page=p&default=true", "", "text/xml", "template 4 17 p 130"},
      {"action=load_template&page=p&domain=7&user=9&remove=true", "", "text/xml",
       "template 7 9 p 031"},
      {"action=load_translation&page=p&lang=de", "", "text/xml", "translation p 0 de 3"},
      {"action=unknown", "", "text/xml", ""},
      {"=x&action=verify_service_flag&=y", "", "text/xml", "verify_flag  4"},
  };
  for (auto const& r : rows) {
    calls.clear();
    std::string const method = r.body.empty() ? "GET" : "POST";
    std::string const answer =
        f.exchange(method + " /ajax.htm?" + r.query + " HTTP/1.1\r\nCookie: session=" + f.user_id +
                   "\r\nContent-Length: " + std::to_string(r.body.size()) + "\r\n\r\n" + r.body);
    EXPECT_EQ(first_line(answer), "HTTP/1.1 200 Ok") << r.query;
    EXPECT_EQ(header_of(answer, "Content-Type"), r.type) << r.query;
    EXPECT_EQ(calls.size(), r.call.empty() ? 0u : 1u) << r.query;
    if (!calls.empty()) {
      EXPECT_EQ(calls[0], r.call) << r.query;
    } else {
      EXPECT_EQ(header_of(answer, "Content-Length"), "0") << r.query;
    }
  }
  // Without a queue the queue views answer empty and produce nothing.
  sessions[str(f.user_id)].variables.erase(str("queue"));
  calls.clear();
  std::string const empty = f.exchange("GET /ajax.htm?action=acd_calls HTTP/1.1\r\nCookie: session=" +
                                       std::string(f.user_id) + "\r\n\r\n");
  EXPECT_EQ(header_of(empty, "Content-Length"), "0");
  EXPECT_TRUE(calls.empty());
  // The parser alone: a further "=" becomes ":", "+" a blank.
  std::map<str, str> const p = parse_ajax_parameters(str("/ajax.htm?a=1=2&b=x+y&&c"));
  EXPECT_EQ(param_text(p), "a=1:2,b=x y,c=");
}

TEST(web_server_dispatcher, logged_heads_hide_credentials) {
  EXPECT_EQ(s(masked_request_head(str("GET / HTTP/1.1\r\nCOOKIE: session=abc\r\nHost: h\r\n"
                                       "authorization: Basic eDp5\r\n\r\n"))),
            "GET / HTTP/1.1\r\nCOOKIE: ***\r\nHost: h\r\nauthorization: ***\r\n\r\n");
}

TEST(web_server_dispatcher, provisioning_names) {
  struct {
    char const* path;
    char const* pattern;
    int match;
  } const rows[] = {
      {"0004f2abcdef", "0004f2######", 1}, {"0004F2ABCDEF", "0004f2######", 0},
      {"0004f2ABCDEF", "0004f2######", 1}, {"0004f2abcdeg", "0004f2######", 0},
      {"cfg0004.xml", "cfg####.xml", 1},   {"cfg0004.xm", "cfg####.xml", 0},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(provisioning_name_matches(str(r.path), str(r.pattern)), r.match) << r.path;
  }
}

}  // namespace
}  // namespace vantrel
