// The mailbox call object: loading, the write-back of changed columns only
// (counted row writes), a released object, and the message in hand.

#include "apps/voicemail/mailbox_prompts.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

TEST_F(mailbox_test, write_back_writes_changed_columns_once) {
  long const before = mailbox_row_writes();
  {
    mailbox m(call, 0);
    EXPECT_EQ(m.leg, leg);
    EXPECT_EQ(s(m.dialog_id), "d1");
    EXPECT_EQ(m.account, owner);
  }
  // The decimal "0" differs from the empty text: i4 and i6 get it, nothing else.
  EXPECT_EQ(mailbox_row_writes(), before + 1);
  EXPECT_EQ(column("i4"), "0");
  EXPECT_EQ(column("i6"), "0");
  for (char const* c : {"is", "if", "i1", "i2", "i3", "i5"}) EXPECT_EQ(column(c), "") << c;
  {
    mailbox m(call, 0);  // nothing changes: no write
  }
  EXPECT_EQ(mailbox_row_writes(), before + 1);
  {
    mailbox m(call, 0);
    m.state = "menu";
    m.digits = "12";
    m.pin_failures = 2;
  }
  EXPECT_EQ(mailbox_row_writes(), before + 2);
  EXPECT_EQ(column("is"), "menu");
  EXPECT_EQ(column("i2"), "12");
  EXPECT_EQ(column("i6"), "2");
  // Loaded back as written.
  mailbox again(call, 0);
  EXPECT_EQ(s(again.state), "menu");
  EXPECT_EQ(again.pin_failures, 2);
}

TEST_F(mailbox_test, released_or_missing_call_object_writes_nothing) {
  long const before = mailbox_row_writes();
  {
    mailbox m(call, 0);
    m.state = "thanks";
    m.cobj = 0;
  }
  {
    mailbox gone(9999, 0);
    EXPECT_EQ(s(gone.dialog_id), "");
    EXPECT_EQ(gone.account, 0);
    gone.state = "menu";
  }
  EXPECT_EQ(mailbox_row_writes(), before);
  EXPECT_EQ(column("is"), "");
}

TEST_F(mailbox_test, first_list_entry_is_the_message_in_hand) {
  int const row = message(owner, "vmail", "true");
  tables::cobjs.set(call, "i1", (std::to_string(row) + ":3 77:4").c_str(), true);
  mailbox m(call, 0);
  EXPECT_EQ(first_message_row(m.message_list), row);
  EXPECT_EQ(first_message_row(str("57:3")), 57);
  EXPECT_EQ(first_message_row(str("")), 0);
  mailbox_next_message(m, false);
  EXPECT_EQ(m.current_message, row);
  EXPECT_EQ(s(m.state), "read_short");
}

}  // namespace
}  // namespace vantrel::testing_mailbox
