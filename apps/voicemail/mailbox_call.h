#pragma once
// The mailbox call: the application of every call object of type "mailbox"
// (a caller who leaves a message, or the owner at his mailbox). A value
// lives for one event: the constructor loads the call object's columns, the
// operations change the members, the destructor writes the changed columns
// back in one row write. An operation that hands the call on sets `cobj` to
// 0 so that nothing is written.
// Thread-safety: control half, ctrl_run_mutex held.

#include <array>

#include "foundation/str.h"

namespace vantrel {

class mailbox {
 public:
  // `leg_row` 0 takes the call object's primary leg.
  mailbox(int call_object, int leg_row);
  ~mailbox();
  mailbox(mailbox const&) = delete;
  mailbox& operator=(mailbox const&) = delete;

  str dialog_id;  // the engine's dialog id of the leg
  int cobj = 0;
  int leg = 0;
  int account = 0;  // the mailbox owner
  int list_loaded = 0;
  str state;            // is
  str message_list;     // i1: "<row>:<position>" entries
  str digits;           // i2
  str counts;           // i3: new, saved, urgent new, urgent saved
  int current_message;  // i4
  str speed;            // i5
  int pin_failures;     // i6
  str playlist;         // if
  // `is`, `if`, `i1` .. `i6` as loaded.
  std::array<str, 8> loaded_columns;

  // The owner's domain (0: none).
  int domain() const;
  // A column of the owner's `extensions` row; of the owner's `domains` row.
  str extension_setting(char const* column) const;
  str domain_setting(char const* column) const;
};

// Write-backs of mailbox calls since start-up (tests and benchmarks).
long mailbox_row_writes();

// The row id of the first entry of a message list ("57:3 60:4" gives 57);
// 0 for an empty list.
int first_message_row(str const& list);

}  // namespace vantrel
