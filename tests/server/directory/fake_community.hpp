// The running server as the directory code sees it, in memory: settings,
// listed invite codes, counts and the folder of stored files.
#pragma once

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "server/directory/loop.hpp"

namespace qev::directory::testing {

struct FakeCommunity final : Community {
  std::map<std::string, std::string, std::less<>> settings;
  std::vector<std::string> codes;  // invites marked listed, newest first
  std::uint32_t members = 3;
  std::uint32_t online = 1;
  std::filesystem::path files;

  std::optional<std::string> setting(std::string_view key) override {
    auto it = settings.find(key);
    if (it == settings.end()) return std::nullopt;
    return it->second;
  }
  std::uint32_t member_count() override { return members; }
  std::vector<std::string> listed_invite_codes() override { return codes; }
  std::filesystem::path files_folder() override { return files; }
  std::string public_host() override { return "example.org"; }
  std::uint16_t port() override { return 7766; }
  std::uint32_t online_members() override { return online; }
  Status set_invite_listed(std::string_view code, bool listed) override {
    if (listed) codes.insert(codes.begin(), std::string(code));
    else std::erase(codes, std::string(code));
    return {};
  }
  Status store_setting(std::string_view key, std::string_view value) override {
    settings[std::string(key)] = std::string(value);
    return {};
  }
};

}  // namespace qev::directory::testing
