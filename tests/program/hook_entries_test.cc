// The program's hook tables: after install_program_hooks, as the program's
// main leaves them, every hook entry of the tree has an installed function or
// a default, unless the comment where it is declared says "Empty in the
// program". An entry with neither makes every call through it do nothing at
// run time, which no test of the caller's own layer can see.
#include <cstdio>
#include <set>
#include <string>

#include "server/program_hooks.h"
#include "tests/program/hook_table.h"

namespace vantrel {
namespace {

std::string name_of(hook_entry_row const& row) {
  return std::string(row.group) + "::" + row.entry;
}

std::string where(hook_entry_row const& row) {
  return name_of(row) + " (" + row.header + ":" + std::to_string(row.line) + ")\n";
}

class program_hook_tables : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { install_program_hooks(); }
};

TEST_F(program_hook_tables, every_entry_is_installed_or_has_a_default) {
  std::vector<hook_entry_row> const& rows = program_hook_entries();
  int installed = 0, by_default = 0, meant_empty = 0;
  std::string missing, no_set;
  for (hook_entry_row const& row : rows) {
    if (!row.state) {
      no_set += where(row);
      continue;
    }
    hook_state state = row.state();
    if (state == hook_state::installed) ++installed;
    if (state == hook_state::by_default) ++by_default;
    if (state != hook_state::empty) continue;
    if (row.meant_empty)
      ++meant_empty;
    else
      missing += where(row);
  }
  if (!no_set.empty())
    ADD_FAILURE() << "hook groups of which the table found the struct or the hook_set alone:\n"
                  << no_set;
  if (!missing.empty())
    ADD_FAILURE() << "hook entries with neither an install in the program nor a default "
                     "(install them, give them a default, or say \"Empty in the program\" "
                     "and why in the comment above the entry):\n"
                  << missing;
  std::printf("%zu hook entries: %d installed, %d by default, %d empty in the program\n",
              rows.size(), installed, by_default, meant_empty);
}

// A mark that no longer holds is stale: the entry got a function since, and
// the mark would hide its loss later.
TEST_F(program_hook_tables, entries_said_to_be_empty_are_empty) {
  std::string stale;
  for (hook_entry_row const& row : program_hook_entries()) {
    if (row.meant_empty && row.state && row.state() != hook_state::empty) stale += where(row);
  }
  if (!stale.empty())
    ADD_FAILURE() << "entries marked \"Empty in the program\" that have a function:\n" << stale;
}

// The reading of the headers finds the groups of every layer, the ones
// declared in a folder's own header as well as server/hooks.h.
TEST_F(program_hook_tables, the_table_reads_every_layer) {
  std::set<std::string> groups;
  for (hook_entry_row const& row : program_hook_entries()) groups.insert(row.group);
  for (char const* group : {"web_hooks", "accounts_hooks", "admin_voicemail_hooks",
                            "legs_session_hooks", "reset_hooks", "address_list_hooks",
                            "wildcard_hooks", "codec_list_hooks"})
    EXPECT_TRUE(groups.count(group)) << group;
  EXPECT_GT(groups.size(), 100u);
}

}  // namespace
}  // namespace vantrel
