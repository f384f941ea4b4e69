#pragma once
// Where the build found python3 behind a launcher script (a script that picks
// an interpreter on every start, seconds each on a busy machine), the
// interpreter it picks goes first on PATH, so tests and the peers they start
// run it directly (tests/CMakeLists.txt). Otherwise PATH stays as it is.

namespace vantrel::testing_support {

void put_python_first_on_path();

}  // namespace vantrel::testing_support
