// A caller entering a queue: screening, settings of the call, the welcome.
#include "apps/acd/caller_entry.h"

#include <algorithm>
#include <functional>

#include "tests/apps/acd/queue_fixture.h"
#include "tests/fixtures/call_control_recorders.h"

namespace vantrel::testing_acd {
namespace {

class caller_entry : public queue_test {
 protected:
  void SetUp() override {
    queue_test::SetUp();
    agent = make_agent("41");
    set_queue(queue, "agents", "41");
    set_queue(queue, "all_agents", "41");
    set_queue(queue, "algorithm", "list");
    set_queue(queue, "ringback", "false");
    flag = make_account(a, "nightflag", "srvflags");
  }
  // A new call from the caller to the queue, as call control hands it over.
  int incoming(char const* from = "\"Bob\" <sip:0891234@a.example;user=phone>") {
    int const call = make_queue_call(queue);
    tables::cobjs.set(call, "from", from);
    tables::cobjs.set(call, "to", "<sip:500@a.example>", true);
    return call;
  }
  // What the entry did: posted requests, stand-in calls, routing, the
  // queue state, the call state and priority, and the log lines.
  std::vector<std::string> trace_of(int call) {
    take_posted();
    take_log();
    acd_standin_calls.clear();
    call_standin_calls.clear();
    acd_new_call(call);
    std::vector<std::string> out = posted_short();
    for (auto const& c : take_standin_calls()) out.push_back(c);
    for (auto const& c : call_standin_calls) {
      if (c.rfind("attendant_new_call|", 0) == 0) out.push_back("routed to " + c.substr(19));
      if (c.rfind("SetDialogState|", 0) == 0) {
        // "SetDialogState|dialog|code|reason...": the hang-up of a leg
        size_t const code = c.find('|', 15) + 1;
        size_t const reason = c.find('|', code) + 1;
        size_t const end = c.find('|', reason);
        out.push_back("hangup " + c.substr(code, reason - 1 - code) + " " +
                      c.substr(reason, end == std::string::npos ? end : end - reason));
      }
    }
    out.push_back("is=" + s(tables::cobjs.get(call, "is")));
    out.push_back("state=" + s(tables::cobjs.get(call, "state")));
    out.push_back("priority=" + s(tables::cobjs.get(call, "priority")));
    for (auto const& l : take_log()) out.push_back(l);
    return out;
  }
  static bool has(std::vector<std::string> const& lines, std::string const& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
  }
  static bool has_prefix(std::vector<std::string> const& lines, std::string const& prefix) {
    for (auto const& l : lines) {
      if (l.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }
  int agent = 0, flag = 0;
};

TEST_F(caller_entry, screening_and_settings_on_arrival) {
  struct {
    char const* name;
    std::vector<std::pair<char const*, char const*>> settings;
    int others;  // calls of the queue already there
    bool black;
    std::vector<std::string> present;  // "{C}" is the call object
    std::vector<std::string> absent;
  } const cases[] = {
      {"black-listed", {}, 0, true,
       {"hangup 486 Black listed Number", "5 ACD: Caller +49891234 is on black list, dropping the call"},
       {"is=init"}},
      {"black-listed at the call limit", {{"maxcall", "1"}, {"max_call_action", "reject"}}, 3, true,
       {"hangup 486 Black listed Number"}, {"hangup 486 Busy Here"}},
      {"third call over maxcall 2", {{"maxcall", "2"}, {"max_call_action", "reject"}}, 2, false,
       {"hangup 486 Busy Here", "7 ACD: cobj {C} maximum calls 2 reached, rejecting call", "is="},
       {"is=init"}},
      {"two calls in all", {{"maxcall", "2"}, {"max_call_action", "reject"}}, 1, false,
       {"is=ringing"}, {"hangup 486 Busy Here"}},
      {"maxcall without action", {{"maxcall", "1"}}, 3, false, {"is=ringing"},
       {"hangup 486 Busy Here"}},
      {"play_audio", {{"maxcall", "0"}, {"max_call_action", "play_audio"}}, 0, false,
       {"is=rejecting"}, {"hangup 486 Busy Here"}},
      {"bogus action refuses", {{"maxcall", "0"}, {"max_call_action", "bogus"}}, 0, false,
       {"hangup 486 Busy Here", "is="}, {}},
      {"contyp empty", {}, 0, false, {"state=connected"}, {}},
      {"contyp always", {{"contyp", "always"}}, 0, false, {"state=connected"}, {}},
      {"contyp ivr, silent welcome", {{"contyp", "ivr"}}, 0, false, {"state=connected"}, {}},
      {"contyp other", {{"contyp", "never"}}, 0, false, {"state=idle"}, {}},
      {"prio 0", {{"prio", "0"}}, 0, false, {"priority=1", "6 ACD: Set priority to 1"}, {}},
      {"prio -3", {{"prio", "-3"}}, 0, false, {"priority=1"}, {}},
      {"prio x", {{"prio", "x"}}, 0, false, {"priority=1"}, {}},
      {"prio 5", {{"prio", "5"}}, 0, false, {"priority=5", "6 ACD: Set priority to 5"}, {}},
      {"wait_time 0", {{"wait_time", "0"}}, 0, false, {"T wait=1000"}, {}},
      {"wait_time 90", {{"wait_time", "90"}}, 0, false, {"T wait=90000"}, {}},
  };
  tables::domains.set(a, "email_cdr", "ops@a.example", true);
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tables::cobjs.clear();
    tables::legs.clear();
    tables::adrbook.clear();
    for (char const* column : {"maxcall", "max_call_action", "contyp", "prio", "wait_time"}) {
      set_queue(queue, column, "");
    }
    for (auto const& [column, value] : c.settings) set_queue(queue, column, value);
    for (int i = 0; i < c.others; i++) queued(queue, "connected");
    if (c.black) {
      int const entry = tables::adrbook.create_row(false);
      tables::adrbook.set(entry, "domain", decimal(a));
      tables::adrbook.set(entry, "number", "+49891234");
      tables::adrbook.set(entry, "type", "black", true);
    }
    int const call = incoming();
    auto const trace = trace_of(call);
    auto expand = [call](std::string line) {
      if (auto at = line.find("{C}"); at != std::string::npos) line.replace(at, 3, std::to_string(call));
      return line;
    };
    for (auto const& line : c.present) {
      bool const prefix = line.back() == '|';
      EXPECT_TRUE(prefix ? has_prefix(trace, expand(line)) : has(trace, expand(line))) << line << ::testing::PrintToString(trace);
    }
    for (auto const& line : c.absent) {
      bool const prefix = line.back() == '|';
      EXPECT_FALSE(prefix ? has_prefix(trace, expand(line)) : has(trace, expand(line))) << line << ::testing::PrintToString(trace);
    }
    // The domain's notice about the black-listed caller goes out.
    EXPECT_EQ(has_prefix(trace, "8 Sent call dropped due to blacklisted number email for domain"),
              c.black);
  }
}

TEST_F(caller_entry, redirections_on_arrival_and_night_service) {
  set_ext(agent, "dnd", "true");
  int const listed_unregistered = make_account(a, "45");
  (void)listed_unregistered;
  struct {
    char const* name;
    std::vector<std::pair<char const*, char const*>> settings;
    bool flag_on;
    std::string routed;  // the extension row the call went to, "" when queued
    char const* line;    // level 8 (3 when it starts with "3 ")
  } const cases[] = {
      {"primary logged out", {{"primary_logged_out", "201"}}, false, "201",
       "8 ACD: primary agents are logged out. Send calls to 201"},
      {"all logged out", {{"all_logged_out", "202"}, {"escagents", "41"}}, false, "202",
       "8 ACD: All agents are logged out. Send calls to 202"},
      {"all unregistered", {{"all_unregistered", "201"}, {"agents", "45"}}, false, "201",
       "8 ACD: All agents are unregistered. Send calls to 201"},
      {"#t with empty night", {{"flag", "#t"}}, false, "", ""},
      {"flag off, then #t", {{"flag", "nightflag #t"}, {"night", "201 202"}}, false, "202",
       "8 ACD: Night service always is set. Send calls to 202"},
      {"flag on", {{"flag", "nightflag #t"}, {"night", "201 202"}}, true, "201",
       "8 ACD: Night service is active. Send calls to 201"},
      {"#L in capitals", {{"flag", "#L"}, {"night", "202"}}, false, "202",
       "8 ACD: primary agents are logged out. Send calls to 202"},
      {"no service flag", {{"flag", "202 #t"}, {"night", "201 202"}}, false, "202",
       "3 ACD: Account 202 is not a Service Flag"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    tables::cobjs.clear();
    tables::legs.clear();
    for (char const* column : {"primary_logged_out", "all_logged_out", "all_unregistered", "flag",
                               "night", "escagents"}) {
      set_queue(queue, column, "");
    }
    set_queue(queue, "agents", "41");
    for (auto const& [column, value] : c.settings) set_queue(queue, column, value);
    tables::srvflags.set(tables::users.get(flag, "id").to_int(), "state",
                         c.flag_on ? "true" : "false", true);
    int const call = incoming();
    auto const trace = trace_of(call);
    if (c.routed.empty()) {
      // queued; the only agent is on do-not-disturb
      EXPECT_TRUE(has(trace, "is=next"));
      EXPECT_FALSE(has_prefix(trace, "routed to "));
      continue;
    }
    int const target = c.routed == "201" ? ext201 : ext202;
    EXPECT_TRUE(has_prefix(trace, "routed to " + std::to_string(call) + "|" +
                                      std::to_string(target)));
    EXPECT_TRUE(has(trace, "8 ACD: Night service"));
    EXPECT_TRUE(has(trace, c.line));
    auto const reports = take_reports();
    EXPECT_NE(std::find(reports.begin(), reports.end(), "|redirected"), reports.end());
  }
}

TEST_F(caller_entry, address_book_entry_and_client_matter_code) {
  tables::domains.set(a, "last_cmc", "41", true);
  struct {
    char const* from;
    char const* add_adr;
    char const* add_cmc;
    char const* stored_cmc;  // on an existing entry, nullptr for none
    bool entry;
    std::string cmc;  // "R4": four random digits
    char const* expires;
  } const cases[] = {
      {"<sip:0891234@a.example;user=phone>", "10", "", nullptr, true, "", "20231124"},
      {"<sip:0891234@a.example;user=phone>", "0", "", nullptr, true, "", ""},
      {"<sip:0891234@a.example>", "10", "", nullptr, false, "", ""},
      {"<sip:0891234@a.example;user=phone>", "", "", nullptr, false, "", ""},
      {"<sip:0891234@a.example;user=phone>", "0", "", "777", true, "777", ""},
      {"<sip:0891234@a.example;user=phone>", "0", "A3", nullptr, true, "042", ""},
      {"<sip:0891234@a.example>", "", "R4", nullptr, false, "R4", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " " + c.add_adr + " " + c.add_cmc);
    tables::cobjs.clear();
    tables::adrbook.clear();
    set_queue(queue, "add_adr", c.add_adr);
    set_queue(queue, "add_cmc", c.add_cmc);
    if (c.stored_cmc != nullptr) {
      int const entry = tables::adrbook.create_row(false);
      tables::adrbook.set(entry, "domain", decimal(a));
      tables::adrbook.set(entry, "number", "+49891234");
      tables::adrbook.set(entry, "cmc", c.stored_cmc, true);
    }
    int const call = incoming(c.from);
    trace_of(call);
    int const entry = tables::cobjs.get(call, "i4").to_int();
    EXPECT_EQ(entry != 0, c.entry);
    std::string const cmc = s(tables::cobjs.get(call, "cmc"));
    if (c.cmc == "R4") {
      EXPECT_EQ(cmc.size(), 4u);
      EXPECT_TRUE(std::all_of(cmc.begin(), cmc.end(), [](char d) { return d >= '0' && d <= '9'; }));
    } else {
      EXPECT_EQ(cmc, c.cmc);
    }
    if (entry != 0) {
      EXPECT_EQ(s(tables::adrbook.get(entry, "number")), "+49891234");
      if (c.stored_cmc == nullptr) {
        EXPECT_EQ(s(tables::adrbook.get(entry, "expires")), c.expires);
      }
      EXPECT_EQ(s(tables::adrbook.get(entry, "cmc")), c.cmc);
    }
  }
}

TEST_F(caller_entry, welcome_prompt_and_first_announcement) {
  set_queue(queue, "rec", "true");
  struct {
    char const* readrec;
    char const* wavfile0;
    char const* gap_time;
    std::string welcome;  // played files, "" for the silent answer
    char const* first_mute;
    char const* later_mute;
  } const cases[] = {
      {"always", "", "", "bi_recording2 space10 bi_recording3", "15000", "30000"},
      {"always", "hello.wav", "20", "hello space10 bi_recording2 space10 bi_recording3", "10000",
       "20000"},
      {"never", "hello.wav", "20 5", "hello", "5000", "20000"},
      {"never", "", "1", "", "15000", "1000"},
      {"", "hello.wav", "", "hello space10 bi_recording2 space10 bi_recording3", "15000", "30000"},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(std::string(c.readrec) + " " + c.wavfile0 + " " + c.gap_time);
    tables::cobjs.clear();
    tables::legs.clear();
    set_queue(queue, "readrec", c.readrec);
    set_queue(queue, "wavfile0", c.wavfile0);
    set_queue(queue, "gap_time", c.gap_time);
    int const call = incoming();
    auto const trace = trace_of(call);
    std::string played;
    bool answered = false;
    for (auto const& line : trace) {
      if (line.rfind("S 200 Ok|", 0) != 0) continue;
      answered = true;
      played = played.empty() ? line.substr(9) : played;
    }
    EXPECT_TRUE(answered);
    // Only the file names: the paths depend on the language.
    std::string names_only;
    for (size_t at = 0; at < played.size();) {
      size_t end = played.find(' ', at);
      if (end == std::string::npos) end = played.size();
      std::string word = played.substr(at, end - at);
      if (auto slash = word.rfind('/'); slash != std::string::npos) word = word.substr(slash + 1);
      if (auto dot = word.rfind(".wav"); dot != std::string::npos) word = word.substr(0, dot);
      if (!word.empty()) names_only += (names_only.empty() ? "" : " ") + word;
      at = end + 1;
    }
    EXPECT_EQ(names_only, c.welcome);
    if (c.welcome.empty()) {
      // Answered silently, queued and staged at once.
      EXPECT_TRUE(has(trace, "is=ringing"));
      EXPECT_TRUE(has(trace, "T mute=" + std::string(c.first_mute)));
      EXPECT_TRUE(has(trace, "StartDialog"));
      EXPECT_TRUE(has(trace, "T next_stage=5000"));
    } else {
      EXPECT_TRUE(has(trace, "is=init"));
      EXPECT_TRUE(has(trace, "M 8192 -128"));
      take_posted();
      acd q(call, 0);
      acd_on_eof(q);
      auto const queued_now = posted_short();
      EXPECT_TRUE(has(queued_now, "T mute=" + std::string(c.first_mute)));
      EXPECT_TRUE(has(queued_now, "M 65536 4"));
      EXPECT_TRUE(has(queued_now, "StartDialog"));
      EXPECT_EQ(q.is, "ringing");
    }
    // The end of a later announcement: full music and the gap.
    tables::cobjs.set(call, "is", "waiting", true);
    take_posted();
    {
      acd q(call, 0);
      acd_on_eof(q);
    }
    EXPECT_EQ(posted_short(), (std::vector<std::string>{"M 65536 4", "T mute=" + std::string(c.later_mute)}));
  }
}

TEST_F(caller_entry, end_of_the_busy_prompt_hangs_up) {
  set_queue(queue, "maxcall", "0");
  set_queue(queue, "max_call_action", "play_audio");
  int const call = incoming();
  auto const trace = trace_of(call);
  EXPECT_TRUE(has_prefix(trace, "S 200 Ok|")) << ::testing::PrintToString(trace);
  std::string answer;
  for (auto const& line : trace) {
    if (line.rfind("S 200 Ok|", 0) == 0) answer = line;
  }
  EXPECT_NE(answer.find("pb_busy_callback"), std::string::npos) << answer;
  call_standin_calls.clear();
  acd q(call, 0);
  acd_on_eof(q);
  ASSERT_EQ(call_standin_calls.size(), 1u);
  EXPECT_EQ(call_standin_calls[0].rfind("SetDialogState|d1|486|Busy Here", 0), 0u)
      << call_standin_calls[0];
}

}  // namespace
}  // namespace vantrel::testing_acd
