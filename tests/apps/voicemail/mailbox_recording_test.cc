// The recording side of mailbox calls: recordings per state (file, format,
// limit), drafts, the minimum length on hang-up, completion and copies
// (Call-IDs, e-mails waiting for the written file), end of prompt,
// time-outs, hang-up per state, escape keys, the cell-phone offer and the
// steps every key takes.

#include "apps/voicemail/mailbox_recording.h"

#include <algorithm>
#include <functional>

#include "apps/voicemail/file_written.h"
#include "apps/voicemail/mailbox_prompts.h"
#include "apps/voicemail/messages.h"
#include "media/files/wav.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

bool with_cell(int, str const&) { return true; }

class mailbox_recording_test : public mailbox_test {
 protected:
  // The single request of the kind, or "<none>".
  static std::string only(std::vector<std::string> const& sent, char const* kind) {
    std::vector<std::string> const r = requests_of(sent, kind);
    return r.size() == 1 ? r[0] : std::string("<none>");
  }
  // A "vmail" row whose file is a WAV of the format code.
  int message_with_format(int code) {
    int const row = message(owner, "vmail", "false", false);
    str const file = tables::messages.get(row, "filename");
    EXPECT_TRUE(save_file(wav_header(code, 0), file));
    return row;
  }
};

TEST_F(mailbox_recording_test, each_recording_state_records_its_file) {
  dom("max_mb_duration", "120");
  int const pcm = message_with_format(wav_code_pcm);
  int const gsm = message_with_format(wav_code_gsm);
  struct row {
    char const* state;
    std::function<void(mailbox&)> set;
    std::function<std::string()> file;
    char const* compressed;
    char const* timer;
  };
  auto msg_file = [](mailbox& m) { return s(tables::messages.get(m.current_message, "filename")); };
  mailbox* current = nullptr;
  std::vector<row> const rows = {
      {"record", [](mailbox&) {}, [&] { return msg_file(*current); }, "true", "stop"},
      {"rec2", [](mailbox&) {}, [&] { return msg_file(*current); }, "false", ""},
      {"name_rec", [](mailbox&) {}, [&] { return s(name_recording_file(owner)); }, "false", ""},
      {"greet_rec", [](mailbox&) {}, [&] { return s(personal_greeting_file(owner, "1")); }, "false",
       ""},
      {"move_rec2", [&](mailbox& m) { m.message_list = decimal(pcm) + ":1"; },
       [&] { return s(comment_recording_file(pcm)); }, "false", "comment"},
      {"move_rec2", [&](mailbox& m) { m.message_list = decimal(gsm) + ":1"; },
       [&] { return s(comment_recording_file(gsm)); }, "true", "comment"},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.compressed);
    mailbox m(call, 0);
    current = &m;
    m.state = "menu";
    r.set(m);
    mailbox_set_state(m, r.state);
    std::vector<std::string> const sent = requests();
    std::string const rec = only(sent, "SetRecording");
    EXPECT_EQ(element(rec, "RecordFile"), r.file());
    EXPECT_EQ(element(rec, "ID"), "mailbox");
    EXPECT_EQ(element(rec, "RecordCompress"), r.compressed);
    std::string timer = "<none>";
    for (auto const& t : requests_of(sent, "SetDialogTimeout")) {
      if (element(t, "Arg1") != "inactive") timer = element(t, "Arg1") + "=" + element(t, "Expires");
    }
    EXPECT_EQ(timer, std::string(r.timer).empty() ? "<none>" : std::string(r.timer) + "=120000");
    // Whatever played stops before the recording starts.
    ASSERT_FALSE(requests_of(sent, "SetDialogState").empty());
    EXPECT_EQ(element(requests_of(sent, "SetDialogState")[0], "PlayFile"), "");
    m.cobj = 0;
  }
  EXPECT_EQ(s(tables::messages.get(pcm, "comment")), s(comment_recording_file(pcm)));
  EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, owner,
                        str("personal_greetings"))),
            "1");
  // The caller's recording runs beside an hour of inactivity (3300 + 300 s
  // without a limit).
  dom("max_mb_duration", "");
  mailbox m(call, 0);
  mailbox_set_state(m, "record");
  std::vector<std::string> const sent = requests();
  EXPECT_EQ(element(requests_of(sent, "SetDialogTimeout")[0], "Expires"), "3600000");
  EXPECT_EQ(requests_of(sent, "SetDialogTimeout").size(), 1u);
  EXPECT_EQ(s(tables::messages.get(m.current_message, "type")), "com");
  m.cobj = 0;
}

