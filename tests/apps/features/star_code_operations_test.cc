// The star codes that move calls, tap them or record prompts, through the
// interpreter: one table of dialled texts with their result, log line and
// recording descriptor, and the conference gathering checked leg by leg.

#include "apps/features/star_code_operations.h"

#include <functional>

#include "apps/features/star_code_call.h"
#include "apps/features/star_code_interpreter.h"
#include "tests/apps/features/star_code_fixture.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_features::star_code_test;
using testing_rows::decimal;

class star_code_operations : public star_code_test {
 public:
  static int row_of(int account) { return tables::users.get(account, "id").to_int(); }
  // A conference room of the domain of that `type`.
  int room(char const* name, char const* type) {
    int const r = account(name, "conferences");
    tables::conferences.set(row_of(r), "type", type, true);
    return r;
  }
  // A connected two-party call: an outside party and a leg of `ext`
  // (optionally over a trunk). The leg of `ext`.
  int two_party_call(char const* sip_id, int ext, char const* trunk = "") {
    int const other = make_call(domain, sip_id);
    tables::cobjs.set(other, "type", "attendant", true);
    int const party = add_leg(other, (std::string("p") + sip_id).c_str(), "party@x");
    int const own = add_leg(other, (std::string("u") + sip_id).c_str(), "user@x", ext);
    tables::legs.set(own, "trunk", trunk);
    for (int l : {party, own}) tables::legs.set(l, "state", "connected", true);
    return own;
  }
  std::string interpret(char const* dialled, int pin_checked = 0) {
    starcode c(call);
    std::string const result = s(starcode_interpret(c, dialled, pin_checked));
    i1 = s(c.i1);
    i2 = s(c.i2);
    handed_over = c.id == 0;
    return result;
  }

  std::string i1, i2;
  bool handed_over = false;
};

using operations_fixture = star_code_operations;

struct operation_row {
  char const* dialled;
  std::function<void(operations_fixture&)> setup;
  char const* result;
  char const* log;  // "" none checked
  std::function<std::string(operations_fixture&)> i1;  // null: not checked
};

