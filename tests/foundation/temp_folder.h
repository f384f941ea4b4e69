#pragma once
// A fresh folder under /tmp for one test, removed with everything in it when
// the object goes.

#include <stdlib.h>

#include <string>

namespace vantrel {

class temp_folder {
 public:
  temp_folder() {
    char pattern[] = "/tmp/vantrel_test_XXXXXX";
    if (mkdtemp(pattern)) path = pattern;
  }
  ~temp_folder() {
    if (!path.empty()) (void)system(("rm -rf " + path).c_str());
  }
  temp_folder(temp_folder const&) = delete;
  temp_folder& operator=(temp_folder const&) = delete;

  bool ok() const { return !path.empty(); }
  std::string path;
};

}  // namespace vantrel
