// qev-server: the server of a self-hosted Qev community.
#include "server/app/entry.hpp"
#include "server/platform/command_line.hpp"

int main(int argc, char** argv) { return qev::app::main(qev::platform::arguments(argc, argv)); }
