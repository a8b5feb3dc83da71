// The server an end-to-end benchmark starts: the one this build made (the
// build names it in QEV_SERVER_BIN_DEFAULT), unless QEV_SERVER_BIN names
// another. Set before main, so that `make bench` runs each benchmark from a
// fresh clone with no environment of its own.
#pragma once

#include <cstdlib>

namespace qev::bench {

[[maybe_unused]] static const bool server_named = [] { return ::setenv("QEV_SERVER_BIN", QEV_SERVER_BIN_DEFAULT, 0) == 0; }();

}  // namespace qev::bench
