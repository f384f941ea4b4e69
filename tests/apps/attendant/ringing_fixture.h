#pragma once
// Fixture of the ringing tests: the attendant fixture's call turned into a
// direct call from extension 100 to extension 200, with the hand-overs
// recorded instead of run (routing to an account, the mailbox, the
// Diversion) and a summary of what an attempt left behind: the attendant
// state, the timers armed, the Diversion, the hang-up code and the
// application the call went to.

#include <string>
#include <vector>

#include "apps/attendant/attendant_call.h"
#include "apps/attendant/neighbours.h"
#include "call_control/applications.h"
#include "call_control/neighbours.h"
#include "tests/apps/attendant/attendant_fixture.h"

namespace vantrel::testing_attendant_calls {

class ringing_test : public attendant_test {
 protected:
  void SetUp() override {
    // Rows of an earlier round of a table test would answer lookups by name.
    for (table* t : {&tables::domains, &tables::users, &tables::extensions, &tables::attendants,
                     &tables::srvflags, &tables::cobjs, &tables::legs, &tables::registrations,
                     &tables::regidx, &tables::autocallback, &tables::cells}) {
      t->clear();
    }
    attendant_test::SetUp();
    register_call_applications(
        {.attendant_new_call =
             [](int c, int extension, int to_attendant) {
               call_standin_calls.push_back("routed|" + std::to_string(c) + "|" +
                                           std::to_string(extension) + "|" +
                                           std::to_string(to_attendant));
             },
         .mailbox_start =
             [](int c, int login, str const& number) {
               call_standin_calls.push_back("mailbox|" + std::to_string(c) + "|" +
                                           std::to_string(login) + "|" + s(number));
             }});
    call_voicemail_hooks voicemail = call_voicemail_hook.installed();
    voicemail.set_diversion = [](int c, int account, str const& reason) {
      (void)c;
      call_standin_calls.push_back("diversion|" + std::to_string(account) + "|" + s(reason));
    };
    call_voicemail_hook.install(voicemail);
    attendant_neighbour_hooks neighbours = attendant_neighbour_hook.installed();
    neighbours.email_missed_call = [](int account, int c) {
      (void)c;
      call_standin_calls.push_back("missed|" + std::to_string(account));
    };
    attendant_neighbour_hook.install(neighbours);
    // A direct call: no auto attendant owns it.
    tables::cobjs.set(call, "iu", "", true);
    tables::cobjs.set(call, "to", "<sip:200@a.example>", true);
    other = testing_rows::make_account(domain, "300");
    // No callback offers unless a test asks for them (camp-on is on by
    // default and would answer busy and unanswered targets).
    tables::domains.set(domain, "camp_enabled", "false", true);
  }
  void TearDown() override {
    attendant_neighbour_hook.reset();
    call_voicemail_hook.reset();
    attendant_test::TearDown();
  }

  // A live registration of the account.
  static int registration(int account, char const* call_id) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "fuser", decimal(account));
    tables::registrations.set(row, "tuser", decimal(account));
    tables::registrations.set(row, "contact", "sip:phone@127.0.0.1:5070");
    tables::registrations.set(row, "callid", call_id, true);
    return row;
  }

  // What an attempt left: "state timers diversion hangup application".
  std::string outcome() {
    std::string state = "-";
    if (tables::cobjs.has_row(call)) {
      std::string const is = s(tables::cobjs.get(call, "is"));
      if (!is.empty()) state = is;
    }
    std::string timers;
    for (auto const& r : requests_of(requests(), "SetDialogTimeout")) {
      std::string const expires = element(r, "Expires");
      if (expires == "<none>") continue;  // a cancel
      if (!timers.empty()) timers += ",";
      timers += element(r, "Arg1") + "=" + expires;
    }
    std::string diversion = "-", hangup = "-", app = "-";
    for (auto const& c : call_standin_calls) {
      if (c.rfind("diversion|", 0) == 0) diversion = c.substr(10);
      if (c.rfind("mailbox|", 0) == 0) app = "mailbox";
      if (c.rfind("routed|", 0) == 0) app = c.substr(c.find('|', 7) + 1);
      if (c.rfind("SetDialogState|d1|", 0) == 0) {
        std::string const code = c.substr(18, c.find('|', 18) - 18);
        if (code.size() == 3 && code >= "400") hangup = code;
      }
    }
    return state + " " + (timers.empty() ? "-" : timers) + " " + diversion + " " + hangup + " " +
           app;
  }
  std::string name(int account) { return std::to_string(account); }

  int other = 0;
};

}  // namespace vantrel::testing_attendant_calls
