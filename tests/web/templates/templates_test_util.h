#pragma once
// Helpers of the template tests: the web server's environment with the
// templates installed, stored sessions, files of the web folder, and the
// output of an expansion joined.
#include <cstdlib>
#include <fstream>
#include <list>
#include <vector>
#include <map>
#include <string>

#include "foundation/log.h"
#include "tests/web/server/web_test_util.h"
#include "tests/fixtures/templates_recorders.h"
#include "web/server/dictionary.h"
#include "web/server/hooks.h"
#include "web/templates/commands.h"
#include "web/templates/install.h"
#include "web/templates/processor.h"

namespace vantrel::testing_templates {

using testing_web::s;

// web_env with the templates' hooks, an empty dictionary, the log captured
// at every level, and the command resolver and dictionary put back after.
class templates_env : public testing_web::web_env {
 public:
  templates_env() {
    install_web_templates_hooks();
    web_dictionary.files.clear();
    web_dictionary.languages.clear();
    testing_config::start_log_capture();
  }
  ~templates_env() {
    template_command_resolver = handle_ssi;
    web_templates_hook.reset();
    web_dictionary.files.clear();
    web_dictionary.languages.clear();
  }
};

// Stores a session of the type with the page variables; its id.
inline str add_session(session::session_t type, std::map<str, str> const& variables = {}) {
  static int next = 0;
  str const id = str_format("templatetestsess%04d", str::arg_int(++next));
  session& made = sessions[id];
  made.type = type;
  made.variables = variables;
  return id;
}

// A file of the web folder ("html/" of the working folder).
inline void web_file(std::string const& name, std::string const& content) {
  testing_web::write_file("html/" + name, content);
}

inline std::string joined(std::list<str> const& parts) {
  std::string out;
  for (str const& part : parts) out += s(part);
  return out;
}

// How many entries of the log (global: domain 0) hold the text; with
// `level` >= 0 only entries of that level count.
inline int log_count(std::string const& text, int domain = 0, int level = -1) {
  int n = 0;
  log_mutex.lock("log_count", __LINE__);
  log_domain& log = domain == 0 ? get_global_log() : get_domain_log(domain);
  for (auto const& e : log.entries) {
    if (std::string(e.message.view()).find(text) != std::string::npos &&
        (level < 0 || e.level == level)) {
      n++;
    }
  }
  log_mutex.unlock("log_count", __LINE__);
  return n;
}

// Empties the global log and the domain's (when given) and forgets their
// last message, so that a repeat of it is listed again.
inline void fresh_log(int domain = 0) {
  clear_log();
  if (domain != 0) clear_log(domain);
  log_mutex.lock("fresh_log", __LINE__);
  for (log_domain* log : {&get_global_log(), domain != 0 ? &get_domain_log(domain) : nullptr}) {
    if (!log) continue;
    log->last_message = str();
    log->repeat_count = 0;
  }
  log_mutex.unlock("fresh_log", __LINE__);
}

// Whether python3 reads every text: the files (answer<n><suffix>, in the
// working folder) are passed to one interpreter running `loop`, which
// fails on the first it cannot read.
inline bool python_reads_all(std::vector<std::string> const& texts, std::string const& suffix,
                             std::string const& loop) {
  std::string files;
  for (std::size_t n = 0; n < texts.size(); n++) {
    std::string const name = "answer" + std::to_string(n) + suffix;
    std::ofstream(name, std::ios::binary) << texts[n];
    files += " " + name;
  }
  return std::system(("/usr/bin/python3 -S -c '" + loop + "'" + files).c_str()) == 0;
}

inline bool python_reads_json(std::vector<std::string> const& texts) {
  return python_reads_all(texts, ".json",
                          "import json,sys\nfor f in sys.argv[1:]: json.load(open(f))");
}

}  // namespace vantrel::testing_templates
