// Uploads into the working folder (names that leave it refused, a failed
// write not reported as done) and page templates stored as overrides, with
// the plug-and-play catalogues reloaded only from system-wide pages.
#include "web/forms/file_uploads.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "config/schema.h"
#include "foundation/file.h"
#include "server/hooks.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/web/forms/forms_test_util.h"

namespace vantrel {
namespace {

using testing_rows::decimal;
using testing_web::s;

std::vector<std::string> reloads;
void record_vendors(str const& text) { reloads.push_back("vendors " + s(text)); }
void record_ringtones(str const& text) { reloads.push_back("ringtones " + s(text)); }
void record_dialplans(str const& text) { reloads.push_back("dialplans " + s(text)); }

class uploads_env : public testing_forms::forms_env {
 public:
  uploads_env() {
    saved_ = provisioning_hook.installed();
    provisioning_hooks hooks = saved_;
    hooks.load_pnp_vendors = record_vendors;
    hooks.load_pnp_ringtones = record_ringtones;
    hooks.load_pnp_dialplans = record_dialplans;
    provisioning_hook.install(hooks);
    reloads.clear();
  }
  ~uploads_env() { provisioning_hook.install(saved_); }

  void post(session::session_t type, std::map<str, str> const& variables,
            std::map<str, str> const& fields) {
    str const id = testing_forms::add_session(type, variables);
    testing_forms::form_request r(id, fields);
    post_file(r.request, str("p.htm"));
  }

