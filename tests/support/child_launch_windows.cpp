#include "child_launch.hpp"

#include <algorithm>
#include <cwctype>
#include <mutex>
#include <set>

namespace qev::test {
namespace {

// One argument as the C runtime's parser reads it back: in quotes when it
// has white space or quotes or is empty; backslashes doubled before a quote.
std::wstring quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\n\v\"") == std::wstring::npos) return arg;
  std::wstring out = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    out.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    out.push_back(c);
  }
  out.append(backslashes * 2, L'\\');
  out.push_back(L'"');
  return out;
}

std::wstring upper(std::wstring_view name) {
  std::wstring out(name);
  for (wchar_t& c : out) c = static_cast<wchar_t>(std::towupper(c));
  return out;
}

std::wstring name_of(std::wstring_view entry) {
  // "=C:=C:\..." entries name a drive's folder: their name starts after
  // the first "=".
  return std::wstring(entry.substr(0, entry.find(L'=', 1)));
}

// The environment block: sorted by name ignoring case, as Windows wants.
std::wstring environment(const ChildStart& start) {
  std::set<std::wstring> drop;  // upper-case names
  for (const auto& [name, value] : start.env) drop.insert(upper(wide(name)));
  for (const auto& name : start.unset_env) drop.insert(upper(wide(name)));
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW()) {
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      if (!drop.contains(upper(name_of(e)))) entries.emplace_back(e);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : start.env) entries.push_back(wide(name) + L"=" + wide(value));
  std::sort(entries.begin(), entries.end(),
            [](const std::wstring& a, const std::wstring& b) { return upper(name_of(a)) < upper(name_of(b)); });
  std::wstring out;
  for (const auto& e : entries) out += e + L'\0';
  out += L'\0';
  return out;
}

// Inheritable handles exist only while this lock is held, so that no child
// takes another child's pipe.
std::mutex inherit_mu;

}  // namespace

std::wstring wide(std::string_view utf8) {
  // Each byte that begins no valid sequence becomes the unpaired surrogate
  // U+DC00 + byte, as a Linux argument of those bytes would reach the
  // program: text that is not valid, which the program must refuse.
  std::wstring out;
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(utf8[i]); };
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char b = byte(i);
    const std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
    char32_t c = len == 1 ? b : len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
    bool ok = len != 0 && i + len <= utf8.size();
    for (std::size_t k = 1; ok && k < len; ++k) {
      ok = (byte(i + k) & 0xC0) == 0x80;
      c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    ok = ok && c >= kLeast[len] && c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF);
    if (!ok) {
      out += static_cast<wchar_t>(0xDC00 | b);
      ++i;
    } else if (c >= 0x10000) {
      out += static_cast<wchar_t>(0xD800 + ((c - 0x10000) >> 10));
      out += static_cast<wchar_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
      i += len;
    } else {
      out += static_cast<wchar_t>(c);
      i += len;
    }
  }
  return out;
}

HANDLE start_child(const ChildStart& start) {
  std::wstring command;
  for (const auto& arg : start.args) command += (command.empty() ? L"" : L" ") + quoted(arg);
  std::wstring env = environment(start);

  std::lock_guard lock(inherit_mu);
  std::array<HANDLE, 3> inherited{};
  for (std::size_t i = 0; i < 3; ++i) {
    if (!DuplicateHandle(GetCurrentProcess(), start.std_handles[i], GetCurrentProcess(), &inherited[i], 0, TRUE,
                         DUPLICATE_SAME_ACCESS))
      inherited[i] = nullptr;
  }
  STARTUPINFOEXW info{};
  info.StartupInfo.cb = sizeof info;
  info.StartupInfo.dwFlags = STARTF_USESTDHANDLES | STARTF_USESHOWWINDOW;
  info.StartupInfo.wShowWindow = 0;  // SW_HIDE: no window flashes up
  info.StartupInfo.hStdInput = inherited[0];
  info.StartupInfo.hStdOutput = inherited[1];
  info.StartupInfo.hStdError = inherited[2];
  // Where the system honours it, the list keeps every other inheritable
  // handle (a socket, say) out of the child too.
  for (HANDLE h : start.inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  std::vector<HANDLE> listed(start.inherit);
  for (HANDLE h : inherited)
    if (h && std::find(listed.begin(), listed.end(), h) == listed.end()) listed.push_back(h);
  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> attributes(size);
  auto* list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
  DWORD flags = start.flags | CREATE_UNICODE_ENVIRONMENT;
  if (size > 0 && InitializeProcThreadAttributeList(list, 1, 0, &size) &&
      UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, listed.data(),
                                listed.size() * sizeof(HANDLE), nullptr, nullptr)) {
    info.lpAttributeList = list;
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  PROCESS_INFORMATION process{};
  const bool started =
      CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, flags, env.data(),
                     start.cwd.empty() ? nullptr : start.cwd.c_str(), &info.StartupInfo, &process);
  const DWORD error = started ? 0 : GetLastError();
  if (info.lpAttributeList) DeleteProcThreadAttributeList(list);
  for (HANDLE h : start.inherit) SetHandleInformation(h, HANDLE_FLAG_INHERIT, 0);
  for (HANDLE h : inherited)
    if (h) CloseHandle(h);
  if (!started) {
    SetLastError(error);  // for the caller, past the clean-up above
    return nullptr;
  }
  CloseHandle(process.hThread);
  return process.hProcess;
}

}  // namespace qev::test
