// Community records as the server shows them to clients: members, channels,
// messages and their reactions and attachments, roles, direct messages and
// groups, relations, invites, and the server with its emoji, sounds and GIFs.
//
// Each record lists its JSON fields once (`schema`, in written order with the
// emission rule of each: see json/schema.hpp). An optional field that is left
// out when it holds nothing is a std::optional (or a list, text, bool or
// number whose default means "nothing") marked `json::omit_default`; a
// std::optional without it is written as null when none. Every member has an initialiser, so a record
// can be built from its leading fields alone (`MemberInfo{"id", "Ann"}`).
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "proto/json/writer.hpp"
#include "proto/records/enums.hpp"
#include "proto/sealed.hpp"

namespace qev::records {


// A member of the community.
struct MemberInfo {
  std::string user_id{};
  std::string name{};  // display name
  MemberRole role = MemberRole::member;
  bool online = false;
  std::int64_t joined_at = 0;           // ms since the Unix epoch
  std::vector<std::int64_t> roles{};    // ids of the roles given to the member
  std::optional<std::string> avatar{};  // file id
  bool idle = false;
  bool bot = false;
  bool dnd = false;
  bool operator==(const MemberInfo&) const = default;
  static constexpr auto schema = json::record("MemberInfo",
      json::field<&MemberInfo::user_id>("user_id"),
      json::field<&MemberInfo::name>("name"),
      json::field<&MemberInfo::role>("role"),
      json::field<&MemberInfo::online>("online"),
      json::field<&MemberInfo::joined_at>("joined_at"),
      json::field<&MemberInfo::roles>("roles", json::omit_default),
      json::field<&MemberInfo::avatar>("avatar", json::omit_default),
      json::field<&MemberInfo::idle>("idle", json::omit_default),
      json::field<&MemberInfo::bot>("bot", json::omit_default),
      json::field<&MemberInfo::dnd>("dnd", json::omit_default));
};

// A text or voice channel.
struct ChannelInfo {
  std::int64_t id = 0;
  ChannelKind kind = ChannelKind::text;
  std::string name{};
  std::string topic{};
  std::int32_t position = 0;  // place among the channels of its kind
  std::optional<std::int64_t> last_message{};
  std::optional<std::string> last_from{};
  bool private_ = false;  // only `view_roles` may see it
  std::vector<std::int64_t> view_roles{};
  bool read_only = false;  // only `post_roles` may post
  std::vector<std::int64_t> post_roles{};
  bool operator==(const ChannelInfo&) const = default;
  static constexpr auto schema = json::record("ChannelInfo",
      json::field<&ChannelInfo::id>("id"),
      json::field<&ChannelInfo::kind>("kind"),
      json::field<&ChannelInfo::name>("name"),
      json::field<&ChannelInfo::topic>("topic"),
      json::field<&ChannelInfo::position>("position"),
      json::field<&ChannelInfo::last_message>("last_message", json::omit_default),
      json::field<&ChannelInfo::last_from>("last_from", json::omit_default),
      json::field<&ChannelInfo::private_>("private", json::omit_default),
      json::field<&ChannelInfo::view_roles>("view_roles", json::omit_default),
      json::field<&ChannelInfo::read_only>("read_only", json::omit_default),
      json::field<&ChannelInfo::post_roles>("post_roles", json::omit_default));
};

struct Reaction {
  std::string emoji{};
  std::vector<std::string> users{};  // member ids
  bool operator==(const Reaction&) const = default;
  static constexpr auto schema = json::record("Reaction",
      json::field<&Reaction::emoji>("emoji"),
      json::field<&Reaction::users>("users"));
};

// An attachment.
struct FileMeta {
  std::string id{};
  std::string name{};
  std::string mime{};
  std::uint64_t size = 0;  // bytes
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool operator==(const FileMeta&) const = default;
  static constexpr auto schema = json::record("FileMeta",
      json::field<&FileMeta::id>("id"),
      json::field<&FileMeta::name>("name"),
      json::field<&FileMeta::mime>("mime"),
      json::field<&FileMeta::size>("size"),
      json::field<&FileMeta::width>("width"),
      json::field<&FileMeta::height>("height"));
};

// One message of a channel, direct message or group.
struct MessageInfo {
  std::int64_t id = 0;
  std::int64_t channel_id = 0;
  std::string author{};  // member id
  std::string content{};
  std::int64_t created_at = 0;
  std::optional<std::int64_t> edited_at{};
  std::optional<std::int64_t> reply_to{};
  std::vector<Reaction> reactions{};
  std::vector<FileMeta> attachments{};
  std::optional<sealed::Sealed> sealed{};  // the end-to-end encrypted body
  bool operator==(const MessageInfo&) const = default;
  static constexpr auto schema = json::record("MessageInfo",
      json::field<&MessageInfo::id>("id"),
      json::field<&MessageInfo::channel_id>("channel_id"),
      json::field<&MessageInfo::author>("author"),
      json::field<&MessageInfo::content>("content"),
      json::field<&MessageInfo::created_at>("created_at"),
      json::field<&MessageInfo::edited_at>("edited_at", json::omit_default),
      json::field<&MessageInfo::reply_to>("reply_to", json::omit_default),
      json::field<&MessageInfo::reactions>("reactions", json::omit_default),
      json::field<&MessageInfo::attachments>("attachments", json::omit_default),
      json::field<&MessageInfo::sealed>("sealed", json::omit_default));
};

struct RoleInfo {
  std::int64_t id = 0;
  std::string name{};
  std::uint32_t color = 0;
  std::int32_t position = 0;
  std::uint64_t perms = 0;  // permission bits
  bool hoist = false;
  bool operator==(const RoleInfo&) const = default;
  static constexpr auto schema = json::record("RoleInfo",
      json::field<&RoleInfo::id>("id"),
      json::field<&RoleInfo::name>("name"),
      json::field<&RoleInfo::color>("color"),
      json::field<&RoleInfo::position>("position"),
      json::field<&RoleInfo::perms>("perms"),
      json::field<&RoleInfo::hoist>("hoist"));
};

// A direct-message conversation.
struct DmSummary {
  std::int64_t id = 0;                         // the conversation's channel id
  std::string with{};                          // the other member's id
  std::optional<std::int64_t> last_message{};  // null when none
  std::optional<std::string> last_from{};
  bool operator==(const DmSummary&) const = default;
  static constexpr auto schema = json::record("DmSummary",
      json::field<&DmSummary::id>("id"),
      json::field<&DmSummary::with>("with"),
      json::field<&DmSummary::last_message>("last_message"),
      json::field<&DmSummary::last_from>("last_from", json::omit_default));
};

// A group conversation.
struct GroupInfo {
  std::int64_t id = 0;  // the group's channel id
  std::vector<std::string> members{};
  std::string name{};
  std::string owner{};
  std::optional<std::int64_t> last_message{};  // null when none
  std::optional<std::string> last_from{};
  bool operator==(const GroupInfo&) const = default;
  static constexpr auto schema = json::record("GroupInfo",
      json::field<&GroupInfo::id>("id"),
      json::field<&GroupInfo::members>("members"),
      json::field<&GroupInfo::name>("name", json::omit_default),
      json::field<&GroupInfo::owner>("owner"),
      json::field<&GroupInfo::last_message>("last_message"),
      json::field<&GroupInfo::last_from>("last_from", json::omit_default));
};

struct Relation {
  std::string user_id{};
  RelationKind kind = RelationKind::friend_;
  bool operator==(const Relation&) const = default;
  static constexpr auto schema = json::record("Relation",
      json::field<&Relation::user_id>("user_id"),
      json::field<&Relation::kind>("kind"));
};

struct InviteInfo {
  std::string code{};
  std::string created_by{};  // member id
  std::int64_t created_at = 0;
  std::uint32_t uses = 0;  // written also when 0
  std::optional<std::uint32_t> max_uses{};
  std::optional<std::int64_t> expires_at{};
  std::optional<std::string> short_{};  // the invite's short link
  bool bot = false;                     // an invite for a bot account
  bool operator==(const InviteInfo&) const = default;
  static constexpr auto schema = json::record("InviteInfo",
      json::field<&InviteInfo::code>("code"),
      json::field<&InviteInfo::created_by>("created_by"),
      json::field<&InviteInfo::created_at>("created_at"),
      json::field<&InviteInfo::uses>("uses"),
      json::field<&InviteInfo::max_uses>("max_uses", json::omit_default),
      json::field<&InviteInfo::expires_at>("expires_at", json::omit_default),
      json::field<&InviteInfo::short_>("short", json::omit_default),
      json::field<&InviteInfo::bot>("bot", json::omit_default));
};

// An element of the list "codes" in the announcement to the home service.
struct InviteCreated {
  std::string code{};
  std::optional<std::int64_t> expires_at{};
  std::optional<std::string> inviter{};
  bool operator==(const InviteCreated&) const = default;
  static constexpr auto schema = json::record("InviteCreated",
      json::field<&InviteCreated::code>("code"),
      json::field<&InviteCreated::expires_at>("expires_at", json::omit_default),
      json::field<&InviteCreated::inviter>("inviter", json::omit_default));
};

struct EmojiInfo {
  std::string id{};
  std::string name{};
  bool animated = false;
  std::string by{};  // member id
  bool operator==(const EmojiInfo&) const = default;
  static constexpr auto schema = json::record("EmojiInfo",
      json::field<&EmojiInfo::id>("id"),
      json::field<&EmojiInfo::name>("name"),
      json::field<&EmojiInfo::animated>("animated"),
      json::field<&EmojiInfo::by>("by"));
};

// A soundboard entry.
struct SoundInfo {
  std::string id{};
  std::string name{};
  std::string emoji{};
  float volume = 1.0f;
  std::string by{};
  std::uint32_t length_ms = 0;
  bool operator==(const SoundInfo&) const = default;
  static constexpr auto schema = json::record("SoundInfo",
      json::field<&SoundInfo::id>("id"),
      json::field<&SoundInfo::name>("name"),
      json::field<&SoundInfo::emoji>("emoji"),
      json::field<&SoundInfo::volume>("volume"),
      json::field<&SoundInfo::by>("by"),
      json::field<&SoundInfo::length_ms>("length_ms"));
};

// A GIF of the server.
struct ImageInfo {
  std::string id{};
  std::string name{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string by{};
  bool operator==(const ImageInfo&) const = default;
  static constexpr auto schema = json::record("ImageInfo",
      json::field<&ImageInfo::id>("id"),
      json::field<&ImageInfo::name>("name"),
      json::field<&ImageInfo::width>("width"),
      json::field<&ImageInfo::height>("height"),
      json::field<&ImageInfo::by>("by"));
};

// The community as clients see it.
struct ServerInfo {
  std::string name{};
  std::string description{};
  std::string fingerprint{};
  std::optional<std::string> icon{};
  std::vector<EmojiInfo> emojis{};
  std::vector<SoundInfo> sounds{};
  std::vector<ImageInfo> gifs{};
  bool bug_reports = false;
  std::uint64_t new_bug_reports = 0;
  bool plugin_submissions = false;
  std::uint64_t new_plugin_submissions = 0;
  std::uint64_t new_skin_submissions = 0;
  std::string giphy_key{};
  std::string klipy_key{};
  std::optional<std::int64_t> afk_channel{};
  std::uint32_t afk_minutes = 0;
  bool operator==(const ServerInfo&) const = default;
  static constexpr auto schema = json::record("ServerInfo",
      json::field<&ServerInfo::name>("name"),
      json::field<&ServerInfo::description>("description"),
      json::field<&ServerInfo::fingerprint>("fingerprint"),
      json::field<&ServerInfo::icon>("icon", json::omit_default),
      json::field<&ServerInfo::emojis>("emojis", json::omit_default),
      json::field<&ServerInfo::sounds>("sounds", json::omit_default),
      json::field<&ServerInfo::gifs>("gifs", json::omit_default),
      json::field<&ServerInfo::bug_reports>("bug_reports", json::omit_default),
      json::field<&ServerInfo::new_bug_reports>("new_bug_reports", json::omit_default),
      json::field<&ServerInfo::plugin_submissions>("plugin_submissions", json::omit_default),
      json::field<&ServerInfo::new_plugin_submissions>("new_plugin_submissions", json::omit_default),
      json::field<&ServerInfo::new_skin_submissions>("new_skin_submissions", json::omit_default),
      json::field<&ServerInfo::giphy_key>("giphy_key", json::omit_default),
      json::field<&ServerInfo::klipy_key>("klipy_key", json::omit_default),
      json::field<&ServerInfo::afk_channel>("afk_channel", json::omit_default),
      json::field<&ServerInfo::afk_minutes>("afk_minutes", json::omit_default));
};

}  // namespace qev::records
