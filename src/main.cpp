// qev-server: the server of a self-hosted Qev community.
#include <string>
#include <vector>

#include "server/app/entry.hpp"

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  return qev::app::main(args);
}
