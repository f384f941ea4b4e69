// The IVR node: answering, keys against the rules, the greeting's cycle,
// local actions and the web service exchange (with the HTTP client faked).

#include "apps/attendant/ivr_node.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "apps/attendant/ivr_service.h"
#include "call_control/event_handlers.h"
#include "server/hooks.h"
#include "tests/apps/attendant/ringing_fixture.h"

namespace vantrel {
namespace {

using testing_attendant_calls::ringing_test;
using testing_config::logged;
using testing_config::s;
using testing_rows::decimal;

struct sent_request {
  int domain;
  std::string name, scheme, host, path, method, body, headers;
};

std::vector<sent_request>& sent_requests() {
  static std::vector<sent_request> v;
  return v;
}

std::vector<std::string>& settings_set() {
  static std::vector<std::string> v;
  return v;
}

class ivr_node_test : public ringing_test {
 protected:
  void SetUp() override {
    ringing_test::SetUp();
    tables::ivrnodes.clear();
    ivr = testing_rows::make_account(domain, "700", "ivrnodes");
    ivr_row = tables::users.get(ivr, "id").to_int();
    tables::cobjs.set(call, "type", "ivrnode");
    tables::cobjs.set(call, "iu", decimal(ivr), true);
    tables::cobjs.set(call, "from", "\"A<&B\" <sip:100@a.example>;tag=1", true);
    tables::cobjs.set(call, "to", "<sip:700@a.example>", true);
    tables::legs.set(leg, "source", "udp:127.0.0.1:5070", true);
    clients_hooks clients = clients_hook.installed();
    clients.http_client_request = [](int d, str const& name, str const& scheme, str const& host,
                                     str const& path, str const& method, str const& body,
                                     str const& headers, webclient_callback) {
      sent_requests().push_back({d, s(name), s(scheme), s(host), s(path), s(method), s(body),
                                 s(headers)});
    };
    clients_hook.install(clients);
    accounts_hooks accounts = accounts_hook.installed();
    accounts.set_account_setting = [](int account, str const& column, str const& value) {
      settings_set().push_back(std::to_string(account) + " " + s(column) + "=" + s(value));
    };
    accounts_hook.install(accounts);
    sent_requests().clear();
    settings_set().clear();
    node("wavfile", "$a/ivr_hello.wav $a/ivr_menu.wav");
    requests();
  }
  void TearDown() override {
    clients_hook.reset();
    ringing_test::TearDown();
  }

  void node(char const* column, char const* value) {
    tables::ivrnodes.set(ivr_row, column, value, true);
  }
  // Events as call control hands them over.
  void press(char const* key) {
    call_hook(call_event_hook, &call_event_hooks::ivrnode_on_dtmf, call, str(key));
  }
  void expire(char const* name, char const* value) {
    call_hook(call_event_hook, &call_event_hooks::ivrnode_on_timeout, call, str(name), str(value));
  }
  void end_of_file() { call_hook(call_event_hook, &call_event_hooks::ivrnode_on_eof, call); }
  void answer() {
    call_hook(call_application_hook, &call_application_hooks::ivrnode_new_call, call, str());
  }
  void reply(int status, std::string const& body) {
    ivrnode_web_reply(str(std::to_string(call)), status, str(body));
  }
  std::string digits() { return s(tables::cobjs.get(call, "i1")); }
  // What the engine was asked, in order: "play:<file>" (a SetDialogState;
  // "play:" stops playing, "hangup:<code>" for a code of 400 and above),
  // "ivrto:<ms>", "clear".
  static std::string engine(std::vector<std::string> const& all) {
    std::string out;
    for (auto const& r : all) {
      std::string item;
      if (r.find("<sns:SetDialogState>") != std::string::npos) {
        std::string const code = element(r, "StateCode");
        std::string file = element(r, "PlayFile");
        if (file == "<none>") file = "";
        // The engine's language folder written as the configured "$a/".
        if (file.rfind("audio_en/", 0) == 0) file = "$a/" + file.substr(9);
        item = code >= "400" ? "hangup:" + code : "play:" + file;
      } else if (r.find("<sns:SetDialogTimeout>") != std::string::npos) {
        item = element(r, "Arg1") + ":" + element(r, "Expires");
      } else if (r.find("<sns:ClearDialogTimeout>") != std::string::npos) {
        item = "clear";
      }
      if (item.empty()) continue;
      if (!out.empty()) out += ",";
      out += item;
    }
    return out;
  }
  // Where the call went ("-": it stays): "<extension>|0" when routed, the
  // code when the caller's leg was ended.
  static std::string routed() {
    std::string app = "-";
    for (auto const& c : call_standin_calls) {
      if (c.rfind("routed|", 0) == 0) app = c.substr(c.find('|', 7) + 1);
      if (c.rfind("SetDialogState|d1|4", 0) == 0) app = c.substr(18, 3);
    }
    return app;
  }
  // A call handed on belongs to its new owner; the next round gives it back
  // to the node.
  void own_call() {
    tables::cobjs.set(call, "type", "ivrnode");
    tables::cobjs.set(call, "iu", decimal(ivr), true);
    tables::legs.set(leg, "state", "", true);
  }
  void answered_with_keys(char const* keys) {
    own_call();
    answer();
    tables::cobjs.set(call, "i1", keys, true);
    requests();
    clear_call_standin_calls();
  }

