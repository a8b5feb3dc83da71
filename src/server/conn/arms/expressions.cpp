/*
 * Runs the add, rename and remove requests for emoji and GIFs as a chain of checks in which the
 * first failure decides the reply. The permission comes first, then the name, then for an addition
 * the uploaded file, the count limit and a clash with the names already stored. Only after these
 * does the database change, and a stored change is then broadcast. An item's id is the id of its
 * picture file, so removing an item also raises the question of the file: an emoji's picture may
 * serve elsewhere, while a GIF's goes with it.
 */
#include "server/conn/arms/expressions.hpp"

#include <algorithm>

#include "db/assets.hpp"
#include "db/files.hpp"
#include "proto/names.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/text.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kUploadPictureFirst = "upload the picture first";
constexpr std::string_view kEmojiNameRule = "Emoji names are 2\u201332 letters, numbers or underscores.";

// Built from kMaxGifName, so the sentence follows the limit when that changes; the range in
// kEmojiNameRule is written out by hand.
std::string gif_name_rule() {
  return "GIF names are 1\u2013" + std::to_string(kMaxGifName) + " characters, without < > or :.";
}
std::string emoji_taken(std::string_view name) { return "There's already an emoji called :" + std::string(name) + ":."; }
std::string gif_taken(std::string_view name) { return "There's already a GIF called " + std::string(name) + "."; }

// Whether an item other than `except` already has the name.
template <class Items>
bool name_taken(const Items& items, std::string_view name, std::string_view except = {}) {
  // Leaving out `except` lets a rename keep a name that same_name treats as equal to the item's
  // present one. The additions pass no exception and so compare against the whole list.
  return std::any_of(items.begin(), items.end(),
                     [&](const auto& item) { return item.id != except && same_name(item.name, name); });
}


}  // namespace

Reply add_emoji(Context& cx, const requests::AddEmoji& r) {
  if (auto c = require(cx, perm::manage_expressions, "add emoji"); !c) return fail(std::move(c).error());
  if (!control::valid_short_name(r.name)) return bad_request(std::string(kEmojiNameRule));
  const auto file = db::file_by_id(cx.hub.db, r.file_id);
  // An emoji needs a picture the caller uploaded as the avatar kind. A missing file, someone
  // else's file and one of the wrong kind get the same answer, so the reply doesn't tell which it
  // was.
  if (!file || file->owner != cx.user() || file->kind != requests::FileKind::avatar) {
    return bad_request(std::string(kUploadPictureFirst));
  }
  const auto emojis = db::emojis(cx.hub.db);
  // The count is taken before the insertion: with 249 stored the new one becomes the 250th, with
  // 250 it is refused.
  if (emojis.size() >= kMaxEmoji) {
    return bad_request("This server already has " + std::to_string(kMaxEmoji) + " emoji, the most it can have.");
  }
  if (name_taken(emojis, r.name)) return bad_request(emoji_taken(r.name));
  // The result has two layers: an error is a database failure, while a false value means that this
  // picture is an emoji already. The file id becomes the emoji's id.
  auto added = db::add_emoji(cx.hub.db, records::EmojiInfo{r.file_id, r.name, r.animated, cx.user()}, cx.now_ms());
  if (!added) return internal_error(added.error());
  if (!*added) return bad_request("That picture is already one of this server's emoji.");
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply rename_emoji(Context& cx, const requests::RenameEmoji& r) {
  if (auto c = require(cx, perm::manage_expressions, "rename emoji"); !c) return fail(std::move(c).error());
  if (!control::valid_short_name(r.name)) return bad_request(std::string(kEmojiNameRule));
  // Passing the emoji's own id keeps it from clashing with itself.
  if (name_taken(db::emojis(cx.hub.db), r.name, r.id)) return bad_request(emoji_taken(r.name));
  if (auto renamed = db::rename_emoji(cx.hub.db, r.id, r.name); !renamed) return internal_error(renamed.error());
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply remove_emoji(Context& cx, const requests::RemoveEmoji& r) {
  if (auto c = require(cx, perm::manage_expressions, "remove emoji"); !c) return fail(std::move(c).error());
  auto deleted = db::delete_emoji(cx.hub.db, r.id);
  if (!deleted) return internal_error(deleted.error());
  // An emoji that is gone already counts as success, so a repeated request does no harm and causes
  // no broadcast.
  if (!*deleted) return ok();
  // The picture may still be an avatar or the icon; then it stays.
  if (db::drop_picture_if_unused(cx.hub.db, r.id)) hub::delete_files(cx.hub, std::vector<std::string>{r.id});
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply add_gif(Context& cx, const requests::AddGif& r) {
  if (auto c = require(cx, perm::manage_expressions, "add GIFs"); !c) return fail(std::move(c).error());
  // From here on the cleaned name is the one compared and stored, not the text the client sent.
  const auto name = clean_gif_name(r.name);
  if (!name) return bad_request(gif_name_rule());
  const auto file = db::file_by_id(cx.hub.db, r.file_id);
  // A file that already belongs to a message is refused as well. remove_gif deletes the file
  // without looking for other uses, so a shared file would vanish from the message too.
  if (!file || file->owner != cx.user() || file->message_id || file->kind != requests::FileKind::attachment) {
    return bad_request(std::string(kUploadPictureFirst));
  }
  const auto gifs = db::gifs(cx.hub.db);
  if (gifs.size() >= kMaxGifs) {
    return bad_request("This server already has " + std::to_string(kMaxGifs) + " GIFs, the most it can have.");
  }
  if (name_taken(gifs, *name)) return bad_request(gif_taken(*name));
  // Width and height come from the stored file record, since the request is not asked for them.
  auto added = db::add_gif(cx.hub.db, records::ImageInfo{r.file_id, *name, file->width, file->height, cx.user()},
                           cx.now_ms());
  if (!added) return internal_error(added.error());
  if (!*added) return bad_request("That picture is already one of this server's GIFs.");
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply rename_gif(Context& cx, const requests::RenameGif& r) {
  if (auto c = require(cx, perm::manage_expressions, "rename GIFs"); !c) return fail(std::move(c).error());
  const auto name = clean_gif_name(r.name);
  if (!name) return bad_request(gif_name_rule());
  if (name_taken(db::gifs(cx.hub.db), *name, r.id)) return bad_request(gif_taken(*name));
  if (auto renamed = db::rename_gif(cx.hub.db, r.id, *name); !renamed) return internal_error(renamed.error());
  hub::broadcast_server(cx.hub);
  return ok();
}

Reply remove_gif(Context& cx, const requests::RemoveGif& r) {
  if (auto c = require(cx, perm::manage_expressions, "remove GIFs"); !c) return fail(std::move(c).error());
  auto deleted = db::delete_gif(cx.hub.db, r.id);
  if (!deleted) return internal_error(deleted.error());
  if (!*deleted) return ok();
  // Unlike in remove_emoji, no other use is looked for: add_gif took only a file that was in no
  // message.
  hub::delete_files(cx.hub, std::vector<std::string>{r.id});
  hub::broadcast_server(cx.hub);
  return ok();
}

}  // namespace qev::conn
