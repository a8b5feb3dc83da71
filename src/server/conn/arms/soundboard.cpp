/*
 * Manages the server's soundboard and plays sounds from it or from the built-in set. Adding,
 * editing and removing check the right, write the database and broadcast the server view once
 * something has changed. A board sound's id is the id of its uploaded file, so one id serves to
 * find the file, to edit the entry and to delete both. Playing writes nothing here: it takes a
 * token and hands cleaned fields to the hub.
 */
#include "server/conn/arms/soundboard.hpp"

#include <vector>

#include "db/assets.hpp"
#include "db/files.hpp"
#include "platform/files.hpp"
#include "proto/sound.hpp"
#include "proto/unicode.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/hub_reply.hpp"
#include "server/conn/text.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/soundboard.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {
namespace {

// Used for two kinds of refusal: bad_request when adding, not_found when playing.
constexpr std::string_view kUploadSoundFirst = "upload the sound first";

std::string name_rule() {
  return "Sound names are 1\u2013" + std::to_string(kMaxSoundName) + " characters.";
}

// The stored sound file's packet count, when `id` names a stored file of
// kind sound whose bytes are a valid sound file. The file is at most
// 384 KiB (the upload limit of sounds), so it is read here.
std::optional<std::uint16_t> stored_sound_packets(Context& cx, std::string_view id) {
  const auto row = db::file_by_id(cx.hub.db, id);
  const auto path = hub::file_path(cx.hub, id);
  // Tested before the read, so a file of another kind is never loaded.
  if (!row || row->kind != requests::FileKind::sound || !path) return std::nullopt;
  const auto bytes = platform::read_whole<std::vector<std::uint8_t>>(*path);
  if (!bytes) return std::nullopt;
  return sound_info(*bytes);
}

// The first `n` characters of `text`.
std::string first_chars(std::string_view text, std::size_t n) {
  // Cutting decoded characters rather than bytes keeps a multi-byte character from being split.
  std::u32string chars = unicode::decode(text);
  if (chars.size() > n) chars.resize(n);
  return unicode::encode(chars);
}

}  // namespace

std::optional<std::string> clean_sound_name(std::string_view name) {
  std::u32string kept;
  // Controls go before the trim, so white space behind them is trimmed too: a control character, a
  // space and "horn" become "horn".
  for (char32_t c : unicode::decode(name)) {
    if (!is_control(c)) kept.push_back(c);
  }
  const std::string trimmed(unicode::trim(unicode::encode(kept)));
  // Counted in characters, not bytes: 32 letters of two bytes each pass although they take 64
  // bytes.
  const std::size_t length = unicode::length(trimmed);
  if (length < 1 || length > kMaxSoundName) return std::nullopt;
  return trimmed;
}

std::optional<std::string> clean_sound_emoji(std::string_view emoji) {
  const std::string_view trimmed = unicode::trim(emoji);
  if (trimmed.size() > kMaxSoundEmoji) return std::nullopt;
  for (char32_t c : unicode::decode(trimmed)) {
    // The ends are already trimmed, so white space found here lies inside the text. The first test
    // covers the plain space as well as the low control characters.
    if (c <= 0x20 || (c >= 0x7F && c <= 0x9F) || unicode::is_white_space(c)) return std::nullopt;
  }
  return std::string(trimmed);
}

std::optional<std::uint16_t> sound_info(ByteView file) {
  const auto parsed = sound::parse(file);
  if (!parsed) return std::nullopt;
  return parsed->packet_count;
}

float clamp_volume(float volume) {
  if (volume < 0) return 0;
  if (volume > 1) return 1;
  return volume;
}