  int ivr = 0, ivr_row = 0;
};

TEST_F(ivr_node_test, answers_or_sends_the_call_on_at_once) {
  struct row {
    char const* match_from;
    char const* match_to;
    char const* wavfile;
    char const* timeout;
    std::string engine;
    std::string routed;
    char const* state;
  };
  row const rows[] = {
      {"", "", "$a/ivr_hello.wav $a/ivr_menu.wav", "", "clear,play:$a/ivr_hello.wav", "-",
       "announcement"},
      // An empty greeting answers with silence; the time-out still runs.
      {"", "", "", "10", "clear,play:,ivrto:10000", "-", "announcement"},
      // Every caller to one extension: never answered.
      {"/.*/200/", "", "", "10", "clear", std::to_string(called) + "|0", ""},
      {"/^999$/300/", "/^700$/200/", "", "", "clear", std::to_string(called) + "|0", ""},
      // Rules that match nothing leave the call with the node.
      {"/^999$/300/", "/^999$/300/", "$a/ivr_hello.wav", "", "clear,play:$a/ivr_hello.wav", "-",
       "announcement"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.match_from) + "|" + r.match_to + "|" + r.wavfile);
    tables::cobjs.set(call, "is", "", true);
    tables::cobjs.set(call, "i1", "x", true);
    own_call();
    node("match_from", r.match_from);
    node("match_to", r.match_to);
    node("wavfile", r.wavfile);
    node("timeout", r.timeout);
    requests();
    clear_call_standin_calls();
    answer();
    EXPECT_EQ(engine(requests()), r.engine);
    EXPECT_EQ(routed(), r.routed);
    EXPECT_EQ(s(tables::cobjs.get(call, "is")), r.state);
    if (r.routed == "-") {
      EXPECT_EQ(digits(), "");
      EXPECT_EQ(s(tables::cobjs.get(call, "state")), "connected");
    }
  }
  EXPECT_TRUE(logged("IVR Node: Go to 200 because of initial match"));
}

TEST_F(ivr_node_test, sets_the_language_and_keeps_only_the_domains_words) {
  node("lang", "de");
  node("wavfile", ("/etc/passwd ../x recordings/msg1.wav recordings/att" + std::to_string(caller) +
                   ".wav $a/ivr_menu.wav")
                      .c_str());
  answer();
  EXPECT_EQ(s(tables::cobjs.get(call, "lang")), "de");
  EXPECT_TRUE(logged("IVR Node: Set language to de"));
  EXPECT_EQ(engine(requests()), "clear,play:recordings/att" + std::to_string(caller) + ".wav");
  EXPECT_EQ(s(tables::cobjs.get(call, "if")), "$a/ivr_menu.wav");
  for (char const* word : {"/etc/passwd", "../x", "recordings/msg1.wav"}) {
    EXPECT_TRUE(logged(std::string("Prompt word ") + word + " refused")) << word;
  }
}

TEST_F(ivr_node_test, keys_against_the_rules) {
  struct row {
    char const* match;
    char const* mute;
    char const* timeout;
    std::vector<char const*> keys;  // "T" arrives as the time-out
    std::string engine;
    char const* digits;
    std::string routed;
  };
  std::string const to_200 = std::to_string(called) + "|0";
  row const rows[] = {
      // The first key stops the greeting; a key that decides nothing re-arms.
      {"/^1$/200/", "", "10", {"1"}, "play:", "", to_200},
      {"/^12$/200/", "", "10", {"1", "2"}, "play:,ivrto:10000", "", to_200},
      // With mute "false" the greeting plays on.
      {"/^12$/200/", "false", "", {"1", "2"}, "", "", to_200},
      // Keys before a time-out stay: the rules see "12T". "T" re-arms nothing.
      {"/^12T$/200/", "", "10", {"1", "2", "T"}, "play:,ivrto:10000,ivrto:10000", "", to_200},
      {"/^5$/200/", "", "10", {"1", "T"}, "play:,ivrto:10000", "1T", "-"},
      // No timer without `timeout`.
      {"/^5$/200/", "", "", {"1", "2"}, "play:", "12", "-"},
      // "-" without a service: 486.
      {"/^1$/-/", "", "", {"1"}, "play:", "", "486"},
      // Rules in order, runs of blanks between them; the first result wins.
      {"  /^3$/300/   /^1$/200/  /^1$/300/ ", "", "", {"1"}, "play:", "", to_200},
      // A key of more than one character is only logged.
      {"/^1$/200/", "", "10", {"10"}, "", "", "-"},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string(r.match) + " " + std::to_string(r.keys.size()));
    node("match", r.match);
    node("mute", r.mute);
    node("timeout", r.timeout);
    answered_with_keys("");
    for (char const* k : r.keys) {
      if (std::string(k) == "T") {
        expire("ivrto", "T");
      } else {
        press(k);
      }
    }
    EXPECT_EQ(engine(requests()), r.engine);
    EXPECT_EQ(routed(), r.routed);
    if (r.routed == "-") {
      EXPECT_EQ(digits(), r.digits);
    }
  }
  EXPECT_TRUE(logged("Received unknown DTMF 10"));
  // Other timer names are not the node's.
  node("match", "/T/200/");
  answered_with_keys("");
  expire("press", "T");
  EXPECT_EQ(engine(requests()), "");
  EXPECT_EQ(digits(), "");
}

