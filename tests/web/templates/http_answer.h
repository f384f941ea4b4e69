#pragma once
// One HTTP answer as the template tests read it: the status line without
// the version, the header lines and the body.
#include <string>

namespace vantrel::testing_templates {

struct http_answer {
  std::string status;  // the status line without the version
  std::string head;    // the header lines, each ending in CR LF
  std::string body;
  bool has(std::string const& line) const { return head.find(line + "\r\n") != std::string::npos; }
  // The value of the header line, "(none)" when there is none.
  std::string value(std::string const& name) const {
    size_t const at = head.find(name + ": ");
    if (at == std::string::npos) return "(none)";
    size_t const end = head.find("\r\n", at);
    return head.substr(at + name.size() + 2, end - at - name.size() - 2);
  }
};

}  // namespace vantrel::testing_templates
