#pragma once
// The check of the page tests that stored texts add no markup: the pages
// made once per variant text go through python3's html.parser
// (tests/data/admin/html_structure.py), and every variant's pages must show
// the same elements and attribute names as the first variant's.

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/config/config_test_util.h"

namespace vantrel::testing_admin {

// `pages_of` makes the pages of one variant (on fresh tables); returns the
// structure line of each page of the first variant (empty when python3 is
// missing or the run failed, which fails the test).
inline std::vector<std::string> expect_same_markup(
    std::vector<std::string> const& variants,
    std::function<std::vector<std::string>(std::string const&)> const& pages_of) {
  testing_config::temp_workdir files;
  std::string command = std::string("python3 ") + VANTREL_TEST_DATA + "/admin/html_structure.py";
  size_t pages = 0;
  for (size_t v = 0; v < variants.size(); v++) {
    std::vector<std::string> const out = pages_of(variants[v]);
    pages = out.size();
    for (size_t p = 0; p < out.size(); p++) {
      std::string const name =
          files.path + "/" + std::to_string(v) + "_" + std::to_string(p) + ".html";
      std::ofstream(name) << out[p];
      command += " " + name;
    }
  }
  std::string const result = testing_config::run_command(command);
  std::vector<std::string> lines;
  for (size_t from = 0, end; (end = result.find('\n', from)) != std::string::npos; from = end + 1)
    lines.push_back(result.substr(from, end - from));
  EXPECT_EQ(lines.size(), variants.size() * pages) << result;
  if (lines.size() != variants.size() * pages) return {};
  for (size_t v = 1; v < variants.size(); v++) {
    for (size_t p = 0; p < pages; p++)
      EXPECT_EQ(lines[v * pages + p], lines[p]) << "page " << p << " with " << variants[v];
  }
  return std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(pages));
}

}  // namespace vantrel::testing_admin
