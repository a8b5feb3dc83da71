#include "child_process.hpp"

#include <gtest/gtest.h>

#include "child_launch.hpp"

#include <cstdlib>

namespace qev::test {
namespace {

// The exit code of a killed child.
constexpr UINT kKilled = 0xDEAD;
// In the child: the value of its inherited pipe handle, and the payload.
constexpr const char* kPipeVariable = "QEV_TEST_CHILD_PIPE";
constexpr const char* kPayloadVariable = "QEV_TEST_CHILD_PAYLOAD";

HANDLE handle(std::intptr_t h) { return reinterpret_cast<HANDLE>(h); }

}  // namespace

ChildProcess::ChildProcess(std::string payload, const Work& work) {
  if (const char* pipe = std::getenv(kPipeVariable)) {
    // This process is the child: do the work and end here.
    const HANDLE out = reinterpret_cast<HANDLE>(static_cast<std::intptr_t>(std::strtoll(pipe, nullptr, 10)));
    const char* given = std::getenv(kPayloadVariable);
    const Writer writer = [out](const void* data, std::size_t n) {
      DWORD written = 0;
      return WriteFile(out, data, static_cast<DWORD>(n), &written, nullptr) && written == n;
    };
    std::fflush(stdout);
    ExitProcess(static_cast<UINT>(work(given ? given : "", writer)));
  }
  HANDLE read_end = nullptr, write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, nullptr, 0)) return;
  std::wstring self(32'768, L'\0');
  self.resize(GetModuleFileNameW(nullptr, self.data(), static_cast<DWORD>(self.size())));
  const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
  ChildStart start;
  start.args = {self, wide(std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name())};
  start.env = {{kPipeVariable, std::to_string(reinterpret_cast<std::intptr_t>(write_end))},
               {kPayloadVariable, std::move(payload)}};
  // The child runs this one test whichever shard of the program the parent
  // is: with the shard's variables it would run the test only if it fell
  // in the same shard of a one-test list, and else end at once with 0.
  start.unset_env = {"GTEST_TOTAL_SHARDS", "GTEST_SHARD_INDEX"};
  const HANDLE null_out =
      CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  start.std_handles = {null_out, null_out, null_out};
  start.inherit = {write_end};
  const HANDLE process = start_child(start);
  CloseHandle(null_out);
  CloseHandle(write_end);
  if (!process) {
    CloseHandle(read_end);
    return;
  }
  process_ = reinterpret_cast<std::intptr_t>(process);
  pipe_ = reinterpret_cast<std::intptr_t>(read_end);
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
    if (!ReadFile(handle(pipe_), at, static_cast<DWORD>(n), &got, nullptr) || got == 0) return false;
    at += got;
    n -= got;
  }
  return true;
}

void ChildProcess::kill() { TerminateProcess(handle(process_), kKilled); }

bool ChildProcess::wait_killed(int& status) {
  WaitForSingleObject(handle(process_), INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(handle(process_), &code);
  CloseHandle(handle(process_));
  process_ = -1;
  status = static_cast<int>(code);
  return code == kKilled;
}

}  // namespace qev::test
