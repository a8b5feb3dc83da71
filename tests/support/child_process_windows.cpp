#include "child_process.hpp"

#include <gtest/gtest.h>

#include "child_launch.hpp"
#include "time_scale.hpp"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>

namespace qev::test {
namespace {

// The exit code of a killed child.
constexpr UINT kKilled = 0xDEAD;
// In the child: the value of its inherited pipe handle, and the payload.
constexpr const char* kPipeVariable = "QEV_TEST_CHILD_PIPE";
constexpr const char* kPayloadVariable = "QEV_TEST_CHILD_PAYLOAD";

HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

// To the test's output, where ctest shows it beside the test's failures.
void say(const std::string& line) { std::cerr << "[ child process ] " << line << std::endl; }

}  // namespace

ChildProcess::ChildProcess(std::string payload, const Work& work) : payload_(std::move(payload)), work_(work) {
  if (const char* pipe = std::getenv(kPipeVariable)) {
    // This process is the child: do the work and end here.
    const HANDLE out = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::strtoll(pipe, nullptr, 10)));
    const char* given = std::getenv(kPayloadVariable);
    const Writer writer = [out](const void* data, std::size_t n) {
      DWORD written = 0;
      return WriteFile(out, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
    };
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(work_(given ? given : "", writer)));
  }
  if (launch()) return;
  say("the child process could not be started (Windows error " + std::to_string(GetLastError()) +
      "); starting it again");
  restarted_ = true;
  (void)launch();
}

bool ChildProcess::launch() {
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return false;
  std::wstring self(32'768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  ChildStart start;
  start.args = {self, wide(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name())};
  start.env = {{kPipeVariable, std::to_string(reinterpret_cast<std::intptr_t>(write_end))},
               {kPayloadVariable, payload_}};
  // The child runs this one test whichever shard of the program the parent
  // is: with the shard's variables it would run the test only if it fell
  // in the same shard of a one-test list, and else end at once with 0.
  start.unset_env = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"};
  const HANDLE null_out =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  start.std_handles = {null_out, null_out, null_out};
  start.inherit = {write_end};
  const HANDLE process = start_child(start);
  const DWORD error = GetLastError();
  CloseHandle(null_out);
  CloseHandle(write_end);
  if (!process) {
    CloseHandle(read_end);
    SetLastError(error);
    return false;
  }
  process_ = reinterpret_cast<std::intptr_t>(process);
  pipe_ = reinterpret_cast<std::intptr_t>(read_end);
  return true;
}

bool ChildProcess::started_again() {
  if (restarted_ || killed_ || process_ == -1) return false;
  // The pipe's end: the child is ending, or has.
  if (WaitForSingleObject(handle(process_), static_cast<DWORD>(patience().count())) != WAIT_OBJECT_0) return false;
  DWORD code = 0;
  if (!GetExitCodeProcess(handle(process_), &code) || code < 0xC0000000u) return false;
  char text[32];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(code));
  say(std::string("the child process never started (it ended with exit code ") + text +
      " and wrote nothing); starting it again");
  restarted_ = true;
  CloseHandle(handle(process_));
  CloseHandle(handle(pipe_));
  process_ = pipe_ = -1;
  return launch();
}

ChildProcess::~ChildProcess() {
  if (process_ != -1) {
    kill();
    int status = 0;
    (void)wait_killed(status);
  }
  if (pipe_ != -1) CloseHandle(handle(pipe_));
}

bool ChildProcess::read(void* data, std::size_t n) {
  auto* at = static_cast<char*>(data);
  while (n > 0) {
    DWORD got = 0;
    if (!ReadFile(handle(pipe_), at, static_cast<DWORD>(n), &got, nullptr) || got == 0) {
      if (received_ == 0 && started_again()) continue;
      return false;
    }
    received_ += got;
    at += got;
    n -= got;
  }
  return true;
}

void ChildProcess::kill() {
  if (process_ == -1) return;  // never started: -1 would name every process, or this one
  killed_ = true;
  TerminateProcess(handle(process_), kKilled);
}

bool ChildProcess::wait_killed(int& status) {
  if (process_ == -1) {
    status = -1;
    return false;
  }
  WaitForSingleObject(handle(process_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle(process_), &code);
  CloseHandle(handle(process_));
  process_ = -1;
  status = static_cast<int>(code);
  return code == kKilled;
}

}  // namespace qev::test
