// The click-to-dial, paging and call-state pages through the dispatcher:
// who may act for which account, which call is started, and what the
// call-state page writes. The call services, the page server and the
// settings writer are recorders.
#include "web/server/click_to_dial.h"
#include "web/server/neighbours.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "config/setting_ids.h"
#include "foundation/encoding.h"
#include "foundation/format.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/web/server/web_test_util.h"
#include "web/server/dispatcher.h"
#include "web/server/hooks.h"
#include "web/server/responses.h"
#include "web/server/web_auth.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_rows::make_account;
using testing_rows::make_domain;
using testing_rows::set_ext;
using testing_web::s;

std::vector<std::string> c2d_asked;

void c2d_page(http_request& c, str const& name, str const&, int, int) {
  c2d_asked.push_back("page " + s(name));
  send_status_response(c, 200, str("Ok"), str("text/html"), str("page"));
}

void c2d_setting(int account, str const& name, str const& value) {
  c2d_asked.push_back("setting " + std::to_string(account) + " " + s(name) + "=" + s(value));
}

// The call services asked, "name|arg|arg...", in order.
std::vector<std::string> services_asked;

// What the call services were asked, then the rest.
std::vector<std::string> everything_asked() {
  std::vector<std::string> out = services_asked;
  services_asked.clear();
  out.insert(out.end(), c2d_asked.begin(), c2d_asked.end());
  c2d_asked.clear();
  return out;
}

// A click-to-dial call kept as "name|account|source|destination"; no
// Call-ID.
str record_c2d(char const* name, int account, str const& source, str const& destination) {
  services_asked.push_back(std::string(name) + "|" + std::to_string(account) + "|" + s(source) +
                           "|" + s(destination));
  return str();
}

std::string c2d_status(std::string const& answer) { return answer.substr(0, answer.find("\r\n")); }

std::string basic_header(char const* credentials) {
  return "Authorization: Basic " + s(base64_encode(str(credentials), 0)) + "\r\n";
}

class c2d_fixture {
 public:
  c2d_fixture() {
    services_asked.clear();
    c2d_asked.clear();
    testing_config::start_log_capture();
    web_templates_hook.install({.serve_web_file = c2d_page});
    accounts_hooks accounts = accounts_hook.installed();
    accounts.set_account_setting = c2d_setting;
    accounts_hook.install(accounts);
    // The watchers' notice recorded, not sent (the environment installs the
    // real one with the administration's hooks; it comes back at the end).
    saved_features = web_features_hook.installed();
    web_features_hook.install({.notify_account_watchers = [](int account, int subscription) {
      services_asked.push_back("notify_account_watchers|" + std::to_string(account) + "|" +
                               std::to_string(subscription));
    }});
    // The click-to-dial calls and paged files recorded, not placed.
    web_group_hooks recorded;
    recorded.page_audio_file = [](int account, int domain, str const& destination,
                                  str const& file) {
      services_asked.push_back("page_audio_file|" + std::to_string(account) + "|" +
                               std::to_string(domain) + "|" + s(destination) + "|" + s(file));
    };
    recorded.start_c2d_call = [](int account, str const& source, str const& destination) {
      return record_c2d("start_c2d_call", account, source, destination);
    };
    recorded.start_c2d2_call = [](int account, str const& source, str const& destination) {
      return record_c2d("start_c2d2_call", account, source, destination);
    };
    web_group_hook.install(recorded);
    pbx = make_domain("pbx.example");
    alice = make_account(pbx, "100");
    set_ext(alice, "web_pass", "apw");
    group = make_account(pbx, "700", "hoots");
    session user;
    user.type = session::user;
    user.variables = {{str("id"), decimal(alice)}, {str("domain"), decimal(pbx)}};
    sessions[str(session_id)] = user;
  }
  ~c2d_fixture() {
    web_templates_hook.reset();
    web_group_hook.reset();
    web_features_hook.install(saved_features);
  }

  std::string ask(std::string const& request) { return testing_web::dispatch_now(peer, request); }

  static constexpr char const* session_id = "cccccccccccccccccccc";
  testing_web::web_env env;
  int pbx = 0, alice = 0, group = 0;
  web_features_hooks saved_features;
  testing_web::web_peer peer;
};

