// The domain forms: a new domain (refused names, an export loaded into
// it), names with limits and administrators, the settings page by session
// type, and a domain made by one JSON request.
#include "web/forms/domain_forms.h"

#include <gtest/gtest.h>

#include <functional>

#include "config/domain_archive.h"
#include "config/schema.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "tests/fixtures/number_form_hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

constexpr auto as_admin = session::administrator;
constexpr auto as_domain = session::domain;
constexpr auto as_user = session::user;

// What reformat_domain_numbers saw: the domain, and its country code by
// then (the numbers are made with the new one).
std::vector<int> reformatted;
std::string country_at_reformat;

void record_reformat(int domain, int) {
  reformatted.push_back(domain);
  country_at_reformat = s(tables::domains.get(domain, "country_code"));
}

// Two domains, a.example (page domain of the sessions) and b.example.
class domain_env : public testing_forms::forms_env {
 public:
  domain_env() {
    a = testing_rows::make_domain("a.example");
    b = testing_rows::make_domain("b.example");
    for (int d : {a, b}) {
      tables::domains.set(d, "max_regs", "5");
      tables::domains.set(d, "max_calls", "7");
      tables::domains.set(d, "max_attendants", "2");
      tables::domains.set(d, "country_code", "1");
      tables::domains.write_row(d, false);
    }
    accounts_hooks hooks = accounts_hook.installed();
    saved_ = hooks;
    hooks.reformat_domain_numbers = record_reformat;
    accounts_hook.install(hooks);
    reformatted.clear();
  }
  ~domain_env() { accounts_hook.install(saved_); }

  // post_file for a session of the type working in `domain`; the session.
  session& post(session::session_t type, std::map<str, str> const& fields, int domain) {
    str const id = testing_forms::add_session(type, {{"domain", decimal(domain)}});
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
    return get_session(id);
  }

  std::string col(int domain, char const* column) {
    return s(tables::domains.get(domain, column));
  }

  int a = 0, b = 0;

 private:
  accounts_hooks saved_;
};

TEST(web_forms_domains, edit_names_limits_and_administrators) {
  struct check {
    char const* what;
    std::map<str, str> fields;
    // The domain's columns afterwards.
    std::map<std::string, std::string> expected;
    char const* admins = nullptr;  // the names of the domain's admins rows
  };
  std::vector<check> const cases = {
      {"an empty max_calls empties the limit; a missing limit stays",
       {{"editdomainname", "1"}, {"primary_name", "a.example"}, {"max_calls", ""}},
       {{"max_calls", ""}, {"max_regs", "5"}, {"name", "a.example"}}},
      {"limits and a new name with an alias",
       {{"editdomainname", "1"}, {"primary_name", "A2.example"}, {"alias_name", "x.example"},
        {"max_regs", "9"}, {"max_attendants", "4"}},
       {{"max_regs", "9"}, {"max_attendants", "4"}, {"name", "a2.example"}}},
      {"a refused name changes no limit",
       {{"editdomainname", "1"}, {"primary_name", "bad name"}, {"max_regs", "9"}},
       {{"max_regs", "5"}, {"name", "a.example"}}},
      {"a name of another domain changes no limit and no administrator",
       {{"editdomainname", "1"}, {"primary_name", "b.example"}, {"max_regs", "9"},
        {"save_admin", "1"}, {"admin_name0", "eve"}, {"admin_pass0", "pw"}},
       {{"max_regs", "5"}, {"name", "a.example"}}, ""},
      {"save_admin replaces the administrators",
       {{"editdomainname", "1"}, {"primary_name", "a.example"}, {"save_admin", ""},
        {"admin_name0", "ann"}, {"admin_pass0", "pw1"}, {"admin_name1", "bob"},
        {"admin_pass1", "pw2"}},
       {{"max_regs", "5"}}, "ann bob"},
  };
  for (check const& c : cases) {
    domain_env e;
    session& after = e.post(as_admin, c.fields, e.a);
    for (auto const& [column, value] : c.expected) {
      EXPECT_EQ(e.col(e.a, column.c_str()), value) << c.what << ": " << column;
    }
    if (c.admins != nullptr) {
      std::string names;
      for (int id : tables::admins.search("domain", decimal(e.a), 100, 0, false)) {
        names += (names.empty() ? "" : " ") + s(tables::admins.get(id, "name"));
      }
      EXPECT_EQ(names, c.admins) << c.what;
    }
    EXPECT_EQ(s(tables::domains.get(e.b, "name")), "b.example") << c.what;
    EXPECT_EQ(s(session_variable(after, str("domain"))), s(decimal(e.a))) << c.what;
  }
  // A domain session gets no editdomainname.
  domain_env e;
  e.post(as_domain, {{"editdomainname", "1"}, {"primary_name", "a.example"}, {"max_regs", "99"}}, e.a);
  EXPECT_EQ(e.col(e.a, "max_regs"), "5");
}

