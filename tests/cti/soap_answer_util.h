#pragma once
// The answers of the SOAP administration handlers in tests: the answer
// element cut out of its envelope, a keeper that writes every answer to a
// file at the end of a test and has xmllint read them (when it is
// installed), the requests queued for the engine, the whole log, and the
// fixture of the handler tests. Header-only.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "admin/install.h"
#include "config/schema.h"
#include "config/settings.h"
#include "engine_control/queues.h"
#include "foundation/log.h"
#include "foundation/str.h"
#include "tests/config/config_test_util.h"

namespace vantrel::testing_soap {

inline constexpr char const* envelope_start =
    "<env:Envelope xmlns:env=\"http://schemas.xmlsoap.org/soap/envelope/\" "
    "xmlns:sns=\"urn:vantrel:engine-control\"><env:Body>";

// The answer element of an answer envelope; the whole text when it is not
// one.
inline std::string inner(str const& answer) {
  std::string const text(answer.view());
  std::string const end = "</env:Body></env:Envelope>\r\n";
  if (text.rfind(envelope_start, 0) != 0 || text.size() < end.size() ||
      text.compare(text.size() - end.size(), end.size(), end) != 0) {
    return text;
  }
  size_t const from = std::string(envelope_start).size();
  return text.substr(from, text.size() - from - end.size());
}

// Keeps answers; check() has xmllint read them all.
class answer_keeper {
 public:
  std::string keep(str const& answer) {
    answers_.emplace_back(answer.view());
    return inner(answer);
  }
  void check() const {
    std::string files;
    for (size_t i = 0; i < answers_.size(); i++) {
      std::string const name = "answer-" + std::to_string(i) + ".xml";
      std::ofstream(name) << answers_[i];
      files += " " + name;
    }
    if (!files.empty() && std::system("xmllint --version >/dev/null 2>&1") == 0) {
      EXPECT_EQ(std::system(("xmllint --noout" + files).c_str()), 0);
    }
  }

 private:
  std::vector<std::string> answers_;
};

// The names of the requests queued for the engine since the last call
// ("SetupTrunk", "SetPassword" ...).
inline std::vector<std::string> engine_requests() {
  std::vector<std::string> out;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    std::string const text(t.view());
    size_t const at = text.find("<sns:");
    if (at != std::string::npos) {
      out.push_back(text.substr(at + 5, text.find_first_of("> /", at) - at - 5));
    }
  }
  return out;
}

// Every log line since the capture started, each with its extra text.
inline std::string whole_log() {
  std::string out;
  log_mutex.lock("whole_log", __LINE__);
  for (auto const& e : get_global_log().entries) {
    out += std::string(e.message.view()) + " | " + std::string(e.extra.view()) + "\n";
  }
  log_mutex.unlock("whole_log", __LINE__);
  return out;
}

// A working folder, ctrl_run_mutex held, the settings at their defaults,
// the tables declared, admin's hooks installed and the log captured; every
// answer kept by run() is read by xmllint at the end.
class handler_test : public ::testing::Test {
 protected:
  void SetUp() override {
    set_setting_defaults();
    declare_tables();
    // The address book is read late, so its rows outlive declare_tables:
    // start every test without the rows an earlier one made.
    tables::adrbook.clear();
    install_admin_hooks();
    testing_config::start_log_capture();
  }
  void TearDown() override { answers.check(); }

  // Runs the handler on the content; the answer element.
  std::string run(str (*handler)(str const&), std::string const& content) {
    return answers.keep(handler(str(content.c_str())));
  }

  testing_config::temp_workdir dir;
  testing_config::ctrl_lock lock;
  answer_keeper answers;
};

}  // namespace vantrel::testing_soap
