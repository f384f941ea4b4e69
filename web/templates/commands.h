#pragma once
// The template command resolver: runs the command of one "{ssi ...}" tag.
// The page conditionals count first, whatever the state; with a session the
// variable conditionals next; then nothing runs while output is hidden, and
// without a session nothing runs at all ("Need a session"). Every other
// name is looked up once in the command index (name -> its first entry)
// and runs its entry; a name that is not there, or whose entry refuses the
// session, logs "Unknown SSI command <name>".
// Threads: main thread, ctrl_run_mutex held (inside expand_template).

#include <span>
#include <unordered_map>

#include "foundation/str.h"
#include "server/web_connection.h"
#include "web/server/sessions.h"

namespace vantrel {

// What a command gives back to the processor.
enum class ssi_result {
  done,            // 0: nothing more to do
  drop_attribute,  // 1: the processor cuts the attribute the tag stands in
  not_taken,       // the command refuses this session: ends as unknown
};

// One command tag being run. `command` is the trimmed tag text; its words
// are blank-separated (runs of blanks count as one), word 0 the name.
struct ssi_call {
  http_request& request;
  session& s;  // the request's session (get_session)
  str const& command;
  str const& file;  // the template that holds the tag
  str arg(int n) const { return command.word(n, ' '); }
  // Appends a piece to the output (an empty text adds nothing).
  void append(str const& text) const;
  // A page variable as text; a missing one reads empty and is not created.
  str variable(char const* name) const;
  str variable(str const& name) const;
};

// How the resolver treats an entry before it looks at the session.
enum class ssi_kind {
  page_conditional,      // counts always (start_enabled, lang_on, ...)
  variable_conditional,  // counts with a session (if, fi, ifn, fin)
  command,               // runs with a session while output is on
};

struct ssi_entry {
  char const* name;
  ssi_kind kind;
  ssi_result (*run)(ssi_call& call);
};

// The command index in the order of the resolver's chain (175 names).
std::span<ssi_entry const> ssi_index();
constexpr int ssi_index_size = 175;

// Name -> position of its first entry in an index.
using ssi_lookup = std::unordered_map<std::string_view, int>;
ssi_lookup make_ssi_lookup(std::span<ssi_entry const> index);
// The position of the name in ssi_index() (built once), -1 for none.
int find_ssi_command(str const& name);

// Runs the command; 1 when the processor should drop the attribute the tag
// stands in, else 0.
int handle_ssi(http_request& request, str const& command, str const& file);

}  // namespace vantrel
