// qev-server: the server of a self-hosted Qev community.
#include "server/app/entry.hpp"
#include "server/platform/command_line.hpp"
#include "server/platform/console.hpp"

int main(int argc, char** argv) {
  qev::platform::use_utf8_console();
  return qev::platform::end_program(qev::app::main(qev::platform::arguments(argc, argv)));
}
