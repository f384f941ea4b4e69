#pragma once
// Helpers of the engine control tests: readers that record every message,
// the texts waiting in the queues, and a check of texts with xmllint.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

#include "engine_control/dispatch.h"
#include "engine_control/queues.h"
#include "foundation/str.h"

namespace vantrel::testing_soap {

inline std::string s(str const& t) { return std::string(t.view()); }

// One message seen by a recording reader.
struct seen_message {
  std::string name;
  str content;
};

inline std::vector<seen_message>* recorded = nullptr;

template <int I>
void record_request(str const& content) {
  if (recorded) recorded->push_back({soap_request_name(I), content});
}
template <int I>
void record_event(str const& content) {
  if (recorded) recorded->push_back({soap_event_name(I), content});
}
template <int... I>
constexpr std::array<soap_reader, sizeof...(I)> request_recorders(std::integer_sequence<int, I...>) {
  return {&record_request<I>...};
}
template <int... I>
constexpr std::array<soap_reader, sizeof...(I)> event_recorders(std::integer_sequence<int, I...>) {
  return {&record_event<I>...};
}

// Registers a recording reader for every request and event for the scope,
// then puts the previous readers back.
class recording_readers {
 public:
  recording_readers() {
    recorded = &log;
    auto const rq = request_recorders(std::make_integer_sequence<int, soap_request_count>());
    auto const ev = event_recorders(std::make_integer_sequence<int, soap_event_count>());
    for (int i = 0; i < soap_request_count; ++i) {
      auto id = static_cast<soap_request_id>(i);
      requests[i] = get_request_reader(id);
      set_request_reader(id, rq[i]);
    }
    for (int i = 0; i < soap_event_count; ++i) {
      auto id = static_cast<soap_event_id>(i);
      events[i] = get_event_reader(id);
      set_event_reader(id, ev[i]);
    }
  }
  ~recording_readers() {
    for (int i = 0; i < soap_request_count; ++i) {
      set_request_reader(static_cast<soap_request_id>(i), requests[i]);
    }
    for (int i = 0; i < soap_event_count; ++i) {
      set_event_reader(static_cast<soap_event_id>(i), events[i]);
    }
    recorded = nullptr;
  }
  recording_readers(recording_readers const&) = delete;
  recording_readers& operator=(recording_readers const&) = delete;

  std::vector<seen_message> log;

 private:
  soap_reader requests[soap_request_count];
  soap_reader events[soap_event_count];
};

// Every text passes `xmllint --noout` (an empty result means all passed,
// otherwise xmllint's complaints).
inline std::string xmllint_errors(std::vector<str> const& texts) {
  char folder[] = "/tmp/vantrel_xmllint_XXXXXX";
  if (!mkdtemp(folder)) return "no temporary folder";
  std::string files;
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string const name = std::string(folder) + "/" + std::to_string(i) + ".xml";
    FILE* f = fopen(name.c_str(), "wb");
    if (!f) return "cannot write " + name;
    fwrite(texts[i].get_bytes(), 1, static_cast<size_t>(texts[i].length()), f);
    fclose(f);
    files += " " + name;
  }
  std::string const out = std::string(folder) + "/out.txt";
  int const rc = system(("xmllint --noout" + files + " > " + out + " 2>&1").c_str());
  std::string complaints;
  if (FILE* f = fopen(out.c_str(), "rb")) {
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, f)) > 0) complaints.append(buf, n);
    fclose(f);
  }
  (void)system(("rm -rf " + std::string(folder)).c_str());
  if (rc != 0 && complaints.empty()) complaints = "xmllint failed";
  return complaints;
}

// The file names of the DeleteFile requests waiting for the engine, oldest
// first; every waiting request is taken.
inline std::vector<std::string> take_deleted_files() {
  std::vector<std::string> out;
  for (str t = take_request_text(); !t.empty(); t = take_request_text()) {
    std::string const text = s(t);
    if (text.find("<sns:DeleteFile>") == std::string::npos) continue;
    size_t const a = text.find("<Name>") + 6;
    out.push_back(text.substr(a, text.find("</Name>") - a));
  }
  return out;
}

}  // namespace vantrel::testing_soap
