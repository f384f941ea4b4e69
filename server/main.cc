// The program `vantrel`: the subsystems install their entry points, then
// the server starts.
#include "engine_control/security.h"
#include "server/startup.h"

int main(int argc, char** argv) {
  vantrel::install_engine_control_hooks();
  return vantrel::server_main(argc, argv);
}
