// qev-server: the server of a self-hosted Qev community.
#include <cstdio>

#include "proto/version.hpp"

int main() {
  std::printf("qev-server %.*s\n", int(qev::kVersion.size()), qev::kVersion.data());
  return 0;
}
