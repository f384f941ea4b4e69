#include "tests/test_python_path.h"

#include <cstdlib>
#include <string>

namespace vantrel::testing_support {

void put_python_first_on_path() {
#ifdef VANTREL_PYTHON_DIR
  char const* const path = std::getenv("PATH");
  std::string const with_python = std::string(VANTREL_PYTHON_DIR) + (path ? ":" + std::string(path) : "");
  ::setenv("PATH", with_python.c_str(), 1);
#endif
}

}  // namespace vantrel::testing_support
