#pragma once
// Every owner's hook groups, installed as the program runs: the program's
// main calls install_program_hooks() before server_main, and the test of the
// hook tables calls it to see what the program would run with. Call it
// once, before any thread starts.

namespace vantrel {

void install_program_hooks();

}  // namespace vantrel