TEST_F(mailbox_recording_test, drafts_go_when_the_menu_is_entered) {
  int const draft1 = message(owner, "msg", "true");
  int const draft2 = message(owner, "msg", "true");
  int const kept = message(owner, "vmail", "true");
  int const others = message(caller, "msg", "true");
  mailbox m(call, 0);
  m.state = "move_mb2";
  mailbox_set_state(m, "menu");
  EXPECT_FALSE(tables::messages.has_row(draft1));
  EXPECT_FALSE(tables::messages.has_row(draft2));
  EXPECT_TRUE(tables::messages.has_row(kept));
  EXPECT_TRUE(tables::messages.has_row(others));
  m.cobj = 0;
}

TEST_F(mailbox_recording_test, minimum_length_applies_to_hang_up_only) {
  struct row {
    char const* name;
    char const* min_dur;
    bool hang_up;
    bool kept;
  };
  row const rows[] = {{"hang-up, default minimum", "", true, false},
                      {"hang-up, no minimum", "0", true, true},
                      {"hang-up, minimum 0.4 s", "abc", true, false},
                      {"a key, no minimum", "", false, true}};
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    testing_config::start_log_capture();
    dom("mb_min_dur", r.min_dur);
    int message_row = 0;
    {
      mailbox m(call, 0);
      m.state = "announcement";
      mailbox_set_state(m, "record");
      message_row = m.current_message;
      step_ms(500);
      if (r.hang_up) {
        mailbox_on_hangup(m);
      } else {
        mailbox_set_state(m, "after_recording");
      }
    }
    EXPECT_EQ(tables::messages.has_row(message_row), r.kept);
    EXPECT_EQ(log_has("Voicemail from \"Ann\" <sip:100@a.example>;tag=1 to 101 too short, discarding it"),
              !r.kept);
    if (r.kept) {
      EXPECT_EQ(s(tables::messages.get(message_row, "type")), "vmail");
      EXPECT_EQ(s(tables::messages.get(message_row, "callid")), "c1@host");
      EXPECT_EQ(s(tables::messages.get(message_row, "duration")), "0");
    }
    if (r.hang_up && !r.kept) {
      EXPECT_TRUE(log_has("may be too short, not sending MWI"));
    }
    tables::cobjs.set(call, "is", "", true);
  }
}

