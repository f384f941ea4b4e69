// The form-command handler: which command of a form runs for which
// session, the rights against the session types and the *_dom_admin
// settings, the page that answers, and the row batch around a command.
#include "web/forms/form_commands.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <utility>

#include "config/schema.h"
#include "config/settings.h"
#include "config/table.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_web::s;

// Every entry replaced by a recorder that notes its own field.
std::vector<std::string> ran;

template <int index>
void record_command(form_call&) {
  ran.emplace_back(form_commands[index].field);
}

class recorded_commands {
 public:
  recorded_commands() { install(std::make_integer_sequence<int, form_command_count>()); }
  ~recorded_commands() {
    for (int i = 0; i < form_command_count; i++) form_commands[i].run = saved_[i];
  }

 private:
  template <int... index>
  void install(std::integer_sequence<int, index...>) {
    ((saved_[index] = form_commands[index].run, form_commands[index].run = record_command<index>),
     ...);
  }
  form_command_function saved_[form_command_count];
};

class handler_env : public testing_forms::forms_env {
 public:
  handler_env() { ran.clear(); }

  // post_file for a session of the type (none: no session) with the
  // fields; the commands that ran, then the pages served, joined.
  std::string post(int type, std::map<str, str> const& fields, str const& path = str("p.htm"),
                   std::map<str, str> const& variables = {}) {
    str const id =
        type < 0 ? str("nosuchsession0000000")
                 : testing_forms::add_session(static_cast<session::session_t>(type), variables);
    testing_forms::form_request r(id, fields);
    ran.clear();
    testing_forms::served_pages.clear();
    post_file(r.request, path);
    std::string out;
    for (auto const& name : ran) out += name + " ";
    out += "->";
    for (auto const& page : testing_forms::served_pages) out += " " + page;
    return out;
  }

  recorded_commands commands;
};

TEST(web_forms_commands, table_is_complete_and_unique) {
  std::set<std::string> fields;
  for (form_command const& c : form_commands) EXPECT_TRUE(fields.insert(c.field).second) << c.field;
  EXPECT_EQ(fields.size(), 108u);
  EXPECT_STREQ(form_commands[0].field, "save");
  EXPECT_STREQ(form_commands[107].field, "addloc");
}

// The edge cases of dispatch, with the commands replaced by recorders.
TEST(web_forms_commands, dispatch_cases) {
  handler_env env;
  constexpr int none = -1;
  struct {
    char const* what;
    int type;
    std::map<str, str> fields;
    char const* expected;
  } const cases[] = {
      {"save is tested before restart", session::administrator,
       {{"save", "1"}, {"restart", "1"}}, "save -> p.htm"},
      {"a domain session skips save and runs editdomain", session::domain,
       {{"save", "1"}, {"editdomain", "1"}}, "editdomain -> p.htm"},
      {"an image button counts", session::administrator, {{"restart.x", "12"}, {"restart.y", "7"}},
       "restart -> p.htm"},
      {"an empty button does not", session::administrator, {{"restart", ""}}, "-> p.htm"},
      {"a value command by its value", session::administrator, {{"editmoh", "5"}},
       "editmoh -> p.htm"},
      {"a value command ignores the image form", session::administrator, {{"editmoh.x", "3"}},
       "-> p.htm"},
      {"no command field", session::administrator, {{"cdr_list_size", "40"}}, "-> p.htm"},
      {"no session", none, {{"save", "1"}}, "-> p.htm"},
      {"a user session may not save", session::user, {{"save", "1"}}, "-> p.htm"},
      {"a log-in session runs a command of any session", session::login, {{"addbutton", "1"}},
       "addbutton -> p.htm"},
  };
  for (auto const& c : cases) EXPECT_EQ(env.post(c.type, c.fields), c.expected) << c.what;
}

