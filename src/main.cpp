// qev-server: the server of a self-hosted Qev community.
#include <cstdio>

int main() {
  std::printf("qev-server %s\n", QEV_VERSION);
  return 0;
}