TEST_F(mailbox_recording_test, completed_message_is_copied) {
  int const access = testing_rows::make_account(domain, "102");
  int const group = testing_rows::make_account(domain, "103");
  testing_rows::make_account(domain, "800", "attendants");
  ext(owner, "mailbox_access", "102 800 999");
  ext(owner, "mailbox_group", "103");
  struct row {
    char const* email;
    char const* copy_when;
  };
  row const rows[] = {{"", "send"}, {"owner@a.example", ""}};
  // The owner's cell phone gets the message-waiting call (recorded).
  static std::vector<std::string> mwi_calls;
  mailbox_neighbour_hooks const saved = mailbox_neighbour_hook.installed();
  mailbox_neighbour_hooks recorded = saved;
  recorded.start_mwi_call = [](int account, str const&, str const&, str const& number, int) {
    mwi_calls.push_back(std::to_string(account) + " " + s(number));
    return 1;
  };
  mailbox_neighbour_hook.install(recorded);
  ext(owner, "cell_mwi", "true");
  int const cell = tables::cells.create_row(false);
  tables::cells.set(cell, "user", decimal(owner));
  tables::cells.set(cell, "number", "0170555", true);
  for (row const& r : rows) {
    SCOPED_TRACE(r.email);
    mwi_calls.clear();
    tables::messages.clear();
    testing_config::start_log_capture();
    ext(owner, "email_address", r.email);
    ext(owner, "email_vmail", "plain");
    rendered_pages().clear();
    mailbox m(call, 0);
    mailbox_set_state(m, "record");
    step_ms(4200);
    mailbox_set_state(m, "after_recording");
    int const own = m.current_message;
    EXPECT_EQ(s(tables::messages.get(own, "duration")), "4");
    int const a = tables::messages.find2("user", decimal(access), "type", "vmail");
    int const g = tables::messages.find2("user", decimal(group), "type", "vmail");
    ASSERT_NE(a, 0);
    ASSERT_NE(g, 0);
    EXPECT_EQ(tables::messages.row_count(), 3);
    EXPECT_EQ(s(tables::messages.get(a, "callid")), "c1@host");
    EXPECT_EQ(s(tables::messages.get(g, "callid")), "c1@host#" + s(decimal(group)));
    EXPECT_EQ(tables::messages.get(a, "filename"), tables::messages.get(own, "filename"));
    // The copies' e-mails wait for the written file, as the owner's does.
    EXPECT_EQ(s(tables::messages.get(a, "when")), r.copy_when);
    EXPECT_EQ(s(tables::messages.get(g, "when")), r.copy_when);
    EXPECT_EQ(rendered("email_voicemail.htm"), 0);
    // Each copy's mailbox counts its new message.
    for (int target : {access, group}) {
      EXPECT_EQ(s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, target,
                            str("vm_indicator"))),
                "1/0 (0/0)");
    }
    // The owner's delivery waits for the written file, however often it is
    // asked for (key 9, then the hang-up): nothing rings and nothing is
    // mailed before; the file's completion mails once and rings once.
    mailbox_deliver_message(m, own);
    mailbox_deliver_message(m, own);
    EXPECT_EQ(s(tables::messages.get(own, "when")), "deliver");
    EXPECT_TRUE(mwi_calls.empty());
    EXPECT_EQ(rendered("email_voicemail.htm"), 0);
    handle_file_written(str(), tables::messages.get(own, "filename"));
    EXPECT_EQ(s(tables::messages.get(own, "when")), "");
    std::vector<std::string> const one_call{std::to_string(owner) + " 0170555"};
    EXPECT_EQ(mwi_calls, one_call);
    std::string const owners_mail = "email_voicemail.htm " + s(decimal(owner));
    EXPECT_EQ(std::count(rendered_pages().begin(), rendered_pages().end(), owners_mail), 1);
    // A message whose file is already written is delivered at once.
    mwi_calls.clear();
    rendered_pages().clear();
    mailbox_deliver_message(m, own);
    EXPECT_EQ(rendered_pages(),
              std::vector<std::string>{"email_voicemail.htm " + s(decimal(owner))});
    EXPECT_EQ(mwi_calls, one_call);
    m.cobj = 0;
  }
  mailbox_neighbour_hook.install(saved);
  tables::cells.delete_row(cell);
}

TEST_F(mailbox_recording_test, end_of_prompt) {
  struct row {
    char const* state;
    std::function<void(mailbox&)> set;
    char const* next;
    char const* request;  // a request kind the step sends, with its code
  };
  int heard = 0;
  std::vector<row> const rows = {
      {"full", [](mailbox&) {}, "full", "SetDialogState=487"},
      {"thanks", [](mailbox&) {}, "thanks", "SetDialogState=487"},
      {"announcement", [](mailbox&) {}, "record", "SetRecording"},
      {"announcement3", [](mailbox&) {}, "record", "SetRecording"},
      {"announcement", [this](mailbox&) { ext(owner, "mb_enable", "fax"); }, "announcement",
       "SetDialogState=487"},
      {"record", [this](mailbox&) { ext(owner, "mb_enable", ""); }, "thanks", "SetDialogState=200"},
      {"menu", [](mailbox&) {}, "menu", "SetDialogState=200"},
      {"after_recording", [](mailbox&) {}, "after_recording", "SetDialogState=200"},
      {"wrong_pin", [](mailbox&) {}, "ask_pin", "SetDialogState=200"},
      {"rec1", [](mailbox&) {}, "rec2", "SetRecording"},
      {"name_prerec", [](mailbox&) {}, "name_rec", "SetRecording"},
      {"greet_rec", [](mailbox&) {}, "greet_postrec", "SetDialogState=200"},
      {"read_messages", [](mailbox&) {}, "menu", "SetDialogState=200"},
      {"next_message",
       [&](mailbox& m) {
         heard = message(owner, "vmail", "true");
         m.message_list = decimal(heard) + ":1";
       },
       "menu", "SetDialogState=200"},
      {"fax", [](mailbox&) {}, "fax", "StartT38"},
      {"mm2", [](mailbox&) {}, "menu", "SetDialogState=200"},
      {"starcode", [](mailbox&) {}, "starcode", ""},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.state);
    tables::messages.clear();
    mailbox m(call, 0);
    m.state = r.state;
    m.playlist = str();
    r.set(m);
    mailbox_on_eof(m);
    EXPECT_EQ(s(m.state), r.next);
    std::vector<std::string> const sent = requests();
    std::string found;
    for (auto const& q : sent) {
      std::string const k = kinds({q})[0];
      std::string const code = element(q, "StateCode");
      std::string const label = code == "<none>" ? k : k + "=" + code;
      if (label == r.request) found = label;
    }
    EXPECT_EQ(found, r.request);
    if (std::string(r.state) == "next_message") {
      EXPECT_EQ(s(tables::messages.get(heard, "new")), "false");
    }
    if (std::string(r.state) == "fax") {
      int const fax = tables::messages.find2("user", decimal(owner), "type", "fax");
      ASSERT_NE(fax, 0);
      EXPECT_EQ(element(only(sent, "StartT38"), "RecordFile"),
                "recordings/msg" + s(decimal(fax)) + ".pdf");
      EXPECT_EQ(kinds(sent)[0], "ClearDialogTimeout");
    }
    m.cobj = 0;
  }
  // A playlist still holding files plays on before any state step.
  mailbox m(call, 0);
  m.state = "read_short";
  m.speed = "1";
  m.playlist = "a.wav b.wav";
  mailbox_on_eof(m);
  EXPECT_EQ(s(m.state), "read_short");
  EXPECT_EQ(s(m.playlist), "b.wav");
  m.cobj = 0;
}