TEST_F(star_code_operations, codes_that_act_on_calls_and_recordings) {
  auto none = [](operations_fixture&) {};
  auto own_row = [](operations_fixture& f) { return std::to_string(operations_fixture::row_of(f.caller)); };
  auto own_number = [](operations_fixture& f) { return std::to_string(f.caller); };
  auto mailbox_pin = [](operations_fixture& f) {
    tables::domains.set(f.domain, "mb_enter_pin", "true", true);
    f.set_ext(f.caller, "mb_pin", "1234");
  };
  auto mailbox_off = [](operations_fixture& f) { f.set_ext(f.caller, "mb_enable", "false"); };
  auto attendant41 = [](operations_fixture& f) { f.account("41", "attendants"); };
  auto prompt = [](char const* name, char const* file, char const* column, char const* table) {
    return [=](operations_fixture& f) {
      int const account_id = f.account(name);
      std::string path = file;
      path.replace(path.find('#'), 1, std::to_string(account_id));
      return std::string(table) + " " + std::to_string(operations_fixture::row_of(account_id)) +
             " " + path + " " + column;
    };
  };
  auto queue_admin = [](char const* name, char const* column, char const* type,
                        char const* list) {
    return [=](operations_fixture& f) {
      int const q = f.account(name, type);
      table_by_name(type).set(operations_fixture::row_of(q), column, list, true);
    };
  };
  // clang-format off
  operation_row const rows[] = {
      // Conference: no open room, a room that is not open dialled directly.
      {"*53", none, "unavail", "Conference: No suitable conference room found", nullptr},
      {"*53900", [](operations_fixture& f) { f.room("900", "closed"); f.room("901", "open"); }, "unavail",
       "Conference: No suitable conference room found", nullptr},
      {"*53", [](operations_fixture& f) { f.room("900", "open"); tables::legs.set(f.leg, "ext", "", true); },
       "unavail", "Conference: No calls found", nullptr},
      // Transfer and the move to the cell phones need another call.
      {"*77", none, "unavail", "Transfer: No destination behind the code", nullptr},
      {"*77200", none, "unavail", "", nullptr},
      {"*52", [](operations_fixture& f) {
         f.set_ext(f.caller, "cell_dis", "true");
         f.two_party_call("t1@host", f.caller, "7");
       }, "unavail", "", nullptr},
      {"*52", [](operations_fixture& f) { f.two_party_call("t1@host", f.caller); }, "unavail", "", nullptr},
      // Barge in, teach, listen: refusals go on to "unavail".
      {"*81999", none, "unavail", "Call barge in to 999 failed, user not found", nullptr},
      {"*82102", [](operations_fixture& f) { f.account("102"); }, "unavail",
       "Teach to 102 failed, permission denied", nullptr},
      {"*83102", [](operations_fixture& f) { f.account("102"); f.set_ext(f.caller, "listen", "102"); },
       "unavail", "Listen: No call found", nullptr},
      {"*81102", [](operations_fixture& f) {
         f.set_ext(f.caller, "barge", "*");
         f.two_party_call("b1@host", f.account("102"));
       }, "tap", "", nullptr},
      // Recording code: the PIN gate, the own mailbox, greetings.
      {"*98*3", mailbox_pin, "pin", "", [](operations_fixture&) { return std::string(); }},
      {"*98*3", [](operations_fixture& f) {
         f.set_ext(f.caller, "mb_pin", "1234");
         tables::domains.set(f.domain, "mb_enter_pin", "false", true);
       }, "prerec", "", nullptr},
      {"*98", mailbox_off, "unavail", "", nullptr},
      {"*98*3", mailbox_off, "unavail", "", nullptr},
      {"*98", none, "mailbox_rec", "", nullptr},
      {"*98*00", none, "unavail", "", nullptr},
      {"*98*6", none, "unavail", "", nullptr},
      {"*98*3", [](operations_fixture& f) { f.set_ext(f.caller, "personal_greetings", "1 3"); }, "prerec", "",
       [=](operations_fixture& f) {
         return "extensions " + own_row(f) + " recordings/personal" + own_number(f) +
                "-3.wav personal_greetings 1+3 1";
       }},
      {"*98*2", [](operations_fixture& f) { f.set_ext(f.caller, "personal_greetings", "1 3"); }, "prerec", "",
       [=](operations_fixture& f) {
         return "extensions " + own_row(f) + " recordings/personal" + own_number(f) +
                "-2.wav personal_greetings 1+2+3 1+3";
       }},
      // Prompts of attendants, IVR nodes, queues and paging groups.
      {"*9841*2", attendant41, "prerec", "",
       prompt("41", "recordings/att2_#.wav", "wf2", "attendants")},
      {"*9841**2", attendant41, "prerec", "",
       prompt("41", "recordings/att2_#.wav", "wf2", "attendants")},
      {"*9841*7", attendant41, "prerec", "",
       prompt("41", "recordings/att#.wav", "wavfile", "attendants")},
      {"*9841", attendant41, "prerec", "",
       prompt("41", "recordings/att#.wav", "wavfile", "attendants")},
      {"*9842", [](operations_fixture& f) { f.account("42", "ivrnodes"); }, "prerec", "",
       prompt("42", "recordings/ivr#.wav", "wavfile", "ivrnodes")},
      {"*9855*0", [](operations_fixture& f) { f.account("55", "acds"); }, "prerec", "",
       prompt("55", "recordings/acd0_#.wav", "wavfile0", "acds")},
      {"*9855*12", [](operations_fixture& f) { f.account("55", "acds"); }, "prerec", "",
       prompt("55", "recordings/acd0_#.wav", "wavfile0", "acds")},
      {"*9855", queue_admin("55", "admin", "acds", "1* 300"), "prerec", "", nullptr},
      {"*9855", queue_admin("55", "admin", "acds", "2* 300"), "unavail", "", nullptr},
      {"*9857", queue_admin("57", "perm", "hoots", "300"), "unavail", "", nullptr},
      {"*9857", queue_admin("57", "perm", "hoots", "1*"), "prerec", "",
       prompt("57", "recordings/pag#.wav", "wavfile", "hoots")},
      {"*98102", [](operations_fixture& f) { f.account("102"); }, "unavail", "", nullptr},
      {"*98999", none, "unavail", "", nullptr},
      // Another account's recordings.
      {"*56102", [](operations_fixture& f) { f.account("102"); f.set_ext(f.caller, "playrec", "102"); },
       "rec_play", "", [](operations_fixture&) { return std::string("102"); }},
      {"*56102", [](operations_fixture& f) { f.account("102"); f.set_ext(f.caller, "playrec", "103"); },
       "not_allowed", "", nullptr},
  };
  // clang-format on
  for (auto const& r : rows) {
    SCOPED_TRACE(std::string("dialled \"") + r.dialled + "\"");
    for (char const* column : {"mb_pin", "mb_enable", "personal_greetings", "playrec", "barge",
                               "teach", "listen", "cell_dis"}) {
      set_ext(caller, column, "");
    }
    tables::domains.set(domain, "mb_enter_pin", "", true);
    tables::legs.set(leg, "ext", decimal(caller), true);
    r.setup(*this);
    testing_config::start_log_capture();
    requests();
    EXPECT_EQ(interpret(r.dialled), r.result);
    if (*r.log) {
      EXPECT_TRUE(testing_config::logged(r.log)) << r.log;
    }
    if (r.i1) {
      EXPECT_EQ(i1, r.i1(*this));
    }
    drop_other_calls();
  }
}

