// Request bodies of the community's emoji, GIFs and soundboard: adding,
// renaming and removing them, changing and playing sounds.
//
// A "file_id" names an upload of the sender. Readers check kinds only: a
// volume of any sign or size, a name of any form reach the handler, which
// checks rights, names, files and ranges.
//
// Thread safety: plain data.
#pragma once

#include <optional>
#include <string>

#include "proto/json/schema.hpp"

namespace qev::requests {

struct AddEmoji {
  std::string name{};
  std::string file_id{};
  bool animated = false;
  bool operator==(const AddEmoji&) const = default;
  static constexpr auto schema = json::struct_variant("add_emoji",
      json::field<&AddEmoji::name>("name"),
      json::field<&AddEmoji::file_id>("file_id"),
      json::field<&AddEmoji::animated>("animated", json::Default));
};

struct RemoveEmoji {
  std::string id{};
  bool operator==(const RemoveEmoji&) const = default;
  static constexpr auto schema = json::struct_variant("remove_emoji", json::field<&RemoveEmoji::id>("id"));
};

struct RenameEmoji {
  std::string id{};
  std::string name{};
  bool operator==(const RenameEmoji&) const = default;
  static constexpr auto schema = json::struct_variant("rename_emoji",
      json::field<&RenameEmoji::id>("id"),
      json::field<&RenameEmoji::name>("name"));
};

struct AddGif {
  std::string name{};
  std::string file_id{};
  bool operator==(const AddGif&) const = default;
  static constexpr auto schema = json::struct_variant("add_gif",
      json::field<&AddGif::name>("name"),
      json::field<&AddGif::file_id>("file_id"));
};

struct RemoveGif {
  std::string id{};
  bool operator==(const RemoveGif&) const = default;
  static constexpr auto schema = json::struct_variant("remove_gif", json::field<&RemoveGif::id>("id"));
};

struct RenameGif {
  std::string id{};
  std::string name{};
  bool operator==(const RenameGif&) const = default;
  static constexpr auto schema = json::struct_variant("rename_gif",
      json::field<&RenameGif::id>("id"),
      json::field<&RenameGif::name>("name"));
};

struct AddSound {
  std::string file_id{};  // the uploaded sound file
  std::string name{};
  std::string emoji{};  // empty for none
  float volume = 1.0f;  // 1.0 is full volume
  bool operator==(const AddSound&) const = default;
  static constexpr auto schema = json::struct_variant("add_sound",
      json::field<&AddSound::file_id>("file_id"),
      json::field<&AddSound::name>("name"),
      json::field<&AddSound::emoji>("emoji", json::Default),
      json::field<&AddSound::volume>("volume", json::Default));
};

// A field that is none leaves that property of the sound unchanged.
struct EditSound {
  std::string id{};
  std::optional<std::string> name{};
  std::optional<std::string> emoji{};
  std::optional<float> volume{};
  bool operator==(const EditSound&) const = default;
  static constexpr auto schema = json::struct_variant("edit_sound",
      json::field<&EditSound::id>("id"),
      json::field<&EditSound::name>("name", json::OptionalDefault),
      json::field<&EditSound::emoji>("emoji", json::OptionalDefault),
      json::field<&EditSound::volume>("volume", json::OptionalDefault));
};

struct RemoveSound {
  std::string id{};
  bool operator==(const RemoveSound&) const = default;
  static constexpr auto schema = json::struct_variant("remove_sound", json::field<&RemoveSound::id>("id"));
};

// Plays a stored sound file to the sender's voice channel.
struct PlaySound {
  std::string sound{};  // the sound file's id
  std::string name{};
  std::string emoji{};
  float volume = 1.0f;  // the dispatcher holds it to 0..1
  bool operator==(const PlaySound&) const = default;
  static constexpr auto schema = json::struct_variant("play_sound",
      json::field<&PlaySound::sound>("sound"),
      json::field<&PlaySound::name>("name", json::Default),
      json::field<&PlaySound::emoji>("emoji", json::Default),
      json::field<&PlaySound::volume>("volume", json::Default));
};

}  // namespace qev::requests