// The name and emoji are checked before the file is read from disk. The length comes from the
// packets counted in the stored file, so the client has no say in it.
Reply add_sound(Context& cx, const requests::AddSound& r) {
  if (auto c = require(cx, perm::manage_expressions, "add sounds"); !c) return fail(std::move(c).error());
  const auto name = clean_sound_name(r.name);
  if (!name) return bad_request(name_rule());
  const auto emoji = clean_sound_emoji(r.emoji);
  if (!emoji) return bad_request("That emoji won't do.");
  const auto packets = stored_sound_packets(cx, r.file_id);
  if (!packets) return bad_request(std::string(kUploadSoundFirst));
  // With 199 sounds stored the 200th is accepted; with 200 the next is refused.
  if (db::sounds(cx.hub.db).size() >= kMaxSounds) {
    return bad_request("This server already has " + std::to_string(kMaxSounds) + " sounds, the most it can have.");
  }
  const records::SoundInfo sound{.id = r.file_id,
                                 .name = *name,
                                 .emoji = *emoji,
                                 .volume = clamp_volume(r.volume),
                                 .by = cx.user(),
                                 .length_ms = std::uint32_t{*packets} * sound::kPacketMs};
  auto added = db::add_sound(cx.hub.db, sound, cx.now_ms());
  if (!added) return internal_error(added.error());
  // The result has two levels: an error means the store failed, while false means the id is
  // already on the board.
  if (!*added) return bad_request("That sound is already on this server's soundboard.");
  hub::broadcast_server(cx.hub);
  return ok();
}

// All given fields are checked before the single write, so a bad emoji cannot leave a new name
// stored. Fields left out are passed on as none.
Reply edit_sound(Context& cx, const requests::EditSound& r) {
  if (auto c = require(cx, perm::manage_expressions, "change sounds"); !c) return fail(std::move(c).error());
  std::optional<std::string> name, emoji;
  if (r.name) {
    name = clean_sound_name(*r.name);
    if (!name) return bad_request(name_rule());
  }
  if (r.emoji) {
    emoji = clean_sound_emoji(*r.emoji);
    if (!emoji) return bad_request("That emoji won't do.");
  }
  const std::optional<float> volume = r.volume ? std::optional(clamp_volume(*r.volume)) : std::nullopt;
  auto edited = db::edit_sound(cx.hub.db, r.id, name, emoji, volume);
  if (!edited) return internal_error(edited.error());
  // False here means no sound has this id, for example because someone removed it meanwhile.
  if (!*edited) return not_found("That sound is gone.");
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply remove_sound(Context& cx, const requests::RemoveSound& r) {
  if (auto c = require(cx, perm::manage_expressions, "remove sounds"); !c) return fail(std::move(c).error());
  auto deleted = db::delete_sound(cx.hub.db, r.id);
  if (!deleted) return internal_error(deleted.error());
  // The file is deleted only if a board entry was, so an id that is not on the board cannot delete
  // some other upload. Removing a sound twice answers ok both times, with no second broadcast.
  if (*deleted) {
    hub::delete_files(cx.hub, std::vector<std::string>{r.id});
    hub::broadcast_server(cx.hub);
  }
  return ok();
}

Reply play_sound(Context& cx, const requests::PlaySound& r) {
  // The token is taken first, so a play refused further down still uses one up.
  if (!cx.session.take(cx.session.buckets.sound)) {
    return rate_limited("Easy on the sounds: try again in a moment.");
  }
  // Built-in sounds have no file row to look up. For the rest the row's kind is checked, not
  // whether the sound is on the board.
  if (!sound::is_builtin_id(r.sound)) {
    const auto row = db::file_by_id(cx.hub.db, r.sound);
    if (!row || row->kind != requests::FileKind::sound) return not_found(std::string(kUploadSoundFirst));
  }
  // Playing is more lenient than adding: a name of 40 characters is cut to 32, and an unfit emoji
  // becomes empty instead of refusing the play.
  return passed_on(hub::play_sound(cx.hub, cx.session.session, r.sound, first_chars(r.name, kMaxSoundName),
                                   clean_sound_emoji(r.emoji).value_or(""), clamp_volume(r.volume)));
}

}  // namespace qev::conn
