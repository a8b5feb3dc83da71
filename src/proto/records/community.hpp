// Community records as the server shows them to clients: members, channels,
// messages and their reactions and attachments, roles, direct messages and
// groups, relations, invites, and the server with its emoji, sounds and GIFs.
//
// Each record lists its JSON fields once (`fields`, in written order with the
// presence rule of each: see json/writer.hpp). An optional field that is left
// out when it holds nothing is a std::optional (or a list, text, bool or
// number whose default means "nothing"); a std::optional written as null when
// none carries `json::always`. Every member has an initialiser, so a record
// can be built from its leading fields alone (`MemberInfo{"id", "Ann"}`).
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "proto/json/writer.hpp"
#include "proto/records/enums.hpp"
#include "proto/sealed.hpp"

namespace qev::records {

using json::omit_default;
using json::out;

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
  static constexpr auto fields = std::tuple{
      out<&MemberInfo::user_id>("user_id"),
      out<&MemberInfo::name>("name"),
      out<&MemberInfo::role>("role"),
      out<&MemberInfo::online>("online"),
      out<&MemberInfo::joined_at>("joined_at"),
      out<&MemberInfo::roles, omit_default>("roles"),
      out<&MemberInfo::avatar, omit_default>("avatar"),
      out<&MemberInfo::idle, omit_default>("idle"),
      out<&MemberInfo::bot, omit_default>("bot"),
      out<&MemberInfo::dnd, omit_default>("dnd")};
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
  static constexpr auto fields = std::tuple{
      out<&ChannelInfo::id>("id"),
      out<&ChannelInfo::kind>("kind"),
      out<&ChannelInfo::name>("name"),
      out<&ChannelInfo::topic>("topic"),
      out<&ChannelInfo::position>("position"),
      out<&ChannelInfo::last_message, omit_default>("last_message"),
      out<&ChannelInfo::last_from, omit_default>("last_from"),
      out<&ChannelInfo::private_, omit_default>("private"),
      out<&ChannelInfo::view_roles, omit_default>("view_roles"),
      out<&ChannelInfo::read_only, omit_default>("read_only"),
      out<&ChannelInfo::post_roles, omit_default>("post_roles")};
};

struct Reaction {
  std::string emoji{};
  std::vector<std::string> users{};  // member ids
  bool operator==(const Reaction&) const = default;
  static constexpr auto fields =
      std::tuple{out<&Reaction::emoji>("emoji"), out<&Reaction::users>("users")};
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
  static constexpr auto fields = std::tuple{
      out<&FileMeta::id>("id"),       out<&FileMeta::name>("name"),
      out<&FileMeta::mime>("mime"),   out<&FileMeta::size>("size"),
      out<&FileMeta::width>("width"), out<&FileMeta::height>("height")};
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
  static constexpr auto fields = std::tuple{
      out<&MessageInfo::id>("id"),
      out<&MessageInfo::channel_id>("channel_id"),
      out<&MessageInfo::author>("author"),
      out<&MessageInfo::content>("content"),
      out<&MessageInfo::created_at>("created_at"),
      out<&MessageInfo::edited_at, omit_default>("edited_at"),
      out<&MessageInfo::reply_to, omit_default>("reply_to"),
      out<&MessageInfo::reactions, omit_default>("reactions"),
      out<&MessageInfo::attachments, omit_default>("attachments"),
      out<&MessageInfo::sealed, omit_default>("sealed")};
};

struct RoleInfo {
  std::int64_t id = 0;
  std::string name{};
  std::uint32_t color = 0;
  std::int32_t position = 0;
  std::uint64_t perms = 0;  // permission bits
  bool hoist = false;
  bool operator==(const RoleInfo&) const = default;
  static constexpr auto fields = std::tuple{
      out<&RoleInfo::id>("id"),       out<&RoleInfo::name>("name"),
      out<&RoleInfo::color>("color"), out<&RoleInfo::position>("position"),
      out<&RoleInfo::perms>("perms"), out<&RoleInfo::hoist>("hoist")};
};