TEST(web_server_click_to_dial, remote_call_and_paging) {
  c2d_fixture f;
  std::string const a = s(decimal(f.alice));
  std::string const cookie = std::string("Cookie: session=") + f.session_id + "\r\n";
  struct row {
    char const* what;
    std::string query;
    std::string headers;
    std::string status;
    std::vector<std::string> asked;
  } const rows[] = {
      {"session", "remote_call.htm?dest=555-1234", cookie, "HTTP/1.1 200 Ok",
       {"start_c2d2_call|" + a + "|100|5551234", "page remote_call.htm"}},
      {"session with source", "remote_call.htm?dest=555&src=%2B4930123", cookie, "HTTP/1.1 200 Ok",
       {"start_c2d2_call|" + a + "|+4930123|555", "page remote_call.htm"}},
      // Without a destination the session does not act; nobody is named.
      {"session without destination", "remote_call.htm", cookie, "HTTP/1.1 401 Unauthorized", {}},
      {"auth parameter", "remote_call.htm?user=100%40pbx.example&auth=100%40pbx.example%3Aapw&dest=200",
       "", "HTTP/1.1 200 Ok", {"start_c2d_call|" + a + "|100|200", "page remote_call.htm"}},
      {"connect", "remote_call.htm?user=100%40pbx.example&auth=100%40pbx.example%3Aapw&dest=200&connect=true",
       "", "HTTP/1.1 200 Ok", {"start_c2d2_call|" + a + "|100|200", "page remote_call.htm"}},
      {"Basic, user part alone, one domain", "remote_call.htm?user=100%40pbx.example&dest=200",
       basic_header("100:apw"), "HTTP/1.1 200 Ok", {"start_c2d_call|" + a + "|100|200", "page remote_call.htm"}},
      {"wrong password", "remote_call.htm?user=100%40pbx.example&auth=100%40pbx.example%3Ax&dest=200", "",
       "HTTP/1.1 401 Unauthorized", {}},
      {"no destination", "remote_call.htm?user=100%40pbx.example&auth=100%40pbx.example%3Aapw", "",
       "HTTP/1.1 401 Unauthorized", {}},
      {"not an extension", "remote_call.htm?user=700%40pbx.example&auth=700%40pbx.example%3A&dest=200", "",
       "HTTP/1.1 401 Unauthorized", {}},
      {"paging", "playpage.wav?dest=700&file=welcome.wav", cookie, "HTTP/1.1 200 Ok",
       {"page_audio_file|" + a + "|" + s(decimal(f.pbx)) + "|700|welcome.wav", "page playpage.wav"}},
      {"paging by credentials",
       "playpage.wav?user=100%40pbx.example&auth=100%40pbx.example%3Aapw&dest=700&file=a%2Fb.wav", "",
       "HTTP/1.1 200 Ok",
       {"page_audio_file|" + a + "|" + s(decimal(f.pbx)) + "|700|a/b.wav", "page playpage.wav"}},
      {"paging a file outside", "playpage.wav?dest=700&file=..%2Fx", cookie, "HTTP/1.1 401 Unauthorized", {}},
      {"paging a file outside by credentials",
       "playpage.wav?user=100%40pbx.example&auth=100%40pbx.example%3Aapw&dest=700&file=%2Fetc%2Fx", "",
       "HTTP/1.1 401 Unauthorized", {}},
  };
  for (row const& r : rows) {
    std::string const answer = f.ask("GET /" + r.query + " HTTP/1.1\r\nHost: pbx.example\r\n" + r.headers + "\r\n");
    EXPECT_EQ(c2d_status(answer), r.status) << r.what;
    EXPECT_EQ(everything_asked(), r.asked) << r.what;
    if (r.status.find("401") != std::string::npos && r.query.find("user=") != std::string::npos) {
      EXPECT_NE(answer.find("Www-Authenticate: Basic REALM=\"pbx.example\""), std::string::npos) << r.what;
    }
    EXPECT_TRUE(f.peer.connection().session_id.empty()) << r.what;
  }
  EXPECT_TRUE(testing_config::logged("Paging: file name ../x refused"));

  // With a second domain the user part alone names no one.
  make_domain("other.example");
  std::string const answer = f.ask("GET /remote_call.htm?user=100%40pbx.example&dest=200 HTTP/1.1\r\n" +
                                   basic_header("100:apw") + "\r\n");
  EXPECT_EQ(c2d_status(answer), "HTTP/1.1 401 Unauthorized");
  EXPECT_TRUE(everything_asked().empty());
}

TEST(web_server_click_to_dial, call_state) {
  c2d_fixture f;
  ctrl_write_setting(setting::presence_auth_token, "tok");
  ctrl_write_setting(setting::max_call_duration, "7200");
  int const other = make_domain("other.example");
  int const bob = make_account(other, "200");
  std::string const a = s(decimal(f.alice));
  std::string const b = s(decimal(bob));
  struct row {
    char const* what;
    std::string query;
    std::string status;
    std::string account;  // whose settings are written ("" none)
    std::string number;
    int seconds;  // of "extts" from now; -1 empty
  } const rows[] = {
      {"password", "domain=pbx.example&user=100&password=apw&number=%2B15551234&expires=60",
       "HTTP/1.1 200 Ok", a, "+15551234", 60},
      {"token, any domain", "domain=other.example&user=200&token=tok&number=555", "HTTP/1.1 200 Ok", b,
       "555", 7200},
      {"empty number", "domain=pbx.example&user=100&password=apw&number=&expires=60", "HTTP/1.1 200 Ok", a,
       "", -1},
      {"wrong password", "domain=pbx.example&user=100&password=x&number=1", "HTTP/1.1 404 Not Found", "",
       "", 0},
      {"wrong token", "domain=pbx.example&user=100&token=x&number=1", "HTTP/1.1 404 Not Found", "", "", 0},
      {"unknown account", "domain=pbx.example&user=999&token=tok&number=1", "HTTP/1.1 404 Not Found", "",
       "", 0},
  };
  for (row const& r : rows) {
    std::string const answer = f.ask("GET /call_state.htm?" + r.query + " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(c2d_status(answer), r.status) << r.what;
    std::vector<std::string> const asked = everything_asked();
    if (r.account.empty()) {
      EXPECT_TRUE(asked.empty()) << r.what;
      EXPECT_NE(answer.find("Please provide the parameters"), std::string::npos)
          << r.what;
      continue;
    }
    ASSERT_EQ(asked.size(), 3u) << r.what;
    EXPECT_EQ(asked[0], "notify_account_watchers|" + r.account + "|0") << r.what;
    EXPECT_EQ(asked[1], "setting " + r.account + " extcall=" + r.number) << r.what;
    std::string const prefix = "setting " + r.account + " extts=";
    ASSERT_EQ(asked[2].rfind(prefix, 0), 0u) << r.what;
    std::string const until = asked[2].substr(prefix.size());
    if (r.seconds < 0) {
      EXPECT_EQ(until, "") << r.what;
    } else {
      int const left = rtimestamp_diff_s(rtimestamp::from_hex(str(until.c_str())), rtimestamp::now());
      EXPECT_GE(left, r.seconds - 5) << r.what;
      EXPECT_LE(left, r.seconds) << r.what;
    }
  }
}

}  // namespace
}  // namespace vantrel