TEST(web_forms_domains, settings_page_by_session_and_column) {
  struct check {
    char const* what;
    session::session_t type;
    std::map<str, str> fields;
    std::map<std::string, std::string> expected;  // columns of domain a
    int reformats;
  };
  std::vector<check> const cases = {
      {"a setting", as_domain, {{"editdomain", "1"}, {"display", "Alpha"}}, {{"display", "Alpha"}}, 0},
      {"a prefixed field names its second word", as_domain,
       {{"editdomain", "1"}, {"domains:display:x", "Beta"}}, {{"display", "Beta"}}, 0},
      {"the limits stay, bare and prefixed", as_domain,
       {{"editdomain", "1"}, {"max_regs", "50"}, {"d:max_calls", "70"}, {"max_attendants", "9"},
        {"max_accounts", "9"}, {"max_extensions", "9"}},
       {{"max_regs", "5"}, {"max_calls", "7"}, {"max_attendants", "2"}, {"max_accounts", ""},
        {"max_extensions", ""}},
       0},
      {"an administrator's editdomain keeps the limits too", as_admin,
       {{"editdomain", "1"}, {"max_regs", "50"}, {"display", "G"}},
       {{"max_regs", "5"}, {"display", "G"}}, 0},
      {"the name is not written here", as_domain, {{"editdomain", "1"}, {"name", "evil.example"}},
       {{"name", "a.example"}}, 0},
      {"country_code changed renormalises once", as_domain,
       {{"editdomain", "1"}, {"country_code", "49"}, {"area_code", "30"}},
       {{"country_code", "49"}, {"area_code", "30"}}, 1},
      {"country_code changed through a prefixed field", as_domain,
       {{"editdomain", "1"}, {"x:country_code", "44"}}, {{"country_code", "44"}}, 1},
      {"the same country_code is no change", as_domain, {{"editdomain", "1"}, {"country_code", "1"}},
       {{"country_code", "1"}}, 0},
      {"a user session changes nothing", as_user,
       {{"editdomain", "1"}, {"display", "Mine"}, {"country_code", "49"}},
       {{"display", ""}, {"country_code", "1"}}, 0},
  };
  for (check const& c : cases) {
    domain_env e;
    e.post(c.type, c.fields, e.a);
    for (auto const& [column, value] : c.expected) {
      EXPECT_EQ(e.col(e.a, column.c_str()), value) << c.what << ": " << column;
    }
    EXPECT_EQ(int(reformatted.size()), c.reformats) << c.what;
    if (c.reformats > 0) {
      EXPECT_EQ(reformatted[0], e.a) << c.what;
      EXPECT_EQ(country_at_reformat, e.col(e.a, "country_code")) << c.what;
    }
    EXPECT_FALSE(tables::domains.row_dirty(e.a)) << c.what;
  }
}

TEST(web_forms_domains, settings_page_writes_nothing_without_columns) {
  domain_env e;
  // On disk as the fixture left it; a field that names no column leaves it.
  str const before = load_file(str("domains/") + decimal(e.a) + ".xml");
  ASSERT_FALSE(before.empty());
  tables::domains.set(e.a, "display", "unsaved");
  e.post(as_domain, {{"editdomain", "1"}, {"nothing", "x"}, {"a:b:c", "y"}}, e.a);
  EXPECT_TRUE(tables::domains.row_dirty(e.a));
  EXPECT_EQ(s(load_file(str("domains/") + decimal(e.a) + ".xml")), s(before));
}