// A direct-message conversation.
struct DmSummary {
  std::int64_t id = 0;                         // the conversation's channel id
  std::string with{};                          // the other member's id
  std::optional<std::int64_t> last_message{};  // null when none
  std::optional<std::string> last_from{};
  bool operator==(const DmSummary&) const = default;
  static constexpr auto fields = std::tuple{
      out<&DmSummary::id>("id"), out<&DmSummary::with>("with"),
      out<&DmSummary::last_message>("last_message"),
      out<&DmSummary::last_from, omit_default>("last_from")};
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
  static constexpr auto fields = std::tuple{
      out<&GroupInfo::id>("id"),
      out<&GroupInfo::members>("members"),
      out<&GroupInfo::name, omit_default>("name"),
      out<&GroupInfo::owner>("owner"),
      out<&GroupInfo::last_message>("last_message"),
      out<&GroupInfo::last_from, omit_default>("last_from")};
};

struct Relation {
  std::string user_id{};
  RelationKind kind = RelationKind::friend_;
  bool operator==(const Relation&) const = default;
  static constexpr auto fields =
      std::tuple{out<&Relation::user_id>("user_id"), out<&Relation::kind>("kind")};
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
  static constexpr auto fields = std::tuple{
      out<&InviteInfo::code>("code"),
      out<&InviteInfo::created_by>("created_by"),
      out<&InviteInfo::created_at>("created_at"),
      out<&InviteInfo::uses>("uses"),
      out<&InviteInfo::max_uses, omit_default>("max_uses"),
      out<&InviteInfo::expires_at, omit_default>("expires_at"),
      out<&InviteInfo::short_, omit_default>("short"),
      out<&InviteInfo::bot, omit_default>("bot")};
};

// An element of the list "codes" in the announcement to the home service.
struct InviteCreated {
  std::string code{};
  std::optional<std::int64_t> expires_at{};
  std::optional<std::string> inviter{};
  bool operator==(const InviteCreated&) const = default;
  static constexpr auto fields =
      std::tuple{out<&InviteCreated::code>("code"),
                 out<&InviteCreated::expires_at, omit_default>("expires_at"),
                 out<&InviteCreated::inviter, omit_default>("inviter")};
};

struct EmojiInfo {
  std::string id{};
  std::string name{};
  bool animated = false;
  std::string by{};  // member id
  bool operator==(const EmojiInfo&) const = default;
  static constexpr auto fields =
      std::tuple{out<&EmojiInfo::id>("id"), out<&EmojiInfo::name>("name"),
                 out<&EmojiInfo::animated>("animated"), out<&EmojiInfo::by>("by")};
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
  static constexpr auto fields = std::tuple{
      out<&SoundInfo::id>("id"),         out<&SoundInfo::name>("name"),
      out<&SoundInfo::emoji>("emoji"),   out<&SoundInfo::volume>("volume"),
      out<&SoundInfo::by>("by"),         out<&SoundInfo::length_ms>("length_ms")};
};

// A GIF of the server.
struct ImageInfo {
  std::string id{};
  std::string name{};
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string by{};
  bool operator==(const ImageInfo&) const = default;
  static constexpr auto fields =
      std::tuple{out<&ImageInfo::id>("id"), out<&ImageInfo::name>("name"),
                 out<&ImageInfo::width>("width"), out<&ImageInfo::height>("height"),
                 out<&ImageInfo::by>("by")};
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
  static constexpr auto fields = std::tuple{
      out<&ServerInfo::name>("name"),
      out<&ServerInfo::description>("description"),
      out<&ServerInfo::fingerprint>("fingerprint"),
      out<&ServerInfo::icon, omit_default>("icon"),
      out<&ServerInfo::emojis, omit_default>("emojis"),
      out<&ServerInfo::sounds, omit_default>("sounds"),
      out<&ServerInfo::gifs, omit_default>("gifs"),
      out<&ServerInfo::bug_reports, omit_default>("bug_reports"),
      out<&ServerInfo::new_bug_reports, omit_default>("new_bug_reports"),
      out<&ServerInfo::plugin_submissions, omit_default>("plugin_submissions"),
      out<&ServerInfo::new_plugin_submissions, omit_default>("new_plugin_submissions"),
      out<&ServerInfo::new_skin_submissions, omit_default>("new_skin_submissions"),
      out<&ServerInfo::giphy_key, omit_default>("giphy_key"),
      out<&ServerInfo::klipy_key, omit_default>("klipy_key"),
      out<&ServerInfo::afk_channel, omit_default>("afk_channel"),
      out<&ServerInfo::afk_minutes, omit_default>("afk_minutes")};
};

}  // namespace qev::records
