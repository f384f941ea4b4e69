#pragma once
// Fixture of the report e-mail tests: the mailbox fixture with the web file
// store, the e-mail client's templates and spool as in the program, and the
// spooled messages read back by python3's e-mail parser.

#include <cstdlib>
#include <string>
#include <vector>

#include "clients/email_spool.h"
#include "clients/install.h"
#include "clients/smtp_dialog.h"
#include "config/setting_ids.h"
#include "foundation/file.h"
#include "server/timezone.h"
#include "tests/apps/voicemail/mailbox_fixture.h"
#include "tests/clients/clients_test_util.h"
#include "tests/fixtures/python_run.h"
#include "web/server/dictionary.h"
#include "web/server/install.h"

namespace vantrel::testing_mailbox {

// One line per message: its type, "|", its subject; then one line per leaf
// part: "  ", its type, "|", its Content-Id, "|", the decoded text (line
// ends shown as "\n"), or for a picture what `identify` says of it.
inline char const* const report_script =
    "import sys, email, subprocess\n"
    "from email import policy\n"
    "for name in sys.argv[1:]:\n"
    "  m = email.message_from_bytes(open(name, \"rb\").read(), policy=policy.default)\n"
    "  print(m.get_content_type() + \"|\" + str(m[\"Subject\"]))\n"
    "  for p in (m.iter_parts() if m.is_multipart() else [m]):\n"
    "    data = p.get_payload(decode=True) or b\"\"\n"
    "    if p.get_content_maintype() == \"image\":\n"
    "      open(\"pic.bmp\", \"wb\").write(data)\n"
    "      text = subprocess.run([\"identify\", \"pic.bmp\"], capture_output=True,"
    " text=True).stdout.strip().replace(\"pic.bmp \", \"\")\n"
    "    else:\n"
    "      text = data.decode(\"utf-8\").replace(\"\\r\", \"\").replace(\"\\n\", \"\\\\n\")\n"
    "    print(\"  \" + p.get_content_type() + \"|\" + str(p[\"Content-Id\"]) + \"|\" + text)\n";

class report_test : public mailbox_test {
 protected:
  void SetUp() override {
    mailbox_test::SetUp();
    declare_cdr_tables();
    read_timezones();
    install_web_server_hooks();
    load_dictionary("dict.txt");
    install_clients_hooks();
    install_apps_voicemail_hooks();
    ctrl_write_setting(setting::email_from, "PBX <pbx@example.com>");
    dom("email_from", "Alpha PBX <pbx@a.example>");
  }
  void TearDown() override {
    clients_hook.reset();
    web_hook.reset();
    mailbox_test::TearDown();
  }

  // The spooled messages, each as python3 reads it; the recipients in
  // `to`. The spool is emptied.
  std::string spooled(std::vector<std::string>* to = nullptr) {
    std::string list;
    int n = 0;
    for (auto const& name : testing_clients::spool_messages()) {
      email const m = email_from_spool_text(load_file(str(("spool/" + name).c_str())));
      for (namepair const& r : m.recipients) {
        if (to && r.name == "To") to->push_back(s(r.value));
      }
      str log;
      std::string text = s(smtp_message_text(m, 1700000000, log));
      if (text.size() >= 5 && text.substr(text.size() - 5) == "\r\n.\r\n") {
        text.resize(text.size() - 3);
      }
      std::string const file = "r" + std::to_string(n++) + ".eml";
      testing_python::write_text(file, text);
      list += " " + file;
    }
    if (std::system("rm -rf spool") != 0) return "spool not removed";
    if (list.empty()) return "";
    return testing_python::run_python(report_script, list.substr(1));
  }
};

}  // namespace vantrel::testing_mailbox