 private:
  provisioning_hooks saved_;
};

TEST(web_forms_uploads, names_stay_inside_the_working_folder) {
  uploads_env env;
  std::string const work = env.dir.path;
  mkdir((work + "/inside").c_str(), 0700);
  mkdir((work + "/../h72-outside").c_str(), 0700);
  ASSERT_EQ(symlink((work + "/../h72-outside").c_str(), (work + "/out").c_str()), 0);
  ASSERT_EQ(symlink((work + "/inside").c_str(), (work + "/in").c_str()), 0);
  // A file where a folder would have to be: the write fails.
  std::ofstream(work + "/plain") << "x";
  struct check {
    char const* name;
    bool written;   // the file is there afterwards (below the working folder)
    char const* logged;
  };
  std::vector<check> const cases = {
      {"new/folder/a.bin", true, "Uploaded file new/folder/a.bin (5 bytes)"},
      {"in/b.bin", true, "Uploaded file in/b.bin (5 bytes)"},
      {"../x.bin", false, "Upload to \"../x.bin\" refused"},
      {"new/../../x.bin", false, "refused"},
      {"/tmp/h72-absolute.bin", false, "refused"},
      {"out/c.bin", false, "Upload to \"out/c.bin\" refused"},
      {"a\\..\\..\\x.bin", false, "refused"},
      {"", false, "refused"},
      {"plain/d.bin", false, "Could not"},
  };
  for (check const& c : cases) {
    testing_templates::fresh_log();
    env.post(session::administrator, {}, {{"upload", "1"}, {"name", c.name}, {"file", "12345"}});
    EXPECT_EQ(s(load_file(str(c.name), 1)) == "12345", c.written) << c.name;
    EXPECT_GE(testing_forms::log_count(c.logged), 1) << c.name;
    EXPECT_EQ(testing_forms::log_count("Uploaded file") == 1, c.written) << c.name;
  }
  EXPECT_EQ(access((work + "/../h72-outside/c.bin").c_str(), F_OK), -1);
  EXPECT_EQ(access("/tmp/h72-absolute.bin", F_OK), -1);
  EXPECT_EQ(access((work + "/../x.bin").c_str(), F_OK), -1);
  EXPECT_EQ(s(load_file(str("inside/b.bin"), 1)), "12345");
  rmdir((work + "/../h72-outside").c_str());

  // An empty file, or a session that is no administrator: nothing.
  env.post(session::administrator, {}, {{"upload", "1"}, {"name", "e.bin"}, {"file", ""}});
  env.post(session::domain, {}, {{"upload", "1"}, {"name", "f.bin"}, {"file", "1"}});
  EXPECT_EQ(access((work + "/e.bin").c_str(), F_OK), -1);
  EXPECT_EQ(access((work + "/f.bin").c_str(), F_OK), -1);
}

TEST(web_forms_uploads, templates_stored_per_domain_and_user) {
  uploads_env env;
  int const d = testing_rows::make_domain("a.example");
  std::map<str, str> const of_domain{{"domain", decimal(d)}, {"id", "7"}};
  env.post(session::domain, of_domain, {{"templates", "1"}, {"page", "x.htm"}, {"content", "one"}});
  ASSERT_EQ(tables::webpages.size(), 1);
  int const row = tables::webpages.first_id();
  EXPECT_EQ(s(tables::webpages.get(row, "domain")), s(decimal(d)));
  EXPECT_EQ(s(tables::webpages.get(row, "user")), "7");
  EXPECT_NE(s(tables::webpages.get(row, "timestamp")), "");
  // A second save updates the same row.
  env.post(session::domain, of_domain, {{"templates", "1"}, {"page", "x.htm"}, {"content", "two"}});
  EXPECT_EQ(tables::webpages.size(), 1);
  EXPECT_EQ(s(tables::webpages.get(row, "content")), "two");
  // A user session and an empty page store nothing.
  env.post(session::user, of_domain, {{"templates", "1"}, {"page", "y.htm"}, {"content", "u"}});
  env.post(session::admin, {}, {{"templates", "1"}, {"page", ""}, {"content", "u"}});
  EXPECT_EQ(tables::webpages.size(), 1);
}

TEST(web_forms_uploads, catalogues_reload_from_system_wide_pages_only) {
  struct check {
    char const* what;
    session::session_t type;
    bool in_domain;
    char const* page;
    char const* reload;  // empty: none
  };
  std::vector<check> const cases = {
      {"system ringtones", session::administrator, false, "ringtones.xml", "ringtones R"},
      {"system vendors", session::admin, false, "pnp.xml", "vendors R"},
      {"system dial plans", session::administrator, false, "dialplans.xml", "dialplans R"},
      {"other page", session::administrator, false, "x.htm", ""},
      // Regression: a tenant's page of a catalogue's name reloaded the
      // catalogue of the whole system.
      {"domain override pnp.xml", session::domain, true, "pnp.xml", ""},
      {"domain override ringtones", session::domain, true, "ringtones.xml", ""},
      {"admin in a domain", session::administrator, true, "ringtones.xml", ""},
  };
  for (check const& c : cases) {
    uploads_env env;
    int const d = testing_rows::make_domain("a.example");
    std::map<str, str> variables;
    if (c.in_domain) variables["domain"] = decimal(d);
    env.post(c.type, variables, {{"templates", "1"}, {"page", c.page}, {"content", "R"}});
    EXPECT_EQ(tables::webpages.size(), 1) << c.what;
    std::vector<std::string> expected;
    if (*c.reload) expected.push_back(c.reload);
    EXPECT_EQ(reloads, expected) << c.what;
  }
}

TEST(web_forms_uploads, translation_only_from_administrators) {
  uploads_env env;
  testing_web::write_file("html/dict.txt", "page\titem\ten\r\na.htm\thello\tHello\r\n");
  for (auto type : {session::domain, session::user})
    env.post(type, {}, {{"translation", "1"}, {"page", "a.htm"}, {"lang", "en"},
                        {"content", "hello: Hi"}});
  EXPECT_EQ(tables::webpages.size(), 0);
  env.post(session::admin, {}, {{"translation", "1"}, {"page", "a.htm"}, {"lang", "en"},
                                {"content", "hello: Hi"}});
  ASSERT_EQ(tables::webpages.size(), 1);
  EXPECT_EQ(s(tables::webpages.get(tables::webpages.first_id(), "content")),
            "page\titem\ten\r\na.htm\thello\tHi\r\n");
}

}  // namespace
}  // namespace vantrel
