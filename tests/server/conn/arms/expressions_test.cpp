/*
 * Checks adding, renaming and removing a server's emoji and GIFs. A picture is uploaded first, and
 * its upload id then serves to add, rename and remove the entry. Emoji take avatar uploads and
 * GIFs take attachment uploads, in both cases the member's own, and names are compared without
 * regard to case. Changes that succeed reach other sessions as server_updated, while refused or
 * empty ones send nothing.
 */
#include "server/conn/arms/expressions.hpp"

#include "../fixture.hpp"
#include "db/assets.hpp"
#include "db/settings.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using requests::FileKind;

class ConnExpressionsTest : public ConnTest {
 protected:
  std::vector<records::EmojiInfo> emojis() { return db::emojis(hub().db); }
  std::vector<records::ImageInfo> gifs() { return db::gifs(hub().db); }
};

TEST_F(ConnExpressionsTest, EveryArmNeedsTheRight) {
  Member& ann = member();
  // These ids name nothing and the emoji names are too short, so the replies also show that the
  // right is checked before the contents.
  EXPECT_EQ(said(ann, AddEmoji{"x", "y"}), "forbidden: You don't have permission to add emoji.");
  EXPECT_EQ(said(ann, RenameEmoji{"x", "y"}), "forbidden: You don't have permission to rename emoji.");
  EXPECT_EQ(said(ann, RemoveEmoji{"x"}), "forbidden: You don't have permission to remove emoji.");
  EXPECT_EQ(said(ann, AddGif{"x", "y"}), "forbidden: You don't have permission to add GIFs.");
  EXPECT_EQ(said(ann, RenameGif{"x", "y"}), "forbidden: You don't have permission to rename GIFs.");
  EXPECT_EQ(said(ann, RemoveGif{"x"}), "forbidden: You don't have permission to remove GIFs.");
}

