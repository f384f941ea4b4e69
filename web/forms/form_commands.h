#pragma once
// The form-command handler: every form a page posts (and every GET with
// fields) ends in post_file, which finds the one command the form carries,
// checks the session's right to it, runs it inside one row batch, and
// answers with the addressed page expanded afresh.
// Main thread, with ctrl_run_mutex held; no state between requests.

#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"

namespace vantrel {

// What a command gets: the request (its fields are `request.parameters`),
// its session, and the session's page variables "domain" and "id" as they
// were before the command ran. A command that answered the request itself
// sets `answered`; one that wants another page than the addressed one
// sets `page`.
struct form_call {
  http_request& request;
  session& s;
  str domain;
  str account;
  bool answered = false;
  str page;
};

using form_command_function = void (*)(form_call& call);

// How a command's field is found: a button (the name, or the name
// followed by ".x" of an image button, with a non-empty value) or a value
// (the name alone with a non-empty value).
enum class form_test { button, value };

// The right checked before a command is taken; when it fails, the search
// goes on with the next command of the table.
enum class form_right {
  administrator,  // session type administrator or admin
  dial_plans,     // dp_dom_admin not "false", or administrator
  trunks,         // trunk_dom_admin not "false", or administrator
  accounts,       // ac_dom_admin not "false", or administrator
  any,            // any session
  restore,        // administrator, and a default configuration is named
};

struct form_command {
  char const* field;
  form_test test;
  form_right right;
  // Runs inside one row batch (false: the restores, which replace the
  // tables' folders themselves).
  bool batched;
  form_command_function run;
};

constexpr int form_command_count = 108;
// The commands in the order they are tested. Not const: tests put
// recorders in place of entries (form_command_swap below).
extern form_command form_commands[form_command_count];

// Whether the request's session holds the right.
bool form_right_holds(http_request const& request, form_right right);
// The index of the command that the fields select for the request's
// session, -1 for none.
int select_form_command(http_request const& request);

// The handler: at most one command, then one answer (the page named by
// `path`, "reg_link" when that is empty; none when the command answered).
// The page variable "result" holds what the command reported for the page
// that answers (pages show it as their result line) and is empty before
// the command runs and after the page is served.
void post_file(http_request& request, str const& path);

// The line the answering page shows: what the command did or why it did
// nothing. A later report of the same command joins it after a blank.
void form_report(form_call& call, str const& text);
// The account a form names: its field "id" when it has one (a page of one
// account names it, so that a second page opened meanwhile cannot take the
// save), else the session's "id". A user session names only its own
// account: another id gives 0. 0 when there is none.
int form_account(form_call const& call);

// Puts a function in place of a command's entry for the object's lifetime
// (tests).
class form_command_swap {
 public:
  form_command_swap(char const* field, form_command_function run);
  ~form_command_swap();
  form_command_swap(form_command_swap const&) = delete;
  form_command_swap& operator=(form_command_swap const&) = delete;

 private:
  int index_ = -1;
  form_command_function saved_ = nullptr;
};

}  // namespace vantrel
