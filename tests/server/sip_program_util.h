#pragma once
// Helpers of the whole-program tests that talk SIP, beside call_util.h's:
// extensions and settings written before the start, python3 peers and
// peer programs (kamailio) run in the test's namespace.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/call_util.h"

namespace vantrel::testing_program {

// Domain "localhost" (row 1 of domains and domain_alias) with the further
// columns of its row.
inline void write_localhost(std::string const& dir, std::string const& columns = "") {
  write_row(dir, "domains", 1, "<name>localhost</name>" + columns, 2);
  write_row(dir, "domain_alias", 1, "<domain>1</domain><name>localhost</name>", 2);
}

// Extension `name` (row `id` of users, user_alias and extensions, in domain
// 1) with the password; `next` is the next free id of the three tables.
inline void write_extension(std::string const& dir, int id, std::string const& name,
                            std::string const& password, int next) {
  std::string const n = std::to_string(id);
  write_row(dir, "users", id,
            "<alias>" + n + "</alias><domain>1</domain><type>extensions</type><id>" + n + "</id>",
            next);
  write_row(dir, "user_alias", id, "<user>" + n + "</user><domain>1</domain><name>" + name + "</name>",
            next);
  write_row(dir, "extensions", id, "<password>" + password + "</password>", next);
}

// The settings file with the given elements (detailed SIP and call logs help
// a failing run show where it stopped).
inline void write_pbx_settings(std::string const& dir, std::string const& elements) {
  std::ofstream(dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                                  << elements << "</pbx-config>";
}

// The scenario text that ends a call: the phone sends BYE (with its own
// dialog's From and To lines) or takes the other side's BYE.
inline std::string hangup(bool sends, std::string const& from_line, std::string const& to_line) {
  if (!sends) return read_file(std::string(VANTREL_TEST_DATA) + "/sipp/hangup_take_bye.xml");
  std::string text = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/hangup_send_bye.xml");
  replace_all(text, "FROM_LINE", from_line);
  replace_all(text, "TO_LINE", to_line);
  return text;
}

// Runs a python3 program inside the namespace; its standard output (the
// program ends by itself within `seconds`).
inline std::string python_in(fixture const& f, std::string const& name, std::string const& source,
                             int seconds) {
  std::string const path = f.base.path + "/" + name + ".py";
  std::ofstream(path) << source;
  return run("timeout " + std::to_string(seconds) + " " + f.ns.exec() + "python3 " + path + " 2>&1");
}

// A peer program (kamailio, say) in the namespace, started at once with its
// output in `output`; stopped with SIGTERM, then SIGKILL, when destroyed.
class peer_process {
 public:
  peer_process(fixture const& f, std::vector<std::string> words, std::string output)
      : output_(std::move(output)) {
    words.insert(words.begin(), {"ip", "netns", "exec", f.ns.name()});
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      int fd = open(output_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
      if (fd >= 0) {
        dup2(fd, 1);
        dup2(fd, 2);
      }
      execvp("ip", argv.data());
      _exit(127);
    }
  }
  ~peer_process() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    for (int i = 0; i < 50; i++) {
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) return;
      usleep(100000);
    }
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  peer_process(peer_process const&) = delete;
  peer_process& operator=(peer_process const&) = delete;

  std::string output() const { return read_file(output_); }
  // Waits (at most `seconds`) until the output holds the text.
  bool wait_for(std::string const& text, int seconds) const {
    for (int i = 0; i < seconds * 10; i++) {
      if (output().find(text) != std::string::npos) return true;
      usleep(100000);
    }
    return false;
  }

 private:
  std::string output_;
  pid_t pid_ = -1;
};

}  // namespace vantrel::testing_program