// Two adjacent commands in one form: the earlier runs when its right
// holds, else the later; for a user session with every *_dom_admin
// "false" only the "any" rows are taken.
TEST(web_forms_commands, adjacent_pairs) {
  handler_env env;
  for (int setting : {setting::dp_dom_admin, setting::trunk_dom_admin, setting::ac_dom_admin}) {
    ctrl_write_setting(setting, str("false"));
  }
  default_config_file_name = str("default.tar");
  for (int i = 0; i + 1 < form_command_count; i++) {
    std::string const a = form_commands[i].field;
    std::string const b = form_commands[i + 1].field;
    std::map<str, str> const fields = {{str(a.c_str()), str("1")}, {str(b.c_str()), str("1")}};
    EXPECT_EQ(env.post(session::administrator, fields), a + " -> p.htm");
    bool const a_any = form_commands[i].right == form_right::any;
    bool const b_any = form_commands[i + 1].right == form_right::any;
    std::string const expected = a_any ? a + " -> p.htm" : b_any ? b + " -> p.htm" : "-> p.htm";
    EXPECT_EQ(env.post(session::user, fields), expected) << a << " + " << b;
  }
  // Some pairs spelled out, with the rows' rights written down here.
  struct {
    int type;
    char const* a;
    char const* b;
    char const* expected;
  } const spelled[] = {
      {session::domain, "getconfig", "adddialplan", "-> p.htm"},  // dp_dom_admin "false"
      {session::admin, "getconfig", "adddialplan", "getconfig -> p.htm"},
      {session::domain, "addtrunk", "setrates", "-> p.htm"},
      {session::domain, "setrates", "addbutton", "addbutton -> p.htm"},
      {session::domain, "deletecert", "editaccount", "editaccount -> p.htm"},
      {session::user, "addacc", "editdomain", "addacc -> p.htm"},  // own check in the command
      {session::domain, "delete_call", "delete_selected", "delete_call -> p.htm"},
      {session::domain, "deleteloc", "acc_action", "-> p.htm"},
      {session::domain, "acc_action", "addob", "addob -> p.htm"},
  };
  for (auto const& c : spelled) {
    EXPECT_EQ(env.post(c.type, {{str(c.a), str("1")}, {str(c.b), str("1")}}), c.expected)
        << c.a << " + " << c.b;
  }
}

TEST(web_forms_commands, rights_by_session_type_and_settings) {
  handler_env env;
  struct {
    form_right right;
    char const* dom_admin;  // the value of all three *_dom_admin settings
    char const* types;      // which of the types 0..4 hold the right
  } const cases[] = {
      {form_right::administrator, "true", "11000"},  {form_right::administrator, "false", "11000"},
      {form_right::dial_plans, "true", "11111"},     {form_right::dial_plans, "false", "11000"},
      {form_right::trunks, "true", "11111"},         {form_right::trunks, "false", "11000"},
      {form_right::accounts, "true", "11111"},       {form_right::accounts, "false", "11000"},
      {form_right::accounts, "False", "11111"},      {form_right::any, "false", "11111"},
  };
  for (auto const& c : cases) {
    for (int setting : {setting::dp_dom_admin, setting::trunk_dom_admin, setting::ac_dom_admin}) {
      ctrl_write_setting(setting, str(c.dom_admin));
    }
    for (int type = 0; type <= 4; type++) {
      testing_forms::form_request r(testing_forms::add_session(static_cast<session::session_t>(type)),
                                    {});
      EXPECT_EQ(form_right_holds(r.request, c.right), c.types[type] == '1')
          << static_cast<int>(c.right) << " " << c.dom_admin << " type " << type;
    }
    testing_forms::form_request nobody(str("nosuchsession0000000"), {});
    EXPECT_FALSE(form_right_holds(nobody.request, c.right));
  }
  // Each setting steers its own right only.
  ctrl_write_setting(setting::dp_dom_admin, str("false"));
  ctrl_write_setting(setting::trunk_dom_admin, str("true"));
  ctrl_write_setting(setting::ac_dom_admin, str("true"));
  EXPECT_EQ(env.post(session::domain, {{"adddialplan", "1"}, {"addtrunk", "1"}}), "addtrunk -> p.htm");
  // restore also needs a default configuration.
  default_config_file_name = str();
  EXPECT_EQ(env.post(session::administrator, {{"restore", "1"}, {"upload", "1"}}), "upload -> p.htm");
  default_config_file_name = str("default.tar");
  EXPECT_EQ(env.post(session::administrator, {{"restore", "1"}, {"upload", "1"}}), "restore -> p.htm");
}

