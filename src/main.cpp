// qev-server: the server of a self-hosted Qev community.
#include "platform/command_line.hpp"
#include "platform/console.hpp"
#include "server/app/entry.hpp"

int main(int argc, char** argv) {
  qev::platform::use_utf8_console();
  return qev::platform::end_program(qev::app::main(qev::platform::arguments(argc, argv)));
}
