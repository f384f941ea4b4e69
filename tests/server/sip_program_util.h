#pragma once
// Helpers of the whole-program tests that talk SIP: row files written before
// the start, SIPp runs of the scenarios in tests/data/sipp with texts
// replaced, and checks over the messages a peer traced.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel::testing_program {

// Row `id` of a table folder; `next` is the table's next free id.
inline void write_row(std::string const& dir, char const* table, int id, std::string const& row,
                      int next) {
  std::string const folder = dir + "/" + table;
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/" + std::to_string(id) + ".xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>" << row << "</row>";
  std::ofstream(folder + "/index.txt") << next;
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
inline void write_settings(std::string const& dir, std::string const& elements) {
  std::ofstream(dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>"
                                  << elements << "</pbx-config>";
}

inline void replace_all(std::string& text, std::string const& from, std::string const& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

inline int count_of(std::string const& text, std::string const& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) n++;
  return n;
}

// One SIPp run of a scenario (from the test data, with the replacements made)
// on a local port, `calls` calls long: its exit status and the messages it
// traced (at most 30 s).
struct sipp_run {
  int status = -1;
  std::string messages;
};
inline sipp_run sipp(fixture const& f, std::string const& name, std::string const& data_file,
                     std::vector<std::pair<std::string, std::string>> const& replacements, int port,
                     std::string const& options, int calls = 1) {
  std::string const work = f.base.path + "/sipp-" + name;
  mkdir(work.c_str(), 0700);
  std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + data_file);
  for (auto const& [from, to] : replacements) replace_all(scenario, from, to);
  std::ofstream(work + "/" + name + ".xml") << scenario;
  std::string const command = "cd " + work + " && timeout 30 " + f.ns.exec() + "sipp -sf " + name +
                              ".xml -m " + std::to_string(calls) + " -i 127.0.0.1 -p " +
                              std::to_string(port) + " " + options +
                              " -trace_msg -trace_err >/dev/null 2>&1; echo $?";
  sipp_run r;
  std::string const status = run(command);
  r.status = status.empty() ? -1 : std::stoi(status);
  r.messages = run("cat " + work + "/" + name + "_*_messages.log " + work + "/" + name +
                   "_*_errors.log 2>/dev/null");
  return r;
}

// Registers extension `user` (password "secret" + user) from the local port
// (Digest, 120 s).
inline sipp_run register_phone(fixture const& f, std::string const& user, int port) {
  return sipp(f, "register" + user, "register_digest.xml",
              {{"100@", user + "@"}, {"username=100", "username=" + user},
               {"password=secret", "password=secret" + user}},
              port, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
}

// Whether the texts appear in `trace` in this order; else `missing` names the
// first one not found after its predecessor.
inline bool in_order(std::string const& trace, std::vector<std::string> const& texts,
                     std::string& missing) {
  size_t at = 0;
  for (std::string const& t : texts) {
    at = trace.find(t, at);
    if (at == std::string::npos) {
      missing = t;
      return false;
    }
    at += t.size();
  }
  return true;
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
