// The program `vantrel`: the subsystems install their entry points, then
// the server starts.
#include "server/startup.h"

int main(int argc, char** argv) { return vantrel::server_main(argc, argv); }
