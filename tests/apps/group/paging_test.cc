// Paging groups on the recorded engine requests: who may page, which
// members are rung, the answer time-out, the begin and end tones, the
// multicast stream, the static and recording modes, and the queue of
// messages with the web's play and stop requests and the stored recording.
#include "apps/group/paging.h"

#include <filesystem>
#include <fstream>

#include "apps/voicemail/messages.h"
#include "call_control/calls.h"
#include "call_control/hangup.h"
#include "foundation/file.h"
#include "tests/apps/group/hunt_fixture.h"

namespace vantrel::testing_group {
namespace {

using strings = std::vector<std::string>;

void write_file(std::string const& path, std::string const& content) {
  std::filesystem::path const p(path);
  if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path());
  std::ofstream(path) << content;
}

class paging_test : public hunt_test {
 protected:
  void SetUp() override {
    hunt_test::SetUp();
    pager = make_account(a, "900", "hoots");
    set_hoot("ext", "203 204");
    set_hoot("perm", "*");
  }

  void set_hoot(char const* column, char const* value) const {
    tables::hoots.set(tables::users.get(pager, "id").to_int(), column, value, true);
  }
  static void tones(bool begin, bool end) {
    std::filesystem::remove("audio_moh/page_begin.wav");
    std::filesystem::remove("audio_moh/page_end.wav");
    if (begin) write_file("audio_moh/page_begin.wav", "RIFF");
    if (end) write_file("audio_moh/page_end.wav", "RIFF");
  }

  // A live call to the group from the caller's extension (0: none).
  int start_page(int caller) {
    int const call = make_call(a, "p1@host");
    tables::cobjs.set(call, "type", "hoot");
    tables::cobjs.set(call, "iu", decimal(pager));
    tables::cobjs.set(call, "from", "<sip:201@a.example>");
    tables::cobjs.set(call, "to", "<sip:900@a.example>");
    add_leg(call, "d1", "c1@x", caller);
    tables::cobjs.write_row(call, false);
    take_posted();
    take_hangups();
    take_log();
    hoot_new_call(call);
    return call;
  }
  static std::string state(int call) { return s(tables::cobjs.get(call, "is")); }
  // Member legs (all but the primary), their dialog ids set to m1, m2, ...
  static std::vector<int> members(int call) {
    std::vector<int> out;
    int const primary = tables::cobjs.get(call, "leg").to_int();
    for (int leg : tables::legs.search("ref", decimal(call), table_max_row_id, 0, false)) {
      if (leg == primary) continue;
      out.push_back(leg);
      if (tables::legs.get(leg, "id").empty()) {
        tables::legs.set(leg, "id", ("m" + std::to_string(out.size())).c_str(), true);
      }
    }
    return out;
  }
  // The code and reason the caller's leg was ended with, "" when it was not.
  static std::string caller_end() {
    for (std::string const& h : take_hangups()) {
      if (h.find("|d1|") != std::string::npos) return h.substr(h.find("|d1|") + 4);
    }
    return "";
  }
  // Requests of one name as their decoded content.
  static strings requests(std::vector<posted_request> const& posted, char const* name) {
    strings out;
    for (auto const& p : posted) {
      if (p.name == name) out.push_back(s(p.content));
    }
    return out;
  }
  static bool any_has(strings const& list, std::string const& part) {
    for (auto const& t : list) {
      if (t.find(part) != std::string::npos) return true;
    }
    return false;
  }

  int pager = 0;
};

TEST_F(paging_test, a_new_call_checks_the_caller_and_rings_the_members) {
  struct {
    char const* name;
    char const* perm;
    char const* mode;
    char const* ext;
    char const* setup;  // "limit", "busy", "unreg 203" or ""
    int caller;         // 0 none, else the extension number
    char const* state;
    int legs;
    char const* ended;  // code|reason of the caller's end, "" when live
    char const* line;   // a log line expected, or ""
  } const cases[] = {
      {"everyone, caller without account", "*", "", "203 204", "", 0, "i", 2, "", ""},
      {"empty perm lets a member page", "", "", "203 204", "", 203, "i", 1, "", ""},
      {"empty perm refuses others", "", "", "203 204", "", 201, "n", 0, "403|Permission Denied",
       ""},
      {"empty perm in multicast refuses all", "", "multicast", "203", "", 203, "n", 0,
       "403|Permission Denied", ""},
      {"pattern", "20?", "", "203 204", "", 201, "i", 2, "", ""},
      {"pattern refuses no account", "20?", "", "203 204", "", 0, "n", 0, "403|Permission Denied",
       ""},
      {"none left", "*", "", "203 nobody 700", "unreg 203", 201, "", 0, "404|Not Found",
       "5 Paging: Extension nobody cannot be found in domain a.example"},
      {"call limits", "*", "", "203 204", "limit", 201, "n", 0, "503|Service Unavailable",
       "5 Paging: Paging would cause too many active calls"},
      {"members all busy", "*", "", "203 204", "busy", 201, "i", 0, "486|Busy Here", ""},
  };
  for (auto const& c : cases) {
    SCOPED_TRACE(c.name);
    set_hoot("perm", c.perm);
    set_hoot("mode", c.mode);
    set_hoot("ext", c.ext);
    std::string const setup = c.setup;
    tables::domains.set(a, "max_calls", setup == "limit" ? "1" : "", true);
    if (setup == "unreg 203") tables::registrations.delete_row(registration[ext203]);
    if (setup == "busy") {
      for (int member : {ext203, ext204}) {
        set_ext(member, "cw", "false");
        add_leg(make_call(a, "busy@host"), "b1", "b1@x", member);
      }
    }
    int const caller = c.caller == 203 ? ext203 : c.caller == 201 ? ext201 : 0;
    int const call = start_page(caller);
    strings const log = take_log();
    std::vector<posted_request> const posted = take_posted();
    if (tables::cobjs.has_row(call)) {
      EXPECT_EQ(state(call), c.state);
      EXPECT_EQ(static_cast<int>(members(call).size()), c.legs);
      EXPECT_EQ(tables::cobjs.get(call, "i2").to_int(), c.legs);
    }
    EXPECT_EQ(caller_end(), c.ended);
    if (*c.line) EXPECT_TRUE(has_line(log, c.line)) << testing::PrintToString(log);
    if (c.legs > 0) {
      EXPECT_TRUE(any_has(requests(posted, "SetDialogTimeout"), "3000"));
      EXPECT_TRUE(any_has(requests(posted, "StartDialog"), "Alert-Info") ||
                  any_has(requests(posted, "StartDialog"), "intercom"));
    }
    hangup_call(call, 486, "Busy Here");
    for (int leg : tables::legs.list(table_max_row_id, 0, false)) {
      if (tables::legs.get(leg, "id") == "b1") tables::legs.delete_row(leg);
    }
    for (int member : {ext203, ext204}) set_ext(member, "cw", "");
    if (setup == "unreg 203") registration[ext203] = make_registration(ext203, "sip:m@127.0.0.1:5072", "reg-3b");
  }
}

}  // namespace
}  // namespace vantrel::testing_group
