// The address-book lists over one set of entries: which entries a list
// takes and in which order, the cells of each list, the JSON list as a
// script reads it, the form variables of one entry (never another
// tenant's), and the contacts the Exchange client stores.
#include "admin/pages/address_books.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/admin/admin_test_util.h"
#include "tests/config/config_test_util.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"

namespace vantrel {
namespace {

using testing_config::s;
using testing_rows::decimal;

struct entry_values {
  char const* number;
  char const* display_number;
  char const* first;
  char const* name;
  char const* mobile = "";
  char const* display_mobile = "";
  char const* type = "";
  char const* cmc = "";
  char const* speed = "";
};

class address_books : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    install_admin_hooks();
    // Call links relative to the page.
    ctrl_write_registry(setting::c2d_root, "-", false);
    d = testing_rows::make_domain("pbx.example");
    other = testing_rows::make_domain("other.example");
    ann = testing_rows::make_account(d, "100");
    bob = testing_rows::make_account(d, "200");
    shared_300 = add(d, 0, {"0300", "300", "Carl", "Cole"});
    shared_100 = add(d, 0, {"0100", "100", "Joanne", "Doe", "0170", "", "black", "77", "*1"});
    shared_200 = add(d, 0, {"200", "", "Dora", "Dunn", "0171", "171", "white"});
    old_400 = add(d, 0, {"400", "", "Old", "Entry"});
    new_400 = add(d, 0, {"0400", "400", "New", "Entry"});
    ann_own = add(d, ann, {"500", "", "Ann's", "Friend", "0172"});
    bob_own = add(d, bob, {"600", "", "Bob's", "Friend"});
    foreign = add(other, 0, {"700", "", "Other", "Tenant"});
  }