TEST_F(mailbox_recording_test, time_outs) {
  struct row {
    char const* state;
    char const* label;
    char const* next;
    bool hung_up;
  };
  row const rows[] = {{"record", "stop", "after_recording", false},
                      {"menu", "stop", "menu", false},
                      {"move_rec2", "comment", "move_confirm", false},
                      {"record", "comment", "record", false},
                      {"menu", "other", "menu", false},
                      {"menu", "inactive", "menu", true}};
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " " + r.label);
    tables::legs.set(leg, "state", "connected", true);
    mailbox m(call, 0);
    m.state = r.state;
    mailbox_on_timeout(m, r.label);
    EXPECT_EQ(s(m.state), r.next);
    std::vector<std::string> const sent = requests();
    bool hung = false;
    for (auto const& q : requests_of(sent, "SetDialogState")) hung = hung || element(q, "StateCode") == "486";
    EXPECT_EQ(hung, r.hung_up);
    if (std::string(r.label) == "stop" && std::string(r.state) == "record") {
      std::string guard;
      for (auto const& q : requests_of(sent, "SetDialogTimeout")) {
        if (element(q, "Expires") == "30000") guard = element(q, "Arg1");
      }
      EXPECT_EQ(guard, "inactive");
    }
    m.cobj = 0;
  }
}

TEST_F(mailbox_recording_test, hang_up_in_each_state) {
  struct row {
    char const* state;
    char const* mwi;
    bool missed_mail;
    bool delivered;
    bool notified;
  };
  // The hang-up tells the lamp only of counts it has not been told: the
  // first count, and the counts the "mwi" "false" row left unstored.
  row const rows[] = {{"announcement", "", true, false, true},
                      {"full", "", true, false, false},
                      {"after_recording", "", false, true, false},
                      {"record", "false", false, true, false},
                      {"menu", "", false, false, true}};
  ext(owner, "email_address", "owner@a.example");
  for (row const& r : rows) {
    SCOPED_TRACE(r.state);
    testing_config::start_log_capture();
    rendered_pages().clear();
    ext(owner, "mwi", r.mwi);
    dom("mb_min_dur", "0");
    int const draft = message(owner, "msg", "true");
    int const left = message(owner, "vmail", "true", false);
    tables::messages.set(left, "type", "com", true);
    mailbox m(call, 0);
    m.state = r.state;
    m.current_message = left;
    mailbox_on_hangup(m);
    EXPECT_EQ(rendered("email_missed.htm") == 1, r.missed_mail);
    EXPECT_EQ(s(tables::messages.get(left, "when")) == "deliver", r.delivered);
    EXPECT_EQ(log_has("No Reg, not sending MWI notification"), r.notified);
    EXPECT_FALSE(tables::messages.has_row(draft));
    m.cobj = 0;
  }
}

