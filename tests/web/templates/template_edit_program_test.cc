// Editing pages and texts on the running program, with curl in a private
// network namespace: an empty log-in page and a template whose tags do not
// close are refused with a line that says why (the log-in page still
// answers), an edited page leaves the shipped one at /shipped/; the common
// texts are loaded, one is changed and saved, and after a restart the
// changed text shows and every other text is as it was.
#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <memory>
#include <string>

#include "crypto/digest.h"
#include "tests/server/program_util.h"
#include "tests/web/server/login_program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;
using namespace testing_login;

// The text of the editor's XML answer (<content>...</content>), unescaped.
std::string editor_text(std::string const& xml) {
  size_t const from = xml.find("<content>");
  size_t const to = xml.find("</content>");
  if (from == std::string::npos || to == std::string::npos) return "";
  std::string text = xml.substr(from + 9, to - from - 9);
  std::string out;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    size_t const semi = text.find(';', i);
    std::string const name = text.substr(i + 1, semi - i - 1);
    if (name == "amp") out += '&';
    else if (name == "lt") out += '<';
    else if (name == "gt") out += '>';
    else if (name == "quot") out += '"';
    else if (name == "apos") out += '\'';
    else if (!name.empty() && name[0] == '#') out += static_cast<char>(std::stoi(name.substr(1)));
    i = semi;
  }
  return out;
}

TEST(web_templates_edit_program, refusals_way_back_and_texts_kept) {
  if (!usable() || system("curl --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "needs root, ip, ss and curl";
  fixture f;
  if (!f.ns.usable()) GTEST_SKIP() << "no network namespace";
  write_login_configuration(f.dir, std::string(md5_hex(str("adminpw")).view()), "300");
  auto server = std::make_unique<server_process>(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  std::string const jar = f.base.path + "/admin.jar";
  auto log_in = [&] {
    unlink(jar.c_str());
    std::ofstream(f.base.path + "/login.sh")
        << login_into_jar(jar, "http://127.0.0.1:8080", "login=1&login_account=admin&login_password=adminpw");
    run("timeout 20 " + f.ns.exec() + "sh " + f.base.path + "/login.sh");
    return read_file(jar).find("\tsession\t") != std::string::npos;
  };
  ASSERT_TRUE(log_in());
  std::string const curl = "timeout 20 " + f.ns.exec() + "curl -s -b " + jar + " ";
  auto save_page = [&](std::string const& page, std::string const& content) {
    std::string const file = f.base.path + "/content.txt";
    std::ofstream(file) << content;
    return run(curl + "--data 'templates=Save&page=" + page + "' --data-urlencode content@" + file +
               " http://127.0.0.1:8080/reg_templates.htm");
  };
  struct refusal {
    std::string page, content, line;
  } const refusals[] = {
      {"login.htm", "",
       "Page login.htm not saved: an empty log-in page would let nobody log in."},
      {"login.htm", "<p>{lng login_title}</p>",
       "Page login.htm not saved: a log-in page without the fields login_account and "
       "login_password would let nobody log in."},
      {"usr_index.htm", "<p>\n<p>{ssi varh x</p>",
       "Page usr_index.htm not saved: line 2: {ssi is not closed."},
      {"usr_index.htm", "{ssi nosuch x}", "Page usr_index.htm not saved: line 1: unknown command nosuch."},
      {"usr_index.htm", "{loop start missed}<td>",
       "Page usr_index.htm not saved: line 1: {loop start} has no {loop end}."},
  };
  for (refusal const& r : refusals) {
    std::string const page = save_page(r.page, r.content);
    EXPECT_NE(page.find(r.line), std::string::npos) << r.line << "\n" << page;
  }
  // (Without the cookie: the log-in page ends a session.)
  std::string const anonymous = "timeout 20 " + f.ns.exec() + "curl -s ";
  std::string const login = run(anonymous + "-w '%{http_code}' http://127.0.0.1:8080/login.htm");
  EXPECT_NE(login.find("name=\"login_account\""), std::string::npos) << login;
  EXPECT_EQ(login.substr(login.size() - 3), "200");

  // An edit that works is saved; the shipped page stays one address away.
  std::string const saved_page = save_page("reg_index.htm", "<p id=\"edited\">edited</p>");
  EXPECT_NE(saved_page.find("Page reg_index.htm saved; /shipped/reg_index.htm shows the page as shipped."),
            std::string::npos) << saved_page;
  EXPECT_NE(run(curl + "http://127.0.0.1:8080/reg_index.htm").find("id=\"edited\""),
            std::string::npos);
  std::string const shipped = run(curl + "http://127.0.0.1:8080/shipped/reg_index.htm");
  EXPECT_EQ(shipped.find("id=\"edited\""), std::string::npos) << shipped;
  EXPECT_NE(shipped.find("id=\"first_steps\""), std::string::npos) << shipped;

  // The common texts as the editor loads them; one line changed.
  std::string const load =
      curl + "'http://127.0.0.1:8080/ajax.htm?action=load_translation&page=&lang=en'";
  std::string const loaded = editor_text(run(load));
  ASSERT_NE(loaded.find("login_account: Account\r\n"), std::string::npos) << loaded;
  std::string edited = loaded;
  edited.replace(edited.find("logout: Log out"), 15, "logout: Sign out");
  std::string const file = f.base.path + "/texts.txt";
  std::ofstream(file) << edited;
  std::string const saved = run(curl + "--data 'translation=Save&page=&lang=en' --data-urlencode content@" +
                                file + " http://127.0.0.1:8080/reg_templates.htm");
  EXPECT_NE(saved.find("Texts of the common texts in &#34;en&#34; saved: 1 changed, the others kept."),
            std::string::npos)
      << saved;

  server->stop(SIGTERM);
  server = std::make_unique<server_process>(f.ns, f.dir);
  ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
  ASSERT_TRUE(log_in());
  EXPECT_EQ(editor_text(run(load)), edited);
  std::string const after = run(anonymous + "http://127.0.0.1:8080/login.htm");
  for (char const* label : {"<label>Account <input", "<label>Password <input", "value=\"Log in\""})
    EXPECT_NE(after.find(label), std::string::npos) << label << "\n" << after;
  EXPECT_NE(run(curl + "http://127.0.0.1:8080/reg_status.htm").find("Sign out"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output() << program_logs(f.dir);
}

}  // namespace
}  // namespace vantrel
