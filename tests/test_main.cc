// Common main of every test program. Tests run like the started server:
// locking is switched on (the server does this when its worker threads
// start) and the string lock is untraced.
#include <gtest/gtest.h>

#include "foundation/mutex.h"
#include "foundation/str.h"
#include "tests/test_python_path.h"

int main(int argc, char** argv) {
  vantrel::testing_support::put_python_first_on_path();
  testing::InitGoogleTest(&argc, argv);
  vantrel::str_mutex_set_debug(0);
  vantrel::single_threaded = 0;
  return RUN_ALL_TESTS();
}
