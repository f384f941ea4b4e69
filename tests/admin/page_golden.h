#pragma once
// Golden page rows of the administration tests: a producer's text compared
// byte for byte with a file of tests/data/admin/, which xmllint's HTML
// parser must read without a complaint (inside a table of a page). With
// VANTREL_WRITE_GOLDEN set in the environment the files are written
// instead (review the difference before committing it). And a snapshot of
// every file below a folder, to show that a view wrote nothing.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "tests/config/config_test_util.h"

namespace vantrel::testing_admin {

inline void expect_golden(std::string const& name, std::string const& text,
                          std::string const& scratch_folder) {
  std::string const path = std::string(VANTREL_TEST_DATA) + "/admin/" + name;
  if (getenv("VANTREL_WRITE_GOLDEN") != nullptr) {
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  std::string const golden = testing_config::read_bytes(path);
  ASSERT_FALSE(golden.empty()) << "missing " << path;
  EXPECT_EQ(text, golden) << name;
  if (system("xmllint --version >/dev/null 2>&1") != 0) return;
  std::string const page = scratch_folder + "/" + name;
  std::ofstream(page, std::ios::binary)
      << "<!DOCTYPE html><html><head><title>t</title></head><body><table>\n"
      << golden << "</table></body></html>\n";
  EXPECT_EQ(testing_config::run_command("xmllint --html --noout " + page), "") << name;
}

// Path -> bytes of every regular file below the folder.
inline std::map<std::string, std::string> folder_snapshot(std::string const& folder) {
  std::map<std::string, std::string> out;
  for (auto const& e : std::filesystem::recursive_directory_iterator(folder)) {
    if (e.is_regular_file()) out[e.path().string()] = testing_config::read_bytes(e.path().string());
  }
  return out;
}

}  // namespace vantrel::testing_admin