TEST_F(ConnExpressionsTest, Emoji) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  // Used again after each refusal below: a refused request does not use up the upload.
  const auto pic = upload(admin, FileKind::avatar);
  const std::string rule = "bad_request: Emoji names are 2\u201332 letters, numbers or underscores.";
  EXPECT_EQ(said(admin, AddEmoji{"a", pic}), rule);
  EXPECT_EQ(said(admin, AddEmoji{"a-b", pic}), rule);
  // An upload of the wrong kind and one made by somebody else get the same reply, as if there were
  // no picture.
  EXPECT_EQ(said(admin, AddEmoji{"ok", upload(admin, FileKind::attachment)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(admin, AddEmoji{"ok", upload(ann, FileKind::avatar)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(admin, AddEmoji{"party_parrot", pic, true}), "ok");
  EXPECT_EQ(said(admin, AddEmoji{"other", pic}), "bad_request: That picture is already one of this server's emoji.");
  // Differs from party_parrot in case alone, which counts as taken. The reply quotes the name as
  // it was asked for, not as it is stored.
  EXPECT_EQ(said(admin, AddEmoji{"PARTY_parrot", upload(admin, FileKind::avatar)}),
            "bad_request: There's already an emoji called :PARTY_parrot:.");
  // One event for the one addition that succeeded; the refused attempts around it sent none.
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"server_updated"});

  const auto second = upload(admin, FileKind::avatar);
  ASSERT_EQ(said(admin, AddEmoji{"second", second}), "ok");
  EXPECT_EQ(said(admin, RenameEmoji{second, "Party_Parrot"}), "bad_request: There's already an emoji called :Party_Parrot:.");
  // The check for taken names leaves out the emoji being renamed, otherwise its case could not be
  // changed.
  EXPECT_EQ(said(admin, RenameEmoji{pic, "PARTY_PARROT"}), "ok");  // its own name passes
  EXPECT_EQ(emojis().front().name, "PARTY_PARROT");
  // Renaming an unknown id is accepted and changes nothing.
  EXPECT_EQ(said(admin, RenameEmoji{"nope", "fine"}), "ok");
}

TEST_F(ConnExpressionsTest, RemovingAnEmojiKeepsAPictureStillInUse) {
  Member& owner = member(MemberRole::owner);
  const auto icon = upload(owner, FileKind::avatar);
  const auto plain = upload(owner, FileKind::avatar);
  ASSERT_EQ(said(owner, AddEmoji{"icon", icon}), "ok");
  ASSERT_EQ(said(owner, AddEmoji{"plain", plain}), "ok");
  // The server's icon now points at the same file as the emoji. That second use is why the file
  // outlives the emoji, while the file behind `plain` goes with it.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::icon, icon));
  EXPECT_EQ(said(owner, RemoveEmoji{icon}), "ok");
  EXPECT_EQ(said(owner, RemoveEmoji{plain}), "ok");
  EXPECT_TRUE(db::file_by_id(hub().db, icon));
  EXPECT_FALSE(db::file_by_id(hub().db, plain));
  drain();
  EXPECT_EQ(said(owner, RemoveEmoji{plain}), "ok");
  EXPECT_TRUE(owner.session->types().empty());  // nothing removed, nothing sent
}

TEST_F(ConnExpressionsTest, TheEmojiLimit) {
  Member& admin = member(MemberRole::admin);
  // Fills the table directly, which spares 250 uploads: these ids have no files behind them. The
  // request after the loop would be the 251st and is refused although its name and picture are
  // fine.
  for (int i = 0; i < 250; ++i) {
    ASSERT_TRUE(db::add_emoji(hub().db, {"id" + std::to_string(i), "e" + std::to_string(i), false, admin.id},
                              clock().unix_ms()));
  }
  EXPECT_EQ(said(admin, AddEmoji{"more", upload(admin, FileKind::avatar)}),
            "bad_request: This server already has 250 emoji, the most it can have.");
}

TEST_F(ConnExpressionsTest, Gifs) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  const auto gif = upload(admin, FileKind::attachment);
  const std::string rule = "bad_request: GIF names are 1\u201340 characters, without < > or :.";
  // A colon is not allowed, blanks trim down to nothing, and 41 characters is one too many.
  EXPECT_EQ(said(admin, AddGif{"a:b", gif}), rule);
  EXPECT_EQ(said(admin, AddGif{"   ", gif}), rule);
  EXPECT_EQ(said(admin, AddGif{std::string(41, 'g'), gif}), rule);
  EXPECT_EQ(said(admin, AddGif{"cat", upload(admin, FileKind::avatar)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(admin, AddGif{"cat", upload(ann, FileKind::attachment)}), "bad_request: upload the picture first");
  const auto general = add_channel("general");
  const auto sent = upload(admin, FileKind::attachment);
  // Puts the upload in a message. A file that has been sent no longer counts as a fresh upload, so
  // it cannot become a GIF.
  ASSERT_TRUE(db::insert_message(hub().db, {.channel_id = general.id, .author = admin.id, .content = "x",
                                            .file_ids = {sent}}, clock().unix_ms()));
  EXPECT_EQ(said(admin, AddGif{"cat", sent}), "bad_request: upload the picture first");

  EXPECT_EQ(said(admin, AddGif{"  Cat  ", gif}), "ok");
  ASSERT_EQ(gifs().size(), 1u);
  EXPECT_EQ(gifs()[0].name, "Cat");
  // The request carries a name and an id but no size, so the width is taken from the upload
  // itself.
  EXPECT_EQ(gifs()[0].width, 4u);
  EXPECT_EQ(said(admin, AddGif{"CAT", upload(admin, FileKind::attachment)}), "bad_request: There's already a GIF called CAT.");
  EXPECT_EQ(said(admin, AddGif{"dog", gif}), "bad_request: That picture is already one of this server's GIFs.");

  const auto dog = upload(admin, FileKind::attachment);
  ASSERT_EQ(said(admin, AddGif{"dog", dog}), "ok");
  // The name is trimmed before it is compared, so " cat " clashes with the stored "Cat", and the
  // reply shows the trimmed form.
  EXPECT_EQ(said(admin, RenameGif{dog, " cat "}), "bad_request: There's already a GIF called cat.");
  EXPECT_EQ(said(admin, RenameGif{gif, "cat"}), "ok");
  drain();
  EXPECT_EQ(said(admin, RemoveGif{"nope"}), "ok");
  EXPECT_TRUE(ann.session->types().empty());
  EXPECT_EQ(said(admin, RemoveGif{gif}), "ok");
  EXPECT_EQ(gifs().size(), 1u);
  // Nothing else uses the picture, so removing the GIF deletes the file as well.
  EXPECT_FALSE(db::file_by_id(hub().db, gif));
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"server_updated"});
}

}  // namespace
}  // namespace qev::conn
