// The program `vantrel`: every owner installs its hook groups
// (server/program_hooks.cc), then the server starts. Nothing runs in
// parallel yet, so the groups are in place before any thread reads them.
#include "server/program_hooks.h"
#include "server/startup.h"

int main(int argc, char** argv) {
  vantrel::install_program_hooks();
  return vantrel::server_main(argc, argv);
}