TEST_F(star_code_operations, pin_gate_keeps_the_whole_text) {
  tables::domains.set(domain, "mb_enter_pin", "true", true);
  set_ext(caller, "mb_pin", "1234");
  EXPECT_EQ(interpret("*9841*2"), "pin");
  EXPECT_EQ(i2, "*9841*2");
  EXPECT_EQ(i1, "");
  // Run again after the PIN: no gate.
  account("41", "attendants");
  EXPECT_EQ(interpret("*9841*2", 1), "prerec");
}

TEST_F(star_code_operations, mailbox_records_name_and_message) {
  for (char const* dialled : {"*98*0", "*98*9"}) {
    SCOPED_TRACE(dialled);
    tables::cobjs.set(call, "type", "starcode", true);
    EXPECT_EQ(interpret(dialled), "");
    EXPECT_TRUE(handed_over);
    EXPECT_EQ(cobj("type"), "mailbox");
    EXPECT_EQ(cobj("iu"), s(decimal(caller)));
  }
}

TEST_F(star_code_operations, tap_modes_post_their_media_changes) {
  struct row {
    char const* dialled;
    char const* request;
    int count;
  } const rows[] = {
      {"*81102", "ChangeRTPDest", 4},
      {"*82102", "ChangeRTPDest", 3},
      {"*83102", "SetListener", 1},
  };
  int const target = account("102");
  for (char const* column : {"barge", "teach", "listen"}) set_ext(caller, column, "102");
  int const monitored = two_party_call("m1@host", target);
  for (auto const& r : rows) {
    SCOPED_TRACE(r.dialled);
    requests();
    EXPECT_EQ(interpret(r.dialled), "tap");
    EXPECT_EQ(count_of(requests(), r.request), r.count);
    EXPECT_EQ(s(tables::legs.get(monitored, "state")), "connected");
  }
}

TEST_F(star_code_operations, transfer_and_cell_move_drop_the_caller_from_the_other_call) {
  set_ext(caller, "cell_dis", "true");
  for (char const* dialled : {"*77200", "*52"}) {
    SCOPED_TRACE(dialled);
    int const desk = two_party_call("x1@host", caller);
    int const other = tables::legs.get(desk, "ref").to_int();
    int const party = desk - 1;
    EXPECT_EQ(interpret(dialled), "trans");
    // The remote party leads the call that routing takes on; the caller's
    // leg in it is hung up.
    EXPECT_EQ(s(tables::cobjs.get(other, "leg")), s(decimal(party)));
    EXPECT_EQ(s(tables::legs.get(desk, "state")), "terminated");
    drop_other_calls();
  }
}

TEST_F(star_code_operations, conference_gathers_both_other_calls) {
  int const open = room("900", "open");
  room("899", "closed");
  int const desk1 = two_party_call("c1@host", caller);
  int const desk2 = two_party_call("c2@host", caller);
  int const call1 = tables::legs.get(desk1, "ref").to_int();
  int const call2 = tables::legs.get(desk2, "ref").to_int();
  clear_call_standin_calls();
  EXPECT_EQ(interpret("*53"), "trans");
  EXPECT_TRUE(handed_over);
  for (int c : {call1, call2, call}) {
    SCOPED_TRACE(c);
    EXPECT_EQ(s(tables::cobjs.get(c, "type")), "conference");
    EXPECT_EQ(s(tables::cobjs.get(c, "iu")), s(decimal(open)));
    EXPECT_EQ(calls("conference_new_call|" + std::to_string(c)).size(), 1u);
  }
  // The remote parties lead their calls; the caller's desk legs end with 486.
  EXPECT_EQ(s(tables::cobjs.get(call1, "leg")), s(decimal(desk1 - 1)));
  EXPECT_EQ(s(tables::cobjs.get(call2, "leg")), s(decimal(desk2 - 1)));
  EXPECT_EQ(s(tables::legs.get(desk1, "state")), "terminated");
  EXPECT_EQ(s(tables::legs.get(desk2, "state")), "terminated");
}

}  // namespace
}  // namespace vantrel
