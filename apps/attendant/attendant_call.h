#pragma once
// The attendant call: the application of every call object of type
// "attendant". A value lives for one event: the constructor loads the call
// object's columns, handlers change the members, the destructor writes the
// changed columns back in one row write. A handler that hands the call on
// sets `cobj` to 0 so that nothing is written.
// Thread-safety: control half, ctrl_run_mutex held.

#include <array>

#include "foundation/str.h"

namespace vantrel {

class attendant {
 public:
  attendant(int call_object, int leg_row);
  ~attendant();
  attendant(attendant const&) = delete;
  attendant& operator=(attendant const&) = delete;

  str call_id;
  int cobj = 0;
  int leg = 0;
  int account = 0;
  int domain = 0;
  int attendant_row = 0;
  str state;
  str target_text;
  int target_account = 0;
  str candidates;
  str recorded_name;
  str external_number;
  str key_text;
  str origin;
  int loop_count = 0;
  // `is`, `if`, `i1` .. `i7` as loaded.
  std::array<str, 9> loaded_columns;

  // A column of the auto attendant's `attendants` row (empty for none).
  str setting(char const* column) const;
};

// Empties the call object into an attendant call without account, with the
// leg as its primary leg, and turns its music off.
void make_attendant_call(int call, int leg);

// Write-backs that changed the call object's row since start-up (the
// count benchmarks and tests read).
long attendant_row_writes();

// The first word of a text: fields split at blanks, ending at CR or LF.
str attendant_word(str const& text, int n);

}  // namespace vantrel
