#pragma once
// Helpers of the tests that place calls through the running program: table
// rows of a fresh configuration, domain "localhost" with its extensions,
// SIPp runs of the scenarios in tests/data/sipp and checks of their traces.
#include <sys/stat.h>

#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "tests/server/program_util.h"

namespace vantrel::testing_program {

// Row `id` of a table folder; `next` is the table's next free id.
inline void write_row(std::string const& dir, char const* table, int id, std::string const& row, int next) {
  std::string const folder = dir + "/" + table;
  mkdir(folder.c_str(), 0700);
  std::ofstream(folder + "/" + std::to_string(id) + ".xml")
      << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<row>" << row << "</row>";
  std::ofstream(folder + "/index.txt") << next;
}

inline void replace_all(std::string& text, std::string const& from, std::string const& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// One SIPp run of a scenario (from the test data, with the replacements made)
// on a local port, `calls` calls long: its exit status and the messages it
// traced (at most `seconds`, 30 unless given).
struct sipp_run {
  int status = -1;
  std::string messages;
};
inline sipp_run sipp(fixture const& f, std::string const& name, std::string const& data_file,
              std::vector<std::pair<std::string, std::string>> const& replacements, int port,
              std::string const& options, int calls = 1, int seconds = 30) {
  std::string const work = f.base.path + "/sipp-" + name;
  mkdir(work.c_str(), 0700);
  std::string scenario = read_file(std::string(VANTREL_TEST_DATA) + "/sipp/" + data_file);
  for (auto const& [from, to] : replacements) replace_all(scenario, from, to);
  std::ofstream(work + "/" + name + ".xml") << scenario;
  std::string const command = "cd " + work + " && timeout " + std::to_string(seconds) + " " + f.ns.exec() + "sipp -sf " + name +
                              ".xml -m " + std::to_string(calls) + " -i 127.0.0.1 -p " +
                              std::to_string(port) + " " + options + " -trace_msg -trace_err >/dev/null 2>&1; echo $?";
  sipp_run r;
  std::string const status = run(command);
  r.status = status.empty() ? -1 : std::stoi(status);
  r.messages = run("cat " + work + "/" + name + "_*_messages.log " + work + "/" + name +
                   "_*_errors.log 2>/dev/null");
  return r;
}

// Registers extension `user` from the local port (Digest, 120 s).
inline sipp_run register_phone(fixture const& f, std::string const& user, int port) {
  return sipp(f, "register" + user, "register_digest.xml",
              {{"100@", user + "@"}, {"username=100", "username=" + user},
               {"password=secret", "password=secret" + user}},
              port, "127.0.0.1:5060 -timeout 10 -timeout_error -recv_timeout 3000");
}

// Whether the texts appear in `trace` in this order; else `missing` names the
// first one not found after its predecessor.
inline bool in_order(std::string const& trace, std::vector<std::string> const& texts, std::string& missing) {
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

// Domain "localhost" (row 1) and extensions `users` (passwords "secret"
// and the number) in `dir`, and pbx.xml with the given setting elements.
inline void seed_extensions(std::string const& dir, std::vector<std::string> const& users,
                            std::string const& settings) {
  write_row(dir, "domains", 1, "<name>localhost</name>", 2);
  write_row(dir, "domain_alias", 1, "<domain>1</domain><name>localhost</name>", 2);
  int const next = static_cast<int>(users.size()) + 1;
  for (int id = 1; id < next; id++) {
    std::string const& user = users[id - 1];
    std::string const n = std::to_string(id);
    write_row(dir, "users", id,
              "<alias>" + n + "</alias><domain>1</domain><type>extensions</type><id>" + n + "</id>", next);
    write_row(dir, "user_alias", id, "<user>" + n + "</user><domain>1</domain><name>" + user + "</name>", next);
    write_row(dir, "extensions", id, "<password>secret" + user + "</password>", next);
  }
  std::ofstream(dir + "/pbx.xml") << "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<pbx-config>" << settings
                                  << "</pbx-config>";
}

}  // namespace vantrel::testing_program
