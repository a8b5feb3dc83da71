// Setting and clearing environment variables in a test, on every system.
// Windows' C runtime knows no empty value: setting "" clears the variable.
//
// Not thread-safe: change the environment only while no other thread of
// the test reads it.
#pragma once

#include <cstdlib>
#include <string>

namespace qev::test {

inline void set_env(const std::string& name, const std::string& value) {
#ifdef _WIN32
  _putenv((name + "=" + value).c_str());
#else
  ::setenv(name.c_str(), value.c_str(), 1);
#endif
}

inline void unset_env(const std::string& name) {
#ifdef _WIN32
  _putenv((name + "=").c_str());
#else
  ::unsetenv(name.c_str());
#endif
}

}  // namespace qev::test
