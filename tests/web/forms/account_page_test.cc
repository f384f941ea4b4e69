// The account page's actions on the page's own account: registrations
// dropped, a phone told to re-check and reboot (only a registration of the
// account itself), one voice message deleted (only the account's).
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "apps/group/conference_mail.h"
#include "config/schema.h"
#include "server/hooks.h"
#include "sip/registrar/control/neighbours.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"
#include "web/forms/selection_commands.h"

namespace vantrel {
namespace {

using testing_rows::decimal;

std::vector<std::string>& notices() {
  static std::vector<std::string> sent;
  return sent;
}

class account_page_env : public testing_forms::forms_env {
 public:
  account_page_env() {
    notices().clear();
    registrar_voicemail_hook.install({
        .send_account_notify =
            [](int account, int row, str const& event, str const&, str const&) {
              notices().push_back(std::to_string(account) + "|" + std::to_string(row) + "|" +
                                  std::string(event.view()));
            },
    });
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    alice = testing_rows::make_account(a, "100");
    bob = testing_rows::make_account(a, "101");
    alice_phone = registration(alice);
    bob_phone = registration(bob);
  }
  ~account_page_env() { registrar_voicemail_hook.reset(); }
  int registration(int account) {
    int const row = tables::registrations.create_row(false);
    tables::registrations.set(row, "tuser", decimal(account), true);
    return row;
  }
  void post(int domain, int account, std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(
        session::user, {{"domain", decimal(domain)}, {"id", decimal(account)}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
  }
  int a = 0, b = 0, alice = 0, bob = 0, alice_phone = 0, bob_phone = 0;
};

TEST(web_forms_account_page, checksync_only_of_the_accounts_own_registration) {
  struct case_t {
    char const* what;
    bool other_domain;
    bool bobs_phone;
    char const* row;  // null: the registration's id
    bool sent;
  } const cases[] = {
      {"own phone", false, false, nullptr, true},
      {"another account's phone", false, true, nullptr, false},
      {"registration 0", false, false, "0", false},
      {"page of another domain", true, false, nullptr, false},
  };
  for (auto const& c : cases) {
    account_page_env env;
    int const row = c.bobs_phone ? env.bob_phone : env.alice_phone;
    env.post(c.other_domain ? env.b : env.a, env.alice,
             {{"checksync", c.row != nullptr ? str(c.row) : decimal(row)}});
    std::vector<std::string> const expected =
        c.sent ? std::vector<std::string>{std::to_string(env.alice) + "|" + std::to_string(row) +
                                          "|check-sync;reboot=true"}
               : std::vector<std::string>{};
    EXPECT_EQ(notices(), expected) << c.what;
  }
}

TEST(web_forms_account_page, clearreg_and_msgdel_on_the_own_account) {
  account_page_env env;
  env.post(env.b, env.alice, {{"clearreg", "1"}});
  EXPECT_TRUE(tables::registrations.has_row(env.alice_phone));
  env.post(env.a, env.alice, {{"clearreg", "1"}});
  EXPECT_FALSE(tables::registrations.has_row(env.alice_phone));
  EXPECT_TRUE(tables::registrations.has_row(env.bob_phone));

  int const bobs = tables::messages.create_row(false);
  tables::messages.set(bobs, "user", decimal(env.bob), true);
  int const own = tables::messages.create_row(false);
  tables::messages.set(own, "user", decimal(env.alice), true);
  env.post(env.a, env.alice, {{"msgdel", decimal(bobs)}});
  EXPECT_TRUE(tables::messages.has_row(bobs));
  env.post(env.a, env.alice, {{"msgdel", decimal(own)}});
  EXPECT_FALSE(tables::messages.has_row(own));
}

TEST(web_forms_account_page, registrations_added_by_hand) {
  struct case_t {
    char const* what;
    char const* contact;
    char const* domain;   // the page's "domain": "a", "b", or a number as given
    char const* account;  // "alice", "mailbox", or a number as given
    char const* event;    // the stored event; null: no row
    char const* log;
  } const cases[] = {
      {"sip contact", "sip:100@192.0.2.1:5060", "a", "alice", "", nullptr},
      {"http contact", "http://192.0.2.1/dialog", "a", "alice", "dialog", nullptr},
      {"https contact", "https://192.0.2.1/dialog", "a", "alice", "dialog", nullptr},
      {"no contact", "", "a", "alice", nullptr, nullptr},
      {"deleted domain", "sip:x@y", "77", "alice", nullptr,
       "Add Registration: Domain 77 does not exist"},
      {"no account", "sip:x@y", "a", "", nullptr, "Add Registration: User 0 is not in domain "},
      {"account of another domain", "sip:x@y", "b", "alice", nullptr, "is not in domain"},
      {"extension only for messages", "sip:x@y", "a", "mailbox", nullptr, nullptr},
  };
  for (auto const& c : cases) {
    account_page_env env;
    int const mailbox = testing_rows::make_account(env.a, "102");
    testing_rows::set_ext(mailbox, "euse", "mailbox");
    std::string const domain = c.domain == std::string("a")   ? std::to_string(env.a)
                               : c.domain == std::string("b") ? std::to_string(env.b)
                                                              : c.domain;
    std::string const account = c.account == std::string("alice")     ? std::to_string(env.alice)
                                : c.account == std::string("mailbox") ? std::to_string(mailbox)
                                                                      : c.account;
    int const before = tables::registrations.size();
    str const id = testing_forms::add_session(
        session::user, {{"domain", str(domain.c_str())}, {"id", str(account.c_str())}});
    testing_forms::form_request r(id, {{"addreg", "Add"}, {"contact", c.contact}});
    post_file(r.request, str("p.htm"));
    EXPECT_EQ(tables::registrations.size(), before + (c.event ? 1 : 0)) << c.what;
    if (c.event) {
      int const row = tables::registrations.last_id();
      table const& t = tables::registrations;
      std::string const name = std::string(t.get(row, "from").view());
      EXPECT_EQ(name, "100") << c.what;
      EXPECT_EQ(std::string(t.get(row, "to").view()), "100") << c.what;
      EXPECT_EQ(std::string(t.get(row, "fuser").view()), std::to_string(env.alice)) << c.what;
      EXPECT_EQ(std::string(t.get(row, "tuser").view()), std::to_string(env.alice)) << c.what;
      EXPECT_EQ(std::string(t.get(row, "domain").view()), std::to_string(env.a)) << c.what;
      EXPECT_EQ(std::string(t.get(row, "contact").view()), c.contact) << c.what;
      EXPECT_EQ(std::string(t.get(row, "event").view()), c.event) << c.what;
    }
    if (c.log) {
      EXPECT_EQ(testing_forms::log_count(c.log), 1) << c.what;
    }
  }
  // The event goes in lower case; the same contact twice makes two rows.
  account_page_env env;
  str const id = testing_forms::add_session(
      session::user, {{"domain", decimal(env.a)}, {"id", decimal(env.alice)}});
  for (int n = 0; n < 2; n++) add_manual_registration(get_session(id), "sip:x@y", "DiaLog");
  EXPECT_EQ(tables::registrations.count("event", "dialog"), 2);
}

// The portal's other actions for the page's account: the welcome mail, the
// domain's call history, the queue shown, instant messages, and the
// account's booked conferences (only as their moderator).
TEST(web_forms_account_page, mail_queue_messages_and_conferences) {
  account_page_env env;
  int const sales = testing_rows::make_account(env.a, "sales", "acds");
  testing_rows::set_ext(env.alice, "showacd", "support sales");
  tables::domains.set(env.a, "email_cdr", "boss@a.example", true);
  int const schedule = tables::schedules.create_row(false);
  tables::schedules.set(schedule, "moderator", decimal(env.bob), true);
  auto post = [&](int domain, int account, std::map<str, str> const& fields) -> session& {
    str const id = testing_forms::add_session(
        session::user, {{"domain", decimal(domain)}, {"id", decimal(account)}});
    testing_forms::form_request r(id, fields);
    testing_forms::served_pages.clear();
    post_file(r.request, str("p.htm"));
    return get_session(id);
  };
  auto var = [](session& s, char const* name) {
    return std::string(session_variable(s, name).view());
  };

  // welcome: only for an account of the page's domain (counted by the
  // template the e-mail renders).
  static int welcomes = 0;
  welcomes = 0;
  clients_hook.install(
      {.render_email_template = [](str const&, std::map<str, str>&, str const& page,
                                   email_headers&) {
        welcomes += page == "email_welcome.htm";
        return str();
      }});
  testing_rows::set_ext(env.alice, "email_address", "alice@a.example");
  post(env.a, env.alice, {{"welcome", "1"}});
  post(env.b, env.alice, {{"welcome", "1"}});
  EXPECT_EQ(welcomes, 1);
  clients_hook.reset();

  // send_cdr: the domain's recipients; a domain without them sends nothing.
  static std::vector<std::string> histories;
  histories.clear();
  voicemail_hooks const saved_mail = voicemail_hook.installed();
  voicemail_hooks mail = saved_mail;
  mail.email_call_history = [](int domain, str const& recipients, str const&) {
    histories.push_back(std::to_string(domain) + " " + std::string(recipients.c_str()));
  };
  voicemail_hook.install(mail);
  post(env.a, env.alice, {{"send_cdr", "1"}});
  post(env.b, env.alice, {{"send_cdr", "1"}});
  voicemail_hook.install(saved_mail);
  EXPECT_EQ(histories, std::vector<std::string>{std::to_string(env.a) + " boss@a.example"});

  // sq: a queue the extension lists; another name changes nothing.
  EXPECT_EQ(var(post(env.a, env.alice, {{"sq", "sales"}}), "queue"), std::to_string(sales));
  EXPECT_EQ(var(post(env.a, env.alice, {{"sq", "sale"}}), "queue"), "");
  EXPECT_EQ(var(post(env.a, env.bob, {{"sq", "sales"}}), "queue"), "");

  // sendim: the count of registrations reached (the one phone of the
  // extension matching), none for no pattern at all.
  EXPECT_EQ(var(post(env.a, env.alice, {{"sendim", "Send"}, {"im_dest", "10*"}, {"im_msg", "hi"}}),
                "im_delivered"),
            "1");
  EXPECT_EQ(var(post(env.a, env.alice, {{"sendim", "Send"}, {"im_dest", " "}}), "im_delivered"),
            "0");

  // Conferences: only the moderator; another account's booking is logged
  // and the page is served.
  post(env.a, env.alice, {{"delete_conf", decimal(schedule)}});
  EXPECT_EQ(
      testing_forms::log_count("Cannot delete conference because ID does not match moderator ID"),
      1);
  post(env.a, env.bob, {{"delete_conf", decimal(schedule)}});
  EXPECT_EQ(
      testing_forms::log_count("Cannot delete conference because ID does not match moderator ID"),
      1);
  post(env.a, env.alice, {{"sched_conf", decimal(schedule)}});
  EXPECT_EQ(testing_forms::served_pages, std::vector<std::string>{"p.htm"});
  // The moderator's calendar download answers the request instead of the
  // page, once the booking has its times; there is no recording to load.
  int const booked = tables::schedules.create_row(false);
  tables::schedules.set(booked, "moderator", decimal(env.bob), true);
  post(env.a, env.bob, {{"sched_conf", decimal(booked)}});
  EXPECT_EQ(testing_forms::served_pages, std::vector<std::string>{"p.htm"});
  tables::schedules.set(booked, "start", "1331805600");
  tables::schedules.set(booked, "end", "1331809200", true);
  EXPECT_NE(std::string(conference_calendar_text(booked).view()).find("METHOD:PUBLISH"),
            std::string::npos);
  post(env.a, env.bob, {{"sched_conf", decimal(booked)}});
  EXPECT_TRUE(testing_forms::served_pages.empty());
  post(env.a, env.bob, {{"load_conf", decimal(booked)}});
  EXPECT_EQ(testing_forms::served_pages, std::vector<std::string>{"p.htm"});
}

}  // namespace
}  // namespace vantrel
