#pragma once
// The table of every hook entry of the program, written at build time by
// hook_table.py from the headers of the tree (hook_table.cc in the build
// folder). Read by the test of the hook tables.

#include <vector>

namespace vantrel {

enum class hook_state { empty, by_default, installed };

struct hook_entry_row {
  char const* group;
  char const* entry;
  char const* header;  // relative to the top of the tree
  int line;
  // The comment above the entry says "Empty in the program": neither an
  // install nor a default is meant to fill it.
  bool meant_empty;
  // How the entry's set holds it now; null for a group no header makes a
  // set of, and in the one row (empty entry) of a set whose struct the
  // reading did not find.
  hook_state (*state)();
};

// Every entry, group by group in the order of the headers.
std::vector<hook_entry_row> const& program_hook_entries();

}  // namespace vantrel