TEST(web_forms_domains, add_domain_new_refused_and_from_export) {
  domain_env e;
  // The seeded domain to export: an extension and a button list.
  int const ext = testing_rows::make_account(e.b, "100");
  testing_rows::set_ext(ext, "password", "sip-secret");
  tables::extensions.write_row(tables::users.get(ext, "id").to_int(), false);
  int const list = tables::button_lists.create_row(false);
  tables::button_lists.set(list, "name", "Front desk");
  tables::button_lists.set(list, "domain", decimal(e.b), true);
  std::vector<str> pieces;
  ASSERT_TRUE(export_domain(e.b, pieces));
  str archive;
  for (str const& p : pieces) archive += p;

  int const domains_before = tables::domains.size();
  int const lists_before = tables::button_lists.size();
  // A refused name: no domain, no import, no key profiles; the page stays.
  session& refused =
      e.post(as_admin, {{"adddomain", "1"}, {"primary_name", "no way"}, {"file", archive}}, e.a);
  EXPECT_EQ(tables::domains.size(), domains_before);
  EXPECT_EQ(tables::button_lists.size(), lists_before);
  EXPECT_EQ(s(session_variable(refused, str("dom_name"))), "true");
  EXPECT_EQ(s(session_variable(refused, str("domain"))), s(decimal(e.a)));

  // From the page of domain a: a new domain, a keeps its name.
  session& made = e.post(
      as_admin, {{"adddomain", "1"}, {"primary_name", "New.Example"}, {"alias_name", "n2.example"},
              {"file", archive}},
      e.a);
  int const domain = session_variable(made, str("domain")).to_int();
  ASSERT_NE(domain, e.a);
  ASSERT_TRUE(tables::domains.has_row(domain));
  EXPECT_EQ(e.col(domain, "name"), "new.example");
  EXPECT_EQ(e.col(e.a, "name"), "a.example");
  EXPECT_EQ(tables::domain_alias.count("domain", decimal(domain)), 2);
  int const imported = find_domain_account(domain, str("100"));
  ASSERT_NE(imported, 0);
  EXPECT_EQ(s(tables::extensions.get(tables::users.get(imported, "id").to_int(), "password")),
            "sip-secret");
  EXPECT_NE(tables::button_lists.find2("domain", decimal(domain), "name", "Front desk"), 0);
  // The default key profiles besides the imported one.
  EXPECT_GT(tables::button_lists.count("domain", decimal(domain)), 1);

  // Without a file: a domain with its key profiles only; a domain session
  // gets no adddomain.
  session& plain = e.post(as_admin, {{"adddomain", "1"}, {"primary_name", "plain.example"}}, 0);
  int const bare = session_variable(plain, str("domain")).to_int();
  ASSERT_NE(bare, 0);
  EXPECT_GT(tables::button_lists.count("domain", decimal(bare)), 0);
  EXPECT_EQ(tables::users.count("domain", decimal(bare)), 0);
  int const now = tables::domains.size();
  e.post(as_domain, {{"adddomain", "1"}, {"primary_name", "mine.example"}}, e.a);
  EXPECT_EQ(tables::domains.size(), now);
}

TEST(web_forms_domains, create_domain_by_json) {
  struct check {
    char const* what;
    char const* request;
    int code;
    char const* text;
  };
  domain_env e;
  std::vector<check> const cases = {
      {"three names", R"({"name":"c.example  c2.example c3.example","display":"C","lang":"de",)"
                      R"("admin":"boss","password":"pw"})",
       200, "Ok"},
      {"no lang, no admin", R"({"name":"d.example","display":"D"})", 200, "Ok"},
      {"the same name again", R"({"name":"c.example"})", 400, "Domain could not be set up"},
      {"an alias of another domain", R"({"name":"e.example b.example","admin":"x"})", 400,
       "Domain could not be set up"},
      {"no name", R"({"display":"none","admin":"y"})", 400, "Domain could not be set up"},
      {"a name that is not a string", R"({"name":5})", 400, "Domain could not be set up"},
  };
  for (check const& c : cases) {
    int code = 200;
    str text("Ok");
    int const admins_before = tables::admins.size();
    int const domains_before = tables::domains.size();
    create_domain_from_json(json(str(c.request)), code, text);
    EXPECT_EQ(code, c.code) << c.what;
    EXPECT_EQ(s(text), c.text) << c.what;
    if (c.code != 200) {
      EXPECT_EQ(tables::admins.size(), admins_before) << c.what;
      EXPECT_EQ(tables::domains.size(), domains_before) << c.what;
    }
  }
  int const c = tables::domain_alias.get(tables::domain_alias.find("name", "c.example"), "domain")
                    .to_int();
  ASSERT_NE(c, 0);
  EXPECT_EQ(tables::domain_alias.count("domain", decimal(c)), 3);
  EXPECT_NE(tables::domain_alias.find("name", "c3.example"), 0);
  EXPECT_EQ(e.col(c, "name"), "c.example");
  EXPECT_EQ(e.col(c, "display"), "C");
  for (char const* column : {"lang_web", "lang_audio", "lang_tones"}) {
    EXPECT_EQ(e.col(c, column), "de") << column;
  }
  EXPECT_FALSE(tables::domains.row_dirty(c));
  int const boss = tables::admins.find("name", "boss");
  ASSERT_NE(boss, 0);
  EXPECT_EQ(s(tables::admins.get(boss, "domain")), s(decimal(c)));
  EXPECT_EQ(s(tables::admins.get(boss, "password")), "pw");
  EXPECT_FALSE(tables::admins.row_dirty(boss));
  // Without lang the languages stay as the new domain got them.
  int const d = tables::domain_alias.get(tables::domain_alias.find("name", "d.example"), "domain")
                    .to_int();
  ASSERT_NE(d, 0);
  EXPECT_EQ(e.col(d, "display"), "D");
  EXPECT_NE(e.col(d, "lang_web"), "de");
  EXPECT_EQ(tables::admins.count("domain", decimal(d)), 0);
}

}  // namespace
}  // namespace vantrel