// The answer: the command's own page, the addressed one, "reg_link" for an
// empty name, nothing after a command that answered itself.
TEST(web_forms_commands, answer_page) {
  handler_env env;
  default_config_file_name = str("default.tar");
  {
    form_command_swap restored("restore", [](form_call& call) { call.page = str("login.htm"); });
    EXPECT_EQ(env.post(session::administrator, {{"restore", "1"}}, str("admin.htm")), "-> login.htm");
  }
  EXPECT_EQ(env.post(session::domain, {}, str(), {{"reg_link", "dom_index.htm"}}), "-> dom_index.htm");
  EXPECT_EQ(env.post(session::domain, {{"editdomain", "1"}}, str(), {{"reg_link", "dom_index.htm"}}),
            "editdomain -> dom_index.htm");
  {
    form_command_swap calendar("sched_conf", [](form_call& call) { call.answered = true; });
    EXPECT_EQ(env.post(session::user, {{"sched_conf", "4"}}), "->");
  }
  EXPECT_EQ(env.post(session::user, {{"sched_conf", "4"}}), "sched_conf -> p.htm");
  // The page variables as they were before the command.
  static std::string seen;
  form_command_swap reader("addbutton", [](form_call& call) {
    seen = s(call.domain) + "/" + s(call.account);
    call.s.variables[str("domain")] = str("99");
  });
  env.post(session::user, {{"addbutton", "1"}}, str("p.htm"), {{"domain", "3"}, {"id", "17"}});
  EXPECT_EQ(seen, "3/17");
}

// A command whose change could not be written (a full disk) is answered
// with the reason instead of the page that would show it as made.
TEST(web_forms_commands, change_not_written_is_answered_with_the_reason) {
  handler_env env;
  {
    form_command_swap full("addbutton", [](form_call&) { count_config_write_failure(); });
    EXPECT_EQ(env.post(session::administrator, {{"addbutton", "1"}}), "->");
  }
  EXPECT_TRUE(testing_config::logged("Form addbutton: the change could not be written to disk"));
  // A change that was written is answered with the page as before.
  EXPECT_EQ(env.post(session::administrator, {{"addbutton", "1"}}), "addbutton -> p.htm");
}

// A command's rows reach the disk only when it has ended, all together,
// and before the page is served; a restore writes on its own.
TEST(web_forms_commands, command_runs_in_one_row_batch) {
  handler_env env;
  static std::vector<std::string> seen;
  static int made[2];
  auto const write_two = [](form_call&) {
    for (int& id : made) {
      id = tables::admins.create_row(false);
      tables::admins.set(id, str("name"), str("n"));
      tables::admins.write_row(id, false);
    }
    struct stat st;
    seen.push_back(stat(("admins/" + std::to_string(made[0]) + ".xml").c_str(), &st) == 0 ? "on disk"
                                                                                        : "held");
  };
  web_templates_hook.install({.serve_web_file = [](http_request&, str const&, str const&, int, int) {
    struct stat st;
    for (int id : made) {
      seen.push_back(stat(("admins/" + std::to_string(id) + ".xml").c_str(), &st) == 0 ? "on disk"
                                                                                    : "missing");
    }
  }});
  default_config_file_name = str("default.tar");
  {
    form_command_swap batched("addbutton", write_two);
    env.post(session::administrator, {{"addbutton", "1"}});
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"held", "on disk", "on disk"}));
  seen.clear();
  {
    form_command_swap unbatched("restore", write_two);
    env.post(session::administrator, {{"restore", "1"}});
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"on disk", "on disk", "on disk"}));
}

}  // namespace
}  // namespace vantrel