  int add(int domain, int account, entry_values const& v) {
    table& t = tables::adrbook;
    int const row = t.create_row(false);
    t.set(row, "domain", decimal(domain));
    t.set(row, "user", account ? decimal(account) : str());
    t.set(row, "number", v.number);
    t.set(row, "display_number", v.display_number);
    t.set(row, "first", v.first);
    t.set(row, "name", v.name);
    t.set(row, "mobile", v.mobile);
    t.set(row, "display_mopbile", v.display_mobile);
    t.set(row, "type", v.type);
    t.set(row, "cmc", v.cmc);
    t.set(row, "speed", v.speed, true);
    return row;
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  int d = 0, other = 0, ann = 0, bob = 0;
  int shared_300 = 0, shared_100 = 0, shared_200 = 0, old_400 = 0, new_400 = 0, ann_own = 0,
      bob_own = 0, foreign = 0;
};

// The ids of a JSON list in their order.
std::vector<int> ids_of(str const& json_list) {
  std::vector<int> out;
  std::string const text = s(json_list);
  for (size_t at = 0; (at = text.find("\"id\":", at)) != std::string::npos;) {
    at += 5;
    out.push_back(std::atoi(text.c_str() + at));
  }
  return out;
}

TEST_F(address_books, lists_take_the_smallest_shown_numbers_that_match) {
  struct row {
    char const* what;
    bool domain_scope;
    int account;
    char const* filter;
    int limit;
    std::vector<int> expected;
  } const rows[] = {
      {"limit 2 of 300, 100, 200", true, 0, "", 2, {shared_100, shared_200}},
      {"no limit is 10; one of two 400s; empty display_number keys under number",
       true,
       0,
       "",
       0,
       {shared_100, shared_200, shared_300, new_400}},
      {"a negative limit is 10 too",
       true,
       ann,
       "",
       -3,
       {shared_100, shared_200, shared_300, new_400}},
      {"ANN finds Joanne", true, 0, "ANN", 10, {shared_100}},
      {"shown mobile", true, 0, "171", 10, {shared_200}},
      {"stored number", true, 0, "0300", 10, {shared_300}},
      {"client matter code and speed-dial code", true, 0, "*1", 10, {shared_100}},
      {"last name", true, 0, "dunn", 10, {shared_200}},
      {"no match", true, 0, "zzz", 10, {}},
      {"a personal book holds only the account's", false, ann, "", 10, {ann_own}},
      {"the shared book holds no personal entry", true, bob, "friend", 10, {}},
      {"nothing of another domain", true, 0, "tenant", 10, {}},
  };
  for (auto const& r : rows) {
    EXPECT_EQ(ids_of(adrbook_json(d, r.account, str(r.filter), r.limit, r.domain_scope)),
              r.expected)
        << r.what;
  }
}

TEST_F(address_books, the_three_lists_differ_in_checkbox_and_call_links) {
  str const joanne("joanne");
  std::string const highlight =
      "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
      "onMouseOut=\"this.className='normal'\">";
  std::string const id = std::to_string(shared_100);
  std::string const checkbox =
      "<td><input type=\"checkbox\" name=address_" + id + " id=" + id + "></td>";
  std::string const number = "<a href=\"usr_adrbook.htm?adrbook=" + id + "\">100</a> (B)";
  std::string const call =
      " <a href=\"remote_call.htm?user=100%40pbx.example&#38;dest=0100\"><img "
      "src=\"img/call.png\"></a>";
  std::string const call_mobile =
      " <a href=\"remote_call.htm?user=100%40pbx.example&#38;dest=0170\"><img "
      "src=\"img/call.png\"></a>";
  std::string const names = "<td>Joanne</td><td>Doe</td><td>77</td><td>*1</td></tr>\r\n";
  // "adrbook_list": checkboxes, no call links.
  EXPECT_EQ(s(adrbook_rows(d, 0, joanne, 10, true, "usr_adrbook.htm")),
            highlight + checkbox + "<td>" + number + "</td><td>0170</td>" + names);
  // "dadrbook_list": call links, no checkbox.
  EXPECT_EQ(s(adrbook_rows(d, ann, joanne, 10, true, "usr_adrbook.htm")),
            highlight + "<td>" + number + call + "</td><td>0170" + call_mobile + "</td>" + names);
  // "padrbook_list": both, over the account's own entries.
  int const mine = add(d, ann, {"0100", "100", "Joanne", "Doe", "0170", "", "black", "77", "*1"});
  std::string const own_id = std::to_string(mine);
  EXPECT_EQ(s(adrbook_rows(d, ann, joanne, 10, false, str())),
            highlight + "<td><input type=\"checkbox\" name=address_" + own_id + " id=" + own_id +
                "></td><td>100 (B)" + call + "</td><td>0170" + call_mobile + "</td>" + names);
}

TEST_F(address_books, hostile_texts_add_no_markup) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  // The same rows once with plain texts and once with texts that would end
  // a cell, an attribute or a link: python3's html.parser must find the
  // same elements and attributes in both.
  std::string command = "python3 " + std::string(VANTREL_TEST_DATA) + "/admin/html_structure.py";
  int file = 0;
  for (char const* v : {"plain", "\"><img src=x onerror=1>'<a href='x'>&amp;"}) {
    table& book = tables::adrbook;
    table& synced = tables::synced_contacts;
    int const shared_entry = book.create_row(false);
    int const own_entry = book.create_row(false);
    int const contact = synced.create_row(false);
    for (auto [t, row] : {std::pair{&book, shared_entry}, std::pair{&book, own_entry},
                          std::pair{&synced, contact}}) {
      for (char const* column : {"number", "mobile", "first", "name", "speed", "display_number",
                                 "display_mopbile", "type", "cmc", "number2"}) {
        t->set(row, column, v);
      }
      t->set(row, "domain", decimal(other));
      t->set(row, "user", row == shared_entry ? str() : decimal(ann));
    }
    for (str const& rows : {adrbook_rows(other, 0, str(), 10, true, str(v)),
                            adrbook_rows(other, ann, str(), 10, true, str(v)),
                            adrbook_rows(other, ann, str(), 10, false, str(v)),
                            synced_contact_rows(other, ann, str(), 10, false, str(v))}) {
      std::string const name = dir.path + "/rows" + std::to_string(file++) + ".html";
      std::ofstream(name) << "<table>" << s(rows) << "</table>";
      command += " " + name;
    }
    for (int row : {shared_entry, own_entry}) book.delete_row(row);
    synced.delete_row(contact);
  }
  std::string const out = testing_config::run_command(command);
  std::vector<std::string> lines;
  for (size_t from = 0, end; (end = out.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(out.substr(from, end - from));
  ASSERT_EQ(lines.size(), 8u) << out;
  for (size_t i = 0; i < 4; i++) {
    EXPECT_EQ(lines[i + 4], lines[i]) << i;
    EXPECT_NE(lines[i].find("<a href>"), std::string::npos) << lines[i];
  }
}

TEST_F(address_books, json_list_reads_back_with_the_stored_numbers) {
  if (system("python3 --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "needs python3";
  tables::adrbook.set(shared_200, "first", "Do\"ra</script>\\ \xc3\xa9\x01", true);
  std::string const file = dir.path + "/list.json";
  std::ofstream(file) << s(adrbook_json(d, 0, str(), 2, true));
  std::string const out = testing_config::run_command(
      "python3 -c 'import json,sys\n"
      "for e in json.load(open(sys.argv[1], encoding=\"utf-8\")):\n"
      "  print(ascii([e[k] for k in (\"id\",\"number\",\"mobile\",\"first\",\"last\",\"cmc\","
      "\"speed\",\"type\")]))' " +
      file);
  EXPECT_EQ(out, "[" + std::to_string(shared_100) +
                     ", '0100', '0170', 'Joanne', 'Doe', '77', '*1', 'black']\n[" +
                     std::to_string(shared_200) +
                     ", '200', '0171', 'Do\"ra</script>\\\\ \\xe9\\x01', 'Dunn', '', '', "
                     "'white']\n");
}

TEST_F(address_books, an_entry_loads_only_for_its_domain_and_owner) {
  struct row {
    char const* what;
    session::session_t type;
    int domain;
    int account;
    int entry;
    char const* first;
  } const rows[] = {
      {"domain administrator, shared entry", session::domain, d, 0, shared_100, "Joanne"},
      {"domain administrator, a user's entry", session::domain, d, 0, bob_own, "Bob's"},
      {"user, shared entry", session::user, d, ann, shared_100, "Joanne"},
      {"user, own entry", session::user, d, ann, ann_own, "Ann's"},
      {"user, another user's entry", session::user, d, ann, bob_own, ""},
      {"another domain's entry", session::domain, d, 0, foreign, ""},
      {"administrator in another domain", session::administrator, d, 0, foreign, ""},
      {"session without a domain", session::administrator, 0, 0, shared_100, ""},
  };
  for (auto const& r : rows) {
    session sess = testing_admin::session_of(r.type, r.domain);
    if (r.domain == 0) sess.variables.erase("domain");
    if (r.account != 0) sess.variables["id"] = decimal(r.account);
    load_adrbook_vars(sess, decimal(r.entry));
    EXPECT_EQ(s(sess.variables["first"]), r.first) << r.what;
    bool const loaded = *r.first != 0;
    EXPECT_EQ(s(sess.variables["adrbook"]), loaded ? s(decimal(r.entry)) : "") << r.what;
    if (!loaded) {
      for (char const* v : {"last", "number", "mobile", "speed", "type", "cmc", "comment"})
        EXPECT_EQ(s(sess.variables[v]), "") << r.what << " " << v;
    }
  }
  session sess = testing_admin::session_of(session::domain, d);
  tables::adrbook.set(shared_200, "comment", "note", true);
  load_adrbook_vars(sess, decimal(shared_200));
  EXPECT_EQ(s(sess.variables["last"]), "Dunn");
  EXPECT_EQ(s(sess.variables["number"]), "200") << "display_number empty: the number";
  EXPECT_EQ(s(sess.variables["mobile"]), "171");
  EXPECT_EQ(s(sess.variables["type"]), "white");
  EXPECT_EQ(s(sess.variables["comment"]), "note");
  load_adrbook_vars(sess, "999");
  EXPECT_EQ(s(sess.variables["adrbook"]), "999") << "an id that names no entry";
  EXPECT_EQ(s(sess.variables["first"]), "");
}

TEST_F(address_books, synced_contacts_update_by_name_and_list) {
  str const dom = decimal(d);
  str const acc = decimal(ann);
  store_synced_contact(dom, acc, "Eve", "Stone", "(030) 555-1234", "", "0151 9");
  store_synced_contact(dom, acc, "Eve", "Stone", "030 555 9999", "12 34", "x-1");
  store_synced_contact(dom, decimal(bob), "Eve", "Stone", "777", "", "");
  std::set<int> const rows =
      tables::synced_contacts.search2("domain", dom, "user", acc, table_max_row_id, 0, false);
  ASSERT_EQ(rows.size(), 1u) << "a contact stored twice is one row";
  int const row = *rows.begin();
  EXPECT_EQ(tables::synced_contacts.get(row, "display_number"), "030 555 9999");
  EXPECT_EQ(tables::synced_contacts.get(row, "number"), "0305559999");
  EXPECT_EQ(tables::synced_contacts.get(row, "number2"), "1234");
  EXPECT_EQ(tables::synced_contacts.get(row, "mobile"), "x-1") << "not a number: unchanged";

  store_synced_contact(dom, acc, "<b>", "", "1", "", "");
  std::string const id = std::to_string(row);
  EXPECT_EQ(s(synced_contact_rows(d, ann, str("stone"), 10, false, "sc.htm")),
            "<tr class=\"normal\" onMouseOver=\"this.className='highlight'\" "
            "onMouseOut=\"this.className='normal'\"><td>Eve</td><td>Stone</td><td><a "
            "href=\"sc.htm?syncedcontacts=" +
                id +
                "\">030 555 9999</a></td><td>1234</td><td>x-1</td><td><a "
                "href=\"remote_call.htm?user=100%40pbx.example&#38;dest=0305559999\"><img "
                "src=\"img/call.png\"></a></td></tr>\r\n");
  EXPECT_GE(synced_contact_rows(d, ann, str(), 10, false, str()).find("<td>&#60;b&#62;</td>"), 0);
}

}  // namespace
}  // namespace vantrel