TEST_F(ivr_node_test, greeting_plays_word_by_word_and_then_starts_again) {
  node("match", "/^E$/-/ /^1E$/200/");
  node("mute", "false");
  answered_with_keys("");
  EXPECT_EQ(s(tables::cobjs.get(call, "if")), "$a/ivr_menu.wav");
  end_of_file();
  EXPECT_EQ(engine(requests()), "play:$a/ivr_menu.wav");
  press("1");
  requests();
  // The list is finished: the greeting again, then "E" as a key.
  end_of_file();
  EXPECT_EQ(engine(requests()), "play:,play:$a/ivr_hello.wav");
  EXPECT_EQ(routed(), std::to_string(called) + "|0");

  // With the default mute the restarted greeting stops at once when no key
  // came: it is heard once.
  node("match", "");
  node("mute", "");
  answered_with_keys("");
  end_of_file();
  requests();
  end_of_file();
  EXPECT_EQ(engine(requests()), "play:,play:$a/ivr_hello.wav,play:");
  EXPECT_EQ(digits(), "E");
}

TEST_F(ivr_node_test, local_actions) {
  int const plan = tables::dial_plan.create_row(false);
  tables::dial_plan.set(plan, "name", "night");
  tables::dial_plan.set(plan, "domain", decimal(domain), true);
  struct row {
    char const* soap_uri;
    char const* result;  // what the rule gives
    std::string engine;
    std::string routed;
    std::vector<std::string> log;
  };
  std::string const to_200 = std::to_string(called) + "|0";
  row const rows[] = {
      // "action" in any case, the command words exactly.
      {"ACTION:bye", "100", "play:", "486", {}},
      {"action:Bye", "100", "play:", "-", {"IVR Node: Unknown action Bye"}},
      {"action:foo::goto?dest=200", "100", "play:", to_200, {"IVR Node: Unknown action foo"}},
      {"action:goto?dest=", "100", "play:", "-", {"IVR Node: Destination missing for goto"}},
      // No such account: dialplan, set and cmc are logged, goto still acts.
      {"action:dialplan?plan=night:set?name=dnd&value=true:cmc?value=7:goto?dest=200",
       "nobody",
       "play:",
       to_200,
       {"IVR Node: User nobody not found"}},
      {"action:dialplan?plan=day", "100", "play:", "-", {"IVR Node: Dial plan day not found"}},
      {"action:set?=x&value=1", "100", "play:", "-", {"IVR Node: Parameter not set"}},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(r.soap_uri);
    testing_config::start_log_capture();
    node("match", (std::string("/^1$/") + r.result + "/").c_str());
    node("soap_uri", r.soap_uri);
    answered_with_keys("");
    press("1");
    EXPECT_EQ(engine(requests()), r.engine);
    EXPECT_EQ(routed(), r.routed);
    for (auto const& line : r.log) EXPECT_TRUE(logged(line)) << line;
  }
  EXPECT_TRUE(settings_set().empty());

  // Against an existing account: the plan is stored, the setting goes through
  // the account's own writer (the value keeps its "="), the code is set.
  testing_config::start_log_capture();
  node("match", "/^1$/100/");
  node("soap_uri", "action:dialplan?plan=night&&:set?name=cfa&value=a=b:cmc?value=77");
  answered_with_keys("");
  press("1");
  EXPECT_EQ(s(tables::users.get(caller, "dial_plan")), std::to_string(plan));
  EXPECT_TRUE(logged("IVR Node: Set dial plan for u 100 to night"));
  EXPECT_EQ(settings_set(), std::vector<std::string>{std::to_string(caller) + " cfa=a=b"});
  EXPECT_EQ(s(tables::cobjs.get(call, "cmc")), "77");
  EXPECT_EQ(routed(), "-");
  EXPECT_TRUE(tables::cobjs.has_row(call));
}

