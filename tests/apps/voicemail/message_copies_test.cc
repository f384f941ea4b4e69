// Copies of a message to other mailboxes (extensions, queues, hunt
// groups), removal and read marks of a message with the copies that share
// its Call-ID, and messages without a Call-ID.

#include "apps/voicemail/message_copies.h"

#include "apps/voicemail/messages.h"
#include "tests/apps/voicemail/mailbox_fixture.h"

namespace vantrel::testing_mailbox {
namespace {

class message_copies_test : public mailbox_test {
 protected:
  int typed_row(int account) { return tables::users.get(account, "id").to_int(); }
  std::string indicator(int account) {
    return s(call_hook(accounts_hook, &accounts_hooks::get_extension_value, account,
                       str("vm_indicator")));
  }
  // The rows of the account, any type.
  std::set<int> rows_of(int account) {
    return tables::messages.search(str("user"), decimal(account), 1000, 0, false);
  }
};

TEST_F(message_copies_test, copies_to_the_stages_of_a_hunt_group) {
  int const a = testing_rows::make_account(domain, "201");
  int const b = testing_rows::make_account(domain, "202");
  int const hunt = testing_rows::make_account(domain, "300", "hunts");
  tables::hunts.set(typed_row(hunt), "st1_ext", "");
  tables::hunts.set(typed_row(hunt), "st2_ext", "201 202");
  tables::hunts.set(typed_row(hunt), "st3_ext", "202 999 300", true);  // 202 twice; no such; no extension
  int const source = message(owner, "vmail", "false");
  table& m = tables::messages;
  m.set(source, "urgent", "urgent");
  m.set(source, "duration", "12", true);
  ASSERT_TRUE(save_file("RIFF-data", m.get(source, "filename")));
  ASSERT_TRUE(copy_message_to_account(hunt, owner, source, "300"));
  for (int account : {a, b}) {
    SCOPED_TRACE(account);
    std::set<int> const rows = rows_of(account);
    ASSERT_EQ(rows.size(), 1u);
    int const copy = *rows.begin();
    EXPECT_EQ(s(m.get(copy, "type")), "vmail");
    EXPECT_EQ(s(m.get(copy, "new")), "true");
    EXPECT_EQ(s(m.get(copy, "urgent")), "urgent");
    EXPECT_EQ(s(m.get(copy, "from")), s(m.get(source, "from")));
    EXPECT_EQ(s(m.get(copy, "start")), s(m.get(source, "start")));
    for (char const* empty : {"callid", "duration", "to", "comment", "avail", "when"}) {
      EXPECT_EQ(s(m.get(copy, empty)), "") << empty;
    }
    EXPECT_EQ(s(m.get(copy, "filename")), "recordings/msg" + std::to_string(copy) + ".wav");
    EXPECT_EQ(s(load_file(m.get(copy, "filename"))), "RIFF-data");
    EXPECT_EQ(indicator(account), "1/0 (1/0)");
  }
}

TEST_F(message_copies_test, destinations_without_targets) {
  int const source = message(owner, "vmail", "false");
  int const queue = testing_rows::make_account(domain, "400", "acds");
  int const empty_hunt = testing_rows::make_account(domain, "301", "hunts");
  int const attendant = testing_rows::make_account(domain, "500", "attendants");
  for (int destination : {queue, empty_hunt, attendant}) {
    EXPECT_FALSE(copy_message_to_account(destination, owner, source, "x")) << destination;
  }
  EXPECT_EQ(tables::messages.size(), 1);
  // A queue's agents each get one copy; words that are no extension are
  // skipped and still count as success.
  tables::acds.set(typed_row(queue), "agents", "100 100 301", true);
  EXPECT_TRUE(copy_message_to_account(queue, owner, source, "400"));
  EXPECT_EQ(count_rows(caller, "vmail"), 1);
  EXPECT_EQ(tables::messages.size(), 2);
}

TEST_F(message_copies_test, removal_and_marks_by_call_id) {
  int const third = testing_rows::make_account(domain, "102");
  table& m = tables::messages;
  int const msg = message(owner, "vmail", "true");
  int const access = copy_message_record(caller, msg, true);
  int const group = copy_message_record(third, msg, false);
  int const mail = copy_message_record(owner, msg, true);
  m.set(mail, "type", "email", true);
  int const unrelated = message(caller, "vmail", "true");

  mark_messages_read(m.get(msg, "callid"), msg);
  for (int r : {msg, access}) EXPECT_EQ(s(m.get(r, "new")), "false") << r;
  EXPECT_EQ(s(m.get(group, "new")), "true");
  EXPECT_EQ(s(m.get(unrelated, "new")), "true");
  EXPECT_EQ(indicator(owner), "0/1 (0/0)");
  EXPECT_EQ(indicator(caller), "1/1 (0/0)");

  requests();
  remove_messages_by_callid(m.get(msg, "callid"), msg);
  for (int r : {msg, access, mail}) EXPECT_FALSE(m.has_row(r)) << r;
  EXPECT_TRUE(m.has_row(group));
  EXPECT_TRUE(m.has_row(unrelated));
  EXPECT_EQ(indicator(owner), "0/0 (0/0)");
  EXPECT_EQ(indicator(caller), "1/0 (0/0)");
  // The group copy still names the file: it stays.
  EXPECT_TRUE(requests_of(requests(), "DeleteFile").empty());

  // A Call-ID that no row carries changes nothing.
  remove_messages_by_callid("nobody", 0);
  mark_messages_read("nobody", 0);
  EXPECT_EQ(m.size(), 2);
}

TEST_F(message_copies_test, empty_call_id_acts_on_the_one_row) {
  table& m = tables::messages;
  int const a = message(owner, "vmail", "true");
  int const b = message(caller, "vmail", "true");
  int const with_id = message(caller, "vmail", "true");
  for (int r : {a, b}) m.set(r, "callid", "", true);
  // No row named: nothing at all.
  mark_messages_read("", 0);
  remove_messages_by_callid("", 0);
  EXPECT_EQ(m.size(), 3);
  // A row that has a Call-ID is not reached through an empty one.
  mark_messages_read("", with_id);
  EXPECT_EQ(s(m.get(with_id, "new")), "true");
  mark_messages_read("", a);
  EXPECT_EQ(s(m.get(a, "new")), "false");
  EXPECT_EQ(s(m.get(b, "new")), "true");
  remove_messages_by_callid("", a);
  EXPECT_FALSE(m.has_row(a));
  EXPECT_TRUE(m.has_row(b));
  EXPECT_TRUE(m.has_row(with_id));
}

}  // namespace
}  // namespace vantrel::testing_mailbox