TEST_F(mailbox_recording_test, escape_keys_of_the_greeting) {
  mailbox_neighbour_hook.install({.cell_phone_included = with_cell});
  int const cell = tables::cells.create_row(false);
  tables::cells.set(cell, "user", decimal(owner), true);
  struct row {
    char const* name;
    char const* key;
    std::function<void()> set;
    bool used;
    bool fax_off;
  };
  std::vector<row> const rows = {
      {"0 without destination", "0", [] {}, false, false},
      {"0 with destination", "0", [this] { dom("mailbox_escape", "200"); }, true, true},
      {"3 without code", "3", [] {}, false, false},
      {"3 with code", "3", [this] { dom("code_callcell", "*55"); }, true, true},
      {"3 not offered", "3",
       [this] {
         dom("code_callcell", "*55");
         ext(owner, "mb_offer_cell", "false");
       },
       false, false},
      {"9 without mailbox_escape9", "9", [this] { dom("code_callcell", "*55"); }, false, false},
      {"9 without code", "9", [this] { ext(owner, "mailbox_escape9", "true"); }, false, true},
      {"9 with code", "9",
       [this] {
         ext(owner, "mailbox_escape9", "true");
         dom("code_callcell", "*55");
       },
       true, true},
      {"other key", "5", [this] { dom("mailbox_escape", "200"); }, false, false},
  };
  for (row const& r : rows) {
    SCOPED_TRACE(r.name);
    for (char const* c : {"mailbox_escape", "code_callcell"}) dom(c, "");
    for (char const* c : {"mb_offer_cell", "mailbox_escape9"}) ext(owner, c, "");
    r.set();
    // A route taken by an earlier row may have given the call away.
    tables::cobjs.set(call, "type", "mailbox");
    tables::cobjs.set(call, "iu", decimal(owner), true);
    tables::legs.set(leg, "state", "connected", true);
    mailbox m(call, 0);
    m.state = "announcement";
    EXPECT_EQ(mailbox_caller_escape(m, r.key), r.used);
    EXPECT_EQ(m.cobj == 0, r.used);
    std::string const fax = only(requests(), "FaxDetection");
    EXPECT_EQ(fax != "<none>", r.fax_off);
    if (r.fax_off) {
      EXPECT_EQ(element(fax, "Fax"), "false");
    }
    m.cobj = 0;
  }
}

TEST_F(mailbox_recording_test, cell_phone_offer) {
  struct row {
    bool has_cell;
    bool included;
    char const* own;
    char const* domain_value;
    bool offered;
  };
  row const rows[] = {{false, true, "true", "", false}, {true, false, "true", "", false},
                      {true, true, "", "", true},       {true, true, "", "false", false},
                      {true, true, "true", "false", true}, {true, true, "false", "true", false}};
  for (row const& r : rows) {
    tables::cells.clear();
    if (r.has_cell) {
      int const cell = tables::cells.create_row(false);
      tables::cells.set(cell, "user", decimal(owner), true);
    }
    mailbox_neighbour_hook.install({.cell_phone_included = r.included ? with_cell : nullptr});
    ext(owner, "mb_offer_cell", r.own);
    dom("mb_offer_cell", r.domain_value);
    EXPECT_EQ(mailbox_offers_cell_phone(domain, owner, "+4930123"), r.offered)
        << r.has_cell << r.included << r.own << "/" << r.domain_value;
  }
  mailbox_neighbour_hook.reset();
}

TEST_F(mailbox_recording_test, every_key_re_arms_and_fax_tone_switches) {
  struct row {
    char const* state;
    char const* key;
    char const* next;
    int timeouts;
  };
  row const rows[] = {{"menu", "12", "menu", 0},   {"menu", "", "menu", 0},
                      {"menu", "7", "menu", 1},    {"fax", "F", "fax", 1},
                      {"menu", "F", "fax", 1},     {"announcement", "f", "fax", 1}};
  for (row const& r : rows) {
    SCOPED_TRACE(std::string(r.state) + " '" + r.key + "'");
    testing_config::start_log_capture();
    mailbox m(call, 0);
    m.state = r.state;
    mailbox_on_dtmf(m, r.key);
    EXPECT_EQ(s(m.state), r.next);
    std::vector<std::string> const sent = requests();
    int inactive = 0;
    for (auto const& q : requests_of(sent, "SetDialogTimeout")) inactive += element(q, "Arg1") == "inactive";
    EXPECT_EQ(inactive, r.timeouts);
    if (std::string(r.key).size() != 1) {
      EXPECT_TRUE(log_has("Received unknown DTMF"));
    }
    if (std::string(r.next) == "fax" && std::string(r.state) != "fax") {
      EXPECT_TRUE(log_has("Received FAX CNG tone"));
      EXPECT_NE(element(only(sent, "SetDialogState"), "PlayFile").find("bi_ced.wav"), std::string::npos);
    }
    m.cobj = 0;
  }
}

}  // namespace
}  // namespace vantrel::testing_mailbox