TEST_F(ivr_node_test, asks_the_web_service) {
  node("match", "/^12$/sales/ /^9$/-/");
  node("soap_uri", "http://127.0.0.1:8089/ivr");
  tables::legs.set(leg, "cid", "abc@host", true);
  answered_with_keys("");
  press("1");
  press("2");
  answered_with_keys("");
  press("9");
  ASSERT_EQ(sent_requests().size(), 2u);
  sent_request const& r = sent_requests()[0];
  EXPECT_EQ(r.domain, domain);
  EXPECT_EQ(r.name, std::to_string(call));
  EXPECT_EQ(r.scheme + " " + r.host + " " + r.path + " " + r.method,
            "http 127.0.0.1:8089 /ivr POST");
  EXPECT_EQ(r.headers, "SOAPAction: IvrInput\r\nContent-Type: text/xml\r\n");
  EXPECT_EQ(element(r.body, "CallID"), "abc@host");
  EXPECT_EQ(element(r.body, "Output"), "sales");
  EXPECT_EQ(element(r.body, "From"), "&quot;A&lt;&amp;B&quot; &lt;sip:100@a.example&gt;;tag=1");
  EXPECT_EQ(element(r.body, "To"), "&lt;sip:700@a.example&gt;");
  EXPECT_EQ(element(r.body, "IpAdr"), "udp:127.0.0.1:5070");
  // A well-formed document for an outside reader.
  if (system("xmllint --version >/dev/null 2>&1") == 0) {
    std::string const file = dir.path + "/ivr_input.xml";
    FILE* f = fopen(file.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fwrite(r.body.data(), 1, r.body.size(), f);
    fclose(f);
    EXPECT_EQ(system(("xmllint --noout " + file).c_str()), 0) << r.body;
  }
  // "-" asks with an empty input; the call stays with the node meanwhile.
  EXPECT_EQ(element(sent_requests()[1].body, "Output"), "");
  EXPECT_EQ(routed(), "-");
  EXPECT_TRUE(tables::cobjs.has_row(call));
}

std::string envelope(std::string const& output) {
  return "<?xml version=\"1.0\"?><s:Envelope xmlns:s=\"x\"><s:Body>" + output +
         "</s:Body></s:Envelope>";
}

TEST_F(ivr_node_test, web_service_replies) {
  std::string const att = "recordings/att" + std::to_string(caller) + ".wav";
  struct row {
    int status;
    std::string body;
    std::string engine;
    std::string routed;
    char const* digits;  // "12" were collected before the reply
    char const* playlist;
  };
  std::string const to_200 = std::to_string(called) + "|0";
  row const rows[] = {
      {500, envelope("<IVROutput><Destination>200</Destination></IVROutput>"), "", "486", "",
       ""},
      {200, "", "", "486", "", ""},
      {200, "<html>no</html>", "", "486", "", ""},
      {200, envelope("<IVROutput><Destination>200</Destination></IVROutput>"), "", to_200, "", ""},
      // Any prefix or none, any case; the last of a repeated element counts.
      {200,
       envelope("<ns:ivroutput><x:WAVFILE>$a/a.wav $a/b.wav</x:WAVFILE><DESTINATION>200"
                "</DESTINATION><wavfile>$a/c.wav  $a/d.wav</wavfile></ns:ivroutput>"),
       "play:$a/c.wav", "-", "", "$a/d.wav"},
      {200, envelope("<IVROutput><WavFile>$a/c.wav</WavFile><Clear>false</Clear></IVROutput>"),
       "play:$a/c.wav", "-", "12", ""},
      {200, envelope("<IVROutput><WavFile>$a/c.wav</WavFile><Clear>no</Clear></IVROutput>"),
       "play:$a/c.wav", "-", "", ""},
      // Words of other tenants or of the host are dropped.
      {200,
       envelope("<IVROutput><WavFile>recordings/msg1.wav ../x /etc/passwd " + att +
                "</WavFile></IVROutput>"),
       "play:" + att, "-", "", ""},
      // Nothing left to play reads as no WavFile: the destination counts.
      {200,
       envelope("<IVROutput><WavFile>/etc/passwd</WavFile><Destination>200</Destination>"
                "</IVROutput>"),
       "", to_200, "", ""},
  };
  for (auto const& r : rows) {
    SCOPED_TRACE(std::to_string(r.status) + " " + r.body);
    answered_with_keys("12");
    tables::cobjs.set(call, "if", "", true);
    reply(r.status, r.body);
    EXPECT_EQ(engine(requests()), r.engine);
    EXPECT_EQ(routed(), r.routed);
    if (r.routed == "-") {
      EXPECT_EQ(digits(), r.digits);
      EXPECT_EQ(s(tables::cobjs.get(call, "if")), r.playlist);
    }
  }
  EXPECT_TRUE(logged("IVR Node: Received http code 500"));
  EXPECT_TRUE(logged("Received response code 200 with destination 200"));
  EXPECT_TRUE(logged("Received response code 200 with wav $a/c.wav"));
  EXPECT_TRUE(logged("Prompt word /etc/passwd refused"));
}

TEST_F(ivr_node_test, kept_keys_meet_the_next_ones) {
  node("match", "/^1$/first/ /^12$/second/");
  node("soap_uri", "http://127.0.0.1:8089/ivr");
  for (char const* clear : {"<Clear>false</Clear>", ""}) {
    SCOPED_TRACE(clear);
    sent_requests().clear();
    answered_with_keys("");
    press("1");
    reply(200, envelope(std::string("<IVROutput><WavFile>$a/c.wav</WavFile>") + clear +
                        "</IVROutput>"));
    press("2");
    std::string outputs;
    for (auto const& r : sent_requests()) outputs += element(r.body, "Output") + " ";
    EXPECT_EQ(outputs, *clear ? "first second " : "first ");
  }
}

TEST_F(ivr_node_test, late_replies_are_dropped) {
  node("match", "/^1$/ask/");
  node("soap_uri", "http://127.0.0.1:8089/ivr");
  answered_with_keys("");
  press("1");
  press("1");
  requests();
  // The first reply sends the call on; the second finds it owned by another
  // application and leaves it alone.
  reply(200, envelope("<IVROutput><Destination>200</Destination></IVROutput>"));
  tables::cobjs.set(call, "type", "attendant", true);
  tables::cobjs.set(call, "is", "ringing", true);
  clear_call_standin_calls();
  requests();
  reply(500, "");
  reply(200, envelope("<IVROutput><WavFile>$a/c.wav</WavFile></IVROutput>"));
  EXPECT_EQ(engine(requests()), "");
  EXPECT_EQ(routed(), "-");
  EXPECT_EQ(s(tables::cobjs.get(call, "is")), "ringing");
  EXPECT_TRUE(logged("IVR Node: Reply for call " + std::to_string(call) +
                     " dropped, the call has left the node"));
  // A call that has ended: nothing at all.
  tables::cobjs.delete_row(call);
  reply(200, envelope("<IVROutput><WavFile>$a/c.wav</WavFile></IVROutput>"));
  EXPECT_EQ(engine(requests()), "");
}

}  // namespace
}  // namespace vantrel
