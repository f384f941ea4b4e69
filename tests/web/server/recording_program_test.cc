// Recording control on the running program in a private network namespace,
// during a real call: a python3 phone 100 calls 101 (both send audio), the
// call is taped from the answer (100's internal calls are recorded), and
// 100's page with Basic credentials steers the recording: "on" records
// into a file until "off", "mute" and "unmute" act on both legs, another
// text does nothing, "abort" deletes the taped file.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "config/run_mutex.h"
#include "config/schema.h"
#include "config/settings.h"
#include "tests/fixtures/pbx_rows.h"
#include "tests/server/program_util.h"

namespace vantrel {
namespace {

using namespace testing_program;

void write_recording_configuration(std::string const& dir) {
  set_setting_defaults();
  enciphered_values_seen = false;  // this folder gets a column key of its own
  char old[4096];
  ASSERT_TRUE(getcwd(old, sizeof old));
  ASSERT_EQ(chdir(dir.c_str()), 0);
  ctrl_run_mutex.lock("recording_program", __LINE__);
  declare_tables();
  {
    using namespace testing_rows;
    int const local = make_domain("localhost");
    for (auto const& [name, sip, web] : {std::tuple{"100", "sip100", "pw100"}, std::tuple{"101", "sip101", "pw101"}}) {
      int const account = make_account(local, name);
      int const row = tables::users.get(account, "id").to_int();
      tables::extensions.set(row, "password", sip);
      tables::extensions.set(row, "web_pass", web);
      if (std::string(name) == "100") tables::extensions.set(row, "rec_internal", "true");
      tables::extensions.write_row(row, false);
    }
    for (int setting : {setting::log_event_app, setting::log_event_webserver, setting::log_event_general}) {
      ctrl_write_setting(setting, str("9"));
    }
    (void)save_config();
  }
  ctrl_run_mutex.unlock("recording_program", __LINE__);
  ASSERT_EQ(chdir(old), 0);
}

std::string recording_logs(std::string const& dir) {
  return run("cat " + dir + "/log-* 2>/dev/null");
}

// The sizes after a label: "on1 4000 " -> {4000}.
std::vector<long> sizes_of(std::string const& lines, std::string const& label) {
  std::istringstream in(lines);
  std::string line;
  std::vector<long> out;
  while (std::getline(in, line)) {
    std::istringstream words(line);
    std::string first;
    words >> first;
    if (first != label) continue;
    long size = 0;
    while (words >> size) out.push_back(size);
  }
  return out;
}

TEST(web_server_recording_program, steered_during_a_call) {
  if (!usable() || system("curl --version >/dev/null 2>&1 && python3 -c '' 2>/dev/null") != 0)
    GTEST_SKIP() << "needs root, ip, ss, curl and python3";
  fixture f;
  ASSERT_TRUE(f.ns.usable());
  write_recording_configuration(f.dir);
  std::string const out = f.base.path + "/out";
  mkdir(out.c_str(), 0700);
  std::string const recordings = f.dir + "/recordings";
  std::string const script =
      "cd " + out + "\nU=http://127.0.0.1:8080\nR=" + recordings + "\n"
      "rec() { curl -s -m 10 -u 100@localhost:pw100 -o /dev/null \"$U/usr_page.htm?auth=basic&rec=$1\"; }\n"
      "sizes() { echo \"$1 $(find $R -name 'msg*' -printf '%s ' 2>/dev/null)\" >> sizes.txt; }\n"
      "python3 " + std::string(VANTREL_TEST_DATA) + "/web/recorded_call.py localhost sip100 sip101 " +
      out + "/connected " + out + "/stop 40 > call.txt 2>&1 &\n"
      "for i in $(seq 150); do [ -f connected ] && break; sleep 0.1; done\n"
      "sleep 0.5\n"
      "rec on; sleep 3\n"
      "rec off; sleep 1; sizes off; sleep 1.5; sizes off\n"
      "rec mute; rec unmute; rec loud\n"
      "rec abort; sleep 1; find $R -type f | sort > aborted.txt\n"
      "touch stop; wait\n";
  std::ofstream(f.base.path + "/call.sh") << script;
  {
    server_process server(f.ns, f.dir);
    ASSERT_TRUE(wait_sip(f.ns)) << f.output();
    ASSERT_TRUE(wait_listening(f.ns, 8080)) << f.output();
    run("timeout 60 " + f.ns.exec() + "sh " + f.base.path + "/call.sh");
    server.stop(SIGTERM);
  }
  std::string const call = read_file(out + "/call.txt");
  EXPECT_EQ(call.substr(0, call.find("rtp sent")), "register 101 200\nanswered 200\nbye 200\n") << call;

  // The engine hands a recording to its file in large blocks and at the
  // end: the file of "on" is there once "off" ended it, with the audio of
  // the seconds between (GSM, 1625 bytes a second), and stays so.
  std::string const sizes = read_file(out + "/sizes.txt");
  std::vector<long> const off = sizes_of(sizes, "off");
  ASSERT_EQ(off.size(), 2u) << sizes;
  EXPECT_GT(off[0], 2 * 1625) << sizes;
  EXPECT_EQ(off[1], off[0]) << sizes;
  EXPECT_EQ(run("find " + recordings + " -name 'msg*' -printf '%s'"), std::to_string(off[0]));

  // The call was taped from the answer; "abort" stopped that and deleted
  // its file, which the end of the call does not bring back.
  std::string const logs = recording_logs(f.dir);
  std::smatch taped;
  ASSERT_TRUE(std::regex_search(logs, taped, std::regex("being recorded at (recordings/localhost/100/[^ \n]+)")))
      << logs;
  EXPECT_EQ(read_file(out + "/aborted.txt").find(taped[1].str()), std::string::npos);
  EXPECT_EQ(run("find " + recordings + "/localhost -type f 2>/dev/null"), "");

  for (std::string const& line :
       std::vector<std::string>{"Turn recording on, user <sip:100@localhost>", "Turn recording off, user <sip:100@localhost>",
        "User 100 aborted recording of " + taped[1].str()}) {
    EXPECT_NE(logs.find(line), std::string::npos) << line;
  }
  // One line per leg of the call: the second is written as a repeat.
  for (std::string const line : {"User 100 muted recording", "User 100 unmuted recording"}) {
    EXPECT_TRUE(std::regex_search(logs, std::regex(line + "\n[^\n]*Last message repeated 2 times"))) << line;
  }
  EXPECT_EQ(logs.find("loud"), std::string::npos);
  if (HasFailure()) ADD_FAILURE() << f.output() << "\n" << logs.substr(logs.size() > 20000 ? logs.size() - 20000 : 0);
}

}  // namespace
}  // namespace vantrel
