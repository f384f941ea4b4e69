// The list pages' deletions through the form handler, by session type and
// row owner: voice messages, address-book entries, locations, music on
// hold and audio files (with the files they name), and the text-editing
// switch.
#include "web/forms/row_deletions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "config/schema.h"
#include "foundation/address.h"
#include "foundation/file.h"
#include "foundation/log.h"
#include "net/address_list.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

class deletions_env : public testing_forms::forms_env {
 public:
  deletions_env() {
    declare_cdr_tables();
    declare_outbounds_table();
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    alice = testing_rows::make_account(a, "100");
    bob = testing_rows::make_account(a, "101");
  }
  session& post(session::session_t type, str const& domain, int account,
                std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(
        type, {{"domain", domain}, {"id", account == 0 ? str() : decimal(account)}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }
  int row(table& t, std::map<char const*, str> const& values) {
    int const id = t.create_row(false);
    for (auto const& [column, value] : values) t.set(id, column, value);
    t.write_row(id, false);
    return id;
  }
  int a = 0, b = 0, alice = 0, bob = 0;
};

TEST(row_deletions, row_id_fields) {
  struct case_t {
    char const* field;
    std::vector<int> ids;
  } const cases[] = {
      {"msg_12", {12}},         {"12", {}},         {"a_b", {}},
      {"x_0012", {12}},         {"__x__7", {7}},    {"m_3_9", {3}},
      {"delete_voicemail", {}}, {"m_7\r\n_8", {7}},
  };
  for (auto const& c : cases)
    EXPECT_EQ(selected_row_ids({{str(c.field), str("on")}}), c.ids) << c.field;
}

TEST(row_deletions, file_names_inside_their_folder) {
  struct case_t {
    char const* name;
    bool inside;
  } const cases[] = {
      {"a.wav", true},      {"sub/a.wav", true},   {"a..b.wav", true},
      {"", false},          {"../pbx.xml", false}, {"/etc/passwd", false},
      {"x/../../y", false}, {"x\\..\\y", false},   {"..", false},
  };
  for (auto const& c : cases) EXPECT_EQ(file_name_inside(str(c.name)), c.inside) << c.name;
}

TEST(row_deletions, voice_messages_only_of_the_account) {
  deletions_env env;
  int const mine = env.row(tables::messages, {{"user", decimal(env.alice)}});
  int const other = env.row(tables::messages, {{"user", decimal(env.bob)}});
  int const third = env.row(tables::messages, {{"user", decimal(env.alice)}});
  env.post(session::user, decimal(env.a), env.alice,
           {{"delete_voicemail", "Delete"},
            {str("msg_") + decimal(mine), "on"},
            {str("msg_") + decimal(other), "on"}});
  EXPECT_FALSE(tables::messages.has_row(mine));
  EXPECT_TRUE(tables::messages.has_row(other));
  EXPECT_TRUE(tables::messages.has_row(third));

  env.post(session::user, decimal(env.a), 0,
           {{"delete_voicemail", "Delete"}, {str("msg_") + decimal(third), "on"}});
  EXPECT_TRUE(tables::messages.has_row(third));
  EXPECT_EQ(testing_forms::log_count("Error: Trying to delete voicemail without user logged in"),
            1);
}

TEST(row_deletions, outbounds_deleted_and_reset_only_of_the_account) {
  deletions_env env;
  int const mine = env.row(tables::outbounds, {{"user", decimal(env.alice)}, {"status", "x"}});
  int const other = env.row(tables::outbounds, {{"user", decimal(env.bob)}, {"status", "x"}});
  env.post(session::user, decimal(env.a), env.alice,
           {{"reset_outbound", "1"},
            {str("o_") + decimal(mine), "on"},
            {str("o_") + decimal(other), "on"}});
  EXPECT_EQ(tables::outbounds.get(mine, "status"), "");
  EXPECT_EQ(tables::outbounds.get(other, "status"), "x");
  env.post(session::user, decimal(env.a), env.alice,
           {{"delete_outbound", "1"},
            {str("o_") + decimal(mine), "on"},
            {str("o_") + decimal(other), "on"}});
  EXPECT_FALSE(tables::outbounds.has_row(mine));
  EXPECT_TRUE(tables::outbounds.has_row(other));
}

// Address-book entries by session type; "adrbook" list against row-id
// fields; the domain compared as text.
TEST(row_deletions, address_book_entries_by_session) {
  struct case_t {
    char const* what;
    session::session_t type;
    bool own_domain;
    std::vector<char const*> gone;  // of "company", "alice", "bob", "zero", "other"
    bool list_field_empty = false;
  } const cases[] = {
      {"domain admin", session::domain, true, {"company", "alice", "bob"}},
      {"domain admin of the other domain", session::domain, false, {"other"}},
      {"user: own entries only", session::user, true, {"alice"}},
      {"administrator", session::administrator, true, {"company", "alice", "bob"}},
      {"empty adrbook field", session::domain, true, {}, true},
  };
  for (auto const& c : cases) {
    deletions_env env;
    std::map<std::string, int> rows;
    rows["company"] = env.row(tables::adrbook, {{"domain", decimal(env.a)}});
    rows["alice"] =
        env.row(tables::adrbook, {{"domain", decimal(env.a)}, {"user", decimal(env.alice)}});
    rows["bob"] =
        env.row(tables::adrbook, {{"domain", decimal(env.a)}, {"user", decimal(env.bob)}});
    rows["zero"] = env.row(tables::adrbook, {{"domain", str("0") + decimal(env.a)}});
    rows["other"] = env.row(tables::adrbook, {{"domain", decimal(env.b)}});
    std::map<str, str> fields{{"delete_address", "Delete"}};
    for (auto const& [name, id] : rows) fields[str("e_") + decimal(id)] = "on";
    if (c.list_field_empty) fields["adrbook"] = "";
    env.post(c.type, decimal(c.own_domain ? env.a : env.b), env.alice, fields);
    for (auto const& [name, id] : rows) {
      bool const gone = std::find_if(c.gone.begin(), c.gone.end(),
                                     [&](char const* g) { return name == g; }) != c.gone.end();
      EXPECT_EQ(!tables::adrbook.has_row(id), gone) << c.what << ": " << name;
    }
  }
}

TEST(row_deletions, address_book_type_by_list_field) {
  deletions_env env;
  int const company = env.row(tables::adrbook, {{"domain", decimal(env.a)}, {"type", "black"}});
  int const mine =
      env.row(tables::adrbook, {{"domain", decimal(env.a)}, {"user", decimal(env.alice)}});
  std::map<str, str> const fields{{"white_list", "1"},
                                  {"adrbook", decimal(company) + str("  ") + decimal(mine)}};
  env.post(session::user, decimal(env.a), env.alice, fields);
  EXPECT_EQ(tables::adrbook.get(company, "type"), "black");
  EXPECT_EQ(tables::adrbook.get(mine, "type"), "white");
  env.post(session::domain, decimal(env.a), 0, fields);
  EXPECT_EQ(tables::adrbook.get(company, "type"), "white");
}

TEST(row_deletions, locations_by_session) {
  deletions_env env;
  auto make = [&] {
    return std::map<std::string, int>{
        {"company", env.row(tables::locations, {{"domain", decimal(env.a)}})},
        {"alice",
         env.row(tables::locations, {{"domain", decimal(env.a)}, {"user", decimal(env.alice)}})},
        {"other", env.row(tables::locations, {{"domain", decimal(env.b)}})}};
  };
  auto post = [&](session::session_t type, std::map<std::string, int> const& rows) {
    std::map<str, str> fields{{"deleteloc", "1"}};
    for (auto const& [name, id] : rows) fields[str("l_") + decimal(id)] = "on";
    env.post(type, decimal(env.a), env.alice, fields);
  };
  auto const by_domain = make();
  post(session::domain, by_domain);
  EXPECT_FALSE(tables::locations.has_row(by_domain.at("company")));
  EXPECT_FALSE(tables::locations.has_row(by_domain.at("alice")));
  EXPECT_TRUE(tables::locations.has_row(by_domain.at("other")));
  auto const by_admin = make();
  post(session::administrator, by_admin);
  for (auto const& [name, id] : by_admin) EXPECT_FALSE(tables::locations.has_row(id)) << name;
}

TEST(row_deletions, music_on_hold_keeps_files_outside_its_folder) {
  deletions_env env;
  ASSERT_EQ(save_file(str("<config/>"), str("pbx.xml")), 1);
  ASSERT_EQ(save_file(str("RIFF"), str("audio_moh/a.wav")), 1);
  int const escaping = env.row(tables::mohs, {{"type", "file"}, {"file", "../pbx.xml"}});
  int const plain = env.row(tables::mohs, {{"type", "file"}, {"file", "a.wav"}});
  int const stream = env.row(tables::mohs, {{"type", "url"}, {"file", "../pbx.xml"}});
  env.post(session::administrator, decimal(env.a), 0,
           {{"deletemoh", "1"},
            {"moh", decimal(escaping) + str(" ") + decimal(plain) + str(" ") + decimal(stream)}});
  for (int id : {escaping, plain, stream}) EXPECT_FALSE(tables::mohs.has_row(id));
  EXPECT_TRUE(file_exists(str("pbx.xml")));
  EXPECT_FALSE(file_exists(str("audio_moh/a.wav")));
  EXPECT_EQ(testing_forms::log_count("it names a place outside its folder"), 1);

  int const kept = env.row(tables::mohs, {{"type", "file"}, {"file", "a.wav"}});
  env.post(session::domain, decimal(env.a), 0, {{"deletemoh", "1"}, {"moh", decimal(kept)}});
  EXPECT_TRUE(tables::mohs.has_row(kept));
}

TEST(row_deletions, audio_file_takes_its_references) {
  deletions_env env;
  ASSERT_EQ(save_file(str("RIFF"), str("audio/five.wav")), 1);
  for (int filler = 0; filler < 4; filler++) (void)tables::audiofiles.create_row(false);
  int const five = env.row(tables::audiofiles, {{"name", "audio/five.wav"}});
  int const outside = env.row(tables::audiofiles, {{"name", "/etc/hostname"}});
  str const five_text = decimal(five);
  str const fifteen = decimal(five + 10);
  tables::domains.set(env.a, "rb", five_text, true);
  tables::domains.set(env.b, "rbb", fifteen, true);
  tables::users.set(env.alice, "rf", five_text, true);
  tables::users.set(env.bob, "rb", fifteen, true);
  env.post(
      session::administrator, decimal(env.a), 0,
      {{"deleteaudio", "1"}, {str("f_") + five_text, "on"}, {str("f_") + decimal(outside), "on"}});
  EXPECT_FALSE(tables::audiofiles.has_row(five));
  EXPECT_FALSE(tables::audiofiles.has_row(outside));
  EXPECT_FALSE(file_exists(str("audio/five.wav")));
  EXPECT_EQ(tables::domains.get(env.a, "rb"), "");
  EXPECT_EQ(tables::users.get(env.alice, "rf"), "");
  EXPECT_EQ(tables::domains.get(env.b, "rbb"), fifteen);
  EXPECT_EQ(tables::users.get(env.bob, "rb"), fifteen);
}

TEST(row_deletions, recordings_by_owner_and_domain_access) {
  deletions_env env;
  auto rec = [&](int a_account, int e_account) {
    return env.row(tables::recs, {{"d", decimal(env.a)},
                                  {"a", decimal(a_account)},
                                  {"e", decimal(e_account)},
                                  {"f", "recordings/x.wav"}});
  };
  int const own = rec(env.alice, 0);
  int const bobs = rec(env.bob, env.bob);
  env.post(session::user, decimal(env.a), env.alice,
           {{"delete_recording", "1"}, {"playfile", decimal(own) + str(" ") + decimal(bobs)}});
  EXPECT_FALSE(tables::recs.has_row(own));
  EXPECT_TRUE(tables::recs.has_row(bobs));
  EXPECT_EQ(testing_forms::log_count("user@: initiated delete recordings for"), 1);
  env.post(session::domain, decimal(env.a), 0,
           {{"delete_recording", "1"}, {"playfile", decimal(bobs)}});
  EXPECT_FALSE(tables::recs.has_row(bobs));
}

TEST(row_deletions, edit_texts_only_for_administrators) {
  deletions_env env;
  session& administrator = env.post(session::administrator, decimal(env.a), 0,
                                    {{"edit_texts", "1"}, {"editmode", "true"}});
  EXPECT_EQ(session_variable(administrator, "editmode"), "true");
  session& domain =
      env.post(session::domain, decimal(env.a), 0, {{"edit_texts", "1"}, {"editmode", "true"}});
  EXPECT_EQ(session_variable(domain, "editmode"), "");
}

// Access-list entries leave the lists their reason names, and the table;
// only an administrator deletes them.
TEST(row_deletions, access_entries_leave_their_lists) {
  struct check {
    char const* address;
    char const* reason;
    int sip_after;  // bw_lookup after the deletion (-1 still blocked)
    int web_after;
  };
  std::vector<check> const cases = {
      {"192.0.2.7", "sip", 0, -1}, {"192.0.2.8", "http", -1, 0}, {"192.0.2.9", "", 0, 0}};
  deletions_env env;
  bw_clear();
  std::vector<int> rows;
  for (check const& c : cases) {
    rows.push_back(
        env.row(tables::accesslist, {{"adr", c.address}, {"mask", "32"}, {"reason", c.reason}}));
    str const bytes = parse_ip_adr(str(c.address));
    bw_add_source(bytes, 32, 0, bw_family_sip);
    bw_add_source(bytes, 32, 0, bw_family_web);
  }
  // A domain administrator deletes none.
  env.post(session::domain, decimal(env.a), 0, {{"da", decimal(rows[0])}});
  EXPECT_EQ(tables::accesslist.size(), 3);
  env.post(
      session::administrator, str(), 0,
      {{"da", decimal(rows[0])}, {"entries", decimal(rows[1]) + "  " + decimal(rows[2]) + " 999"}});
  EXPECT_EQ(tables::accesslist.size(), 0);
  for (check const& c : cases) {
    str const bytes = parse_ip_adr(str(c.address));
    EXPECT_EQ(bw_lookup(bytes, bw_family_sip), c.sip_after) << c.address;
    EXPECT_EQ(bw_lookup(bytes, bw_family_web), c.web_after) << c.address;
  }
  bw_clear();
}

// The domain log form: the log's fields in name order, stored and applied,
// for who administers the page's domain.
TEST(row_deletions, domain_log_settings_by_session) {
  struct check {
    char const* what;
    session::session_t type;
    bool own_domain;
    bool saved;
  };
  std::vector<check> const cases = {
      {"domain administrator", session::domain, true, true},
      {"administrator", session::administrator, true, true},
      {"another domain's administrator", session::domain, false, false},
      {"user", session::user, true, false}};
  for (check const& c : cases) {
    deletions_env env;
    set_domain_log_level(env.a, log_app, str("0"));
    env.post(c.type, decimal(c.own_domain ? env.a : env.b), 0,
             {{"domain_log_level", "Save"},
              {"sip", "3"},
              {"general", "5"},
              {"length", "100"},
              {"app", "true"},
              {"sip_dialog", "4"},
              {"name", "x"}});
    EXPECT_EQ(s(tables::domains.get(env.a, "log_level")),
              c.saved ? "app=true general=5 length=100 sip=3 sip_dialog=4" : "")
        << c.what;
    EXPECT_EQ(log_domain_enabled(log_app, 5, env.a) == 1, c.saved) << c.what;
  }
}

// Domains: the list field deletes whole domains; a row-id field deletes
// one alias, and the domain's last alias takes the domain (logged).
TEST(row_deletions, domains_and_their_aliases) {
  deletions_env env;
  int const second = tables::domain_alias.create_row(false);
  tables::domain_alias.set(second, "domain", decimal(env.a));
  tables::domain_alias.set(second, "name", "a2.example", true);
  int const first = tables::domain_alias.find("name", "a.example");
  ASSERT_NE(first, 0);
  // A domain administrator deletes no domain.
  env.post(session::domain, decimal(env.a), 0,
           {{"delete_domain", "x"}, {"domains", decimal(env.a)}});
  EXPECT_TRUE(tables::domains.has_row(env.a));
  // One alias of two: the domain stays.
  env.post(session::administrator, str(), 0,
           {{"delete_domain", "x"}, {str("dom_") + decimal(first), "on"}});
  EXPECT_FALSE(tables::domain_alias.has_row(first));
  EXPECT_TRUE(tables::domains.has_row(env.a));
  EXPECT_EQ(testing_forms::log_count("Deleting last alias, removing all domain data"), 0);
  // The last one: the domain with its accounts.
  env.post(session::administrator, str(), 0,
           {{"delete_domain", "x"}, {str("dom_") + decimal(second), "on"}});
  EXPECT_FALSE(tables::domains.has_row(env.a));
  EXPECT_FALSE(tables::users.has_row(env.alice));
  EXPECT_EQ(testing_forms::log_count("Deleting last alias, removing all domain data"), 1);
  // The list field: b as a whole.
  env.post(session::administrator, str(), 0, {{"delete_domain", "x"}, {"domains", decimal(env.b)}});
  EXPECT_FALSE(tables::domains.has_row(env.b));
}

}  // namespace
}  // namespace vantrel
