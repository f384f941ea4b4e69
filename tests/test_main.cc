// Common main of every test program. Tests run like the started server:
// locking is switched on (the server does this when its worker threads
// start) and the string lock is untraced.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "foundation/mutex.h"
#include "foundation/str.h"

int main(int argc, char** argv) {
#ifdef VANTREL_PYTHON_DIR
  // python3 straight from its interpreter, not through a launcher script
  // (tests/CMakeLists.txt).
  char const* const path = std::getenv("PATH");
  std::string const with_python =
      std::string(VANTREL_PYTHON_DIR) + (path ? ":" + std::string(path) : "");
  ::setenv("PATH", with_python.c_str(), 1);
#endif
  testing::InitGoogleTest(&argc, argv);
  vantrel::str_mutex_set_debug(0);
  vantrel::single_threaded = 0;
  return RUN_ALL_TESTS();
}
