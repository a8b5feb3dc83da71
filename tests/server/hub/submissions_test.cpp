/*
 * Sends plugins and skins to submit_plugin as they would come from a network address, and checks
 * what is stored or the exact words of the refusal. The fixture opens the inbox first, and its
 * helpers cover the two outcomes a submission can have. Limits per network, per author and for the
 * server add up within a test, so cases that aren't about limits come mostly from addresses of
 * their own, and a test moves the clock on by an hour to start afresh. Later tests cover version
 * diffs, a sender's own list and author names.
 */
#include "server/hub/submissions.hpp"

#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "proto/encoding.hpp"
#include "proto/names.hpp"
#include "server/hub/authors.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;
using records::FileDigest;
using records::SourceFile;

asio::ip::address ip(const std::string& text) { return asio::ip::make_address(text); }

// Takes the content as plain bytes and encodes it as a submission carries it, so tests can reason
// in decoded sizes: "[package]" counts as 9 bytes, however long its base64url text is.
SourceFile file(std::string path, std::string_view content) {
  return {std::move(path), encoding::base64url_encode(ByteView(reinterpret_cast<const std::uint8_t*>(content.data()),
                                                                content.size()))};
}

// An empty list stands for the two default files, so a submission without files can't be made
// through the argument: clear `files` afterwards for that.
records::PluginSubmission plugin(std::string name = "Tool", std::vector<SourceFile> files = {}) {
  records::PluginSubmission s;
  s.name = std::move(name);
  s.kind = "addon";
  s.version = "1.0";
  s.files = files.empty() ? std::vector<SourceFile>{file("Cargo.toml", "[package]"), file("src/lib.rs", "fn x() {}")}
                          : std::move(files);
  return s;
}

// The manifest is the one file here, so a test that adds n files ends up with n + 1.
records::PluginSubmission skin(std::string manifest = R"({"name":"Ember","version":"1.0"})") {
  records::PluginSubmission s = plugin("Ember", {file("skin.json", manifest)});
  s.kind = "skin";
  return s;
}

// Makes no signature: it only fills in author_id, which the fixture's send() takes to mean that
// the sender signed.
records::PluginSubmission signed_by(records::PluginSubmission s, std::string author_id) {
  s.author_id = std::move(author_id);
  return s;
}

class HubSubmissionsTest : public HubTest {
 protected:
  void SetUp() override { ASSERT_TRUE(db::meta_set(hub().db, db::key::plugin_submissions, "1")); }

  // Whether the submission counts as signed has to be read before `s` is moved into the call, as
  // its author_id may be gone after that.
  Result<std::int64_t, std::string> send(const std::string& from, records::PluginSubmission s) {
    const bool is_signed = !s.author_id.empty();
    return submit_plugin(hub(), ip(from), std::move(s), is_signed);
  }
  // A refusal fails the test without ending it and gives 0, so later lines of the test still run
  // with an id that was never handed out.
  std::int64_t taken(const std::string& from, records::PluginSubmission s) {
    auto id = send(from, std::move(s));
    EXPECT_TRUE(id) << from << ": " << (id ? "" : id.error());
    return id ? *id : 0;
  }
  // The ASSERT leaves only this helper, not the test that called it: the calls after a wrongly
  // accepted submission still run.
  void refused(const std::string& from, records::PluginSubmission s, const std::string& why) {
    const auto id = send(from, std::move(s));
    ASSERT_FALSE(id) << from;
    EXPECT_EQ(id.error(), why);
  }
  std::optional<records::SubmissionSummary> summary(std::int64_t id) {
    auto stored = db::plugin_submission(hub().db, id);
    if (!stored) return std::nullopt;
    return stored->summary;
  }

  // The same words answer a network that has used up its six and a server that has used up its
  // sixty, so a test has to choose its addresses so that only one of the two can be the cause.
  const std::string busy = "Lots of plugins and skins sent just now. Please try again in a while.";
};

// Overwrites the "1" from SetUp. The check made ahead of sending and the submission itself have to
// refuse in the same words.
TEST_F(HubSubmissionsTest, OnlyTheSettingOneOpensTheInbox) {
  ASSERT_TRUE(db::meta_set(hub().db, db::key::plugin_submissions, "true"));
  const std::string closed = "This server doesn't collect plugins or skins.";
  const auto check = check_submission_inbox(hub(), ip("10.0.0.1"));
  ASSERT_FALSE(check);
  EXPECT_EQ(check.error(), closed);
  refused("10.0.0.1", plugin(), closed);
}

// Asking whether the inbox is open spends nothing: after the check on the next line, all six
// submissions still pass.
TEST_F(HubSubmissionsTest, SixAnHourFromOneNetworkAndSixFromOneAuthor) {
  EXPECT_TRUE(check_submission_inbox(hub(), ip("10.0.0.1")));
  for (int i = 0; i < 6; ++i) taken("10.0.0.1", plugin());
  EXPECT_FALSE(check_submission_inbox(hub(), ip("10.0.0.1")));
  refused("10.0.0.1", plugin(), busy);

  // One submission from each of six addresses, so no network comes near its own limit and the
  // refusal that follows can only be the author's.
  for (int i = 0; i < 6; ++i) taken("10.1.0." + std::to_string(i), signed_by(plugin(), "author"));
  refused("10.2.0.1", signed_by(plugin(), "author"), "You've sent a lot just now. Please try again in a while.");
  for (int i = 0; i < 6; ++i) taken("10.2.0.1", plugin());  // that refusal cost 10.2.0.1 nothing

  // An hour frees both windows at once: this network and this author had each run out.
  clock().advance(1h);
  taken("10.0.0.1", signed_by(plugin(), "author"));
}

TEST_F(HubSubmissionsTest, SixtyAnHourInAll) {
  // Sixty addresses with one submission each leave every network far below six. An address that
  // has sent nothing is then refused, which only the limit for the whole server explains.
  for (int i = 0; i < 60; ++i) taken("10.1.0." + std::to_string(i), plugin());
  EXPECT_FALSE(check_submission_inbox(hub(), ip("10.3.0.1")));
  refused("10.3.0.1", plugin(), busy);
  clock().advance(1h);
  EXPECT_TRUE(check_submission_inbox(hub(), ip("10.3.0.1")));
}

// Two submissions refused for what is in them and four refused by the full inbox make six, so the
// seventh meets the network's limit. That it reads `busy` and not "full" also shows that the limit
// is looked at before the room in the inbox.
TEST_F(HubSubmissionsTest, RefusedSubmissionsStillCount) {
  refused("10.0.0.1", plugin("Tool", {file("/abs", "x")}), "/abs isn't a plain path inside its folder.");
  refused("10.0.0.1", plugin(""), "It needs a name.");
  // Fills the table directly with 300 rows, 150 of each kind, since sending that many would run
  // into the hourly limits long before the inbox was full.
  sql("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 300) "
      "INSERT INTO plugin_submissions (created_at, name, kind, version, summary, author, contact, app_version, "
      "file_count, size, files) SELECT 0, 'old', CASE WHEN i % 2 = 0 THEN 'skin' ELSE 'addon' END, '', '', '', '', "
      "'', 1, 1, '[]' FROM n");
  for (int i = 0; i < 4; ++i) refused("10.0.0.1", plugin(), "The inbox for plugins and skins is full right now.");
  refused("10.0.0.1", plugin(), busy);
}

TEST_F(HubSubmissionsTest, TextsAreCleanedTrimmedAndCut) {
  // Control characters inside the name are taken out and nothing is put in their place, so the tab
  // leaves "Toolbox" and not "Tool box". The spaces and the newline at the ends go as well.
  records::PluginSubmission s = plugin("  Tool\tbox\n  ");
  s.kind = " addon ";
  s.summary = std::string(250, 's');
  s.author = "\u0085Ann";
  // The é takes two bytes in UTF-8, which makes 31. Only the 29 nines are stored: a character that
  // doesn't fit is dropped whole, never cut in half.
  s.version = std::string(29, '9') + "é";
  add_member("owner", records::MemberRole::owner);
  FakeSession& owner = login_quiet("owner");
  LogCapture log;
  const std::int64_t id = taken("10.0.0.1", s);
  const auto got = summary(id);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->name, "Toolbox");
  EXPECT_EQ(got->kind, "addon");
  EXPECT_EQ(got->summary, std::string(200, 's'));
  EXPECT_EQ(got->author, "Ann");
  EXPECT_EQ(got->version, std::string(29, '9'));
  EXPECT_EQ(got->files, 2u);
  // Counted on decoded content: 9 bytes of "[package]" and 9 of "fn x() {}".
  EXPECT_EQ(got->size, 18u);
  EXPECT_EQ(got->author_id, "");
  EXPECT_EQ(owner.types(), Strings{"server_updated"});
  EXPECT_TRUE(log.contains("sent in for the library id=" + std::to_string(id) +
                           " name=Toolbox kind=addon update_of=0 signed=false"));

  // The files are kept as one JSON text, in the order sent and with their data still encoded.
  // Whatever reads the column relies on this form.
  const auto stored = db::plugin_submission(hub().db, id);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->files, "[{\"path\":\"Cargo.toml\",\"data\":\"" + file("Cargo.toml", "[package]").data +
                               "\"},{\"path\":\"src/lib.rs\",\"data\":\"" + file("src/lib.rs", "fn x() {}").data +
                               "\"}]");
}

TEST_F(HubSubmissionsTest, KindsAndHowManyFiles) {
  // Cargo.toml and the 4,999 sources of the loop make exactly 5,000, the most a plugin may have;
  // one more file makes the refused case.
  std::vector<SourceFile> many{file("Cargo.toml", "")};
  for (int i = 1; i < 5000; ++i) many.push_back(file("src/f" + std::to_string(i) + ".rs", ""));
  records::PluginSubmission most = plugin("Big", many);
  most.kind = "program";
  records::PluginSubmission too_many = most;
  too_many.files.push_back(file("src/one_more.rs", ""));
  // A skin has no Cargo.toml, so this one passes only if the trimmed kind also decides which
  // checks are run.
  records::PluginSubmission spaced_skin = skin();
  spaced_skin.kind = " skin ";
  records::PluginSubmission big_skin = skin();
  // With the manifest these make 25 files, one above the limit for skins, which is much lower than
  // the one for plugins.
  for (int i = 0; i < 24; ++i) big_skin.files.push_back(file("f" + std::to_string(i) + ".txt", "x"));
  records::PluginSubmission no_files = plugin();
  no_files.files.clear();

  struct Case {
    const char* name;
    records::PluginSubmission s;
    std::string kind;  // what is stored; empty: refused with `why`
    std::string why;
  };
  const auto with_kind = [](records::PluginSubmission s, std::string kind) {
    s.kind = std::move(kind);
    return s;
  };
  const std::string not_a_kind = "A plugin is a program or an add-on (or it's a skin).";
  const Case cases[] = {
      {"the word plugin", with_kind(plugin(), "plugin"), "", not_a_kind},
      {"Skin with a capital", with_kind(skin(), "Skin"), "", not_a_kind},
      {"skin between spaces", spaced_skin, "skin", ""},
      {"a program", with_kind(plugin(), "program"), "program", ""},
      {"5,000 files", most, "program", ""},
      {"5,001 files", too_many, "", "It has between 1 and 5000 files."},
      {"no files", no_files, "", "It has between 1 and 5000 files."},
      {"a skin of 25 files", big_skin, "", "It has between 1 and 24 files."},
  };
  // Each case gets the next address, as eight from a single one would pass the limit of six and
  // hide the answers looked for.
  int from = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto id = send("10.0.0." + std::to_string(from++), c.s);
    if (c.kind.empty()) {
      ASSERT_FALSE(id);
      EXPECT_EQ(id.error(), c.why);
    } else {
      ASSERT_TRUE(id) << id.error();
      EXPECT_EQ(summary(*id)->kind, c.kind);
    }
  }
}

TEST_F(HubSubmissionsTest, PlainPaths) {
  // Dots matter only when they are a whole segment, so "d..e" and ".github" pass while "." and
  // ".." don't. Empty segments, a colon, a backslash and control characters, including DEL and
  // U+0085, are refused, but other characters beyond ASCII pass. 200 characters is the longest
  // path allowed.
  const std::pair<std::string, bool> cases[] = {
      {"Cargo.toml", true},      {"src/main.rs", true},       {".github/ci.yml", true},
      {"a.b.c/d..e", true},      {std::string(200, 'p'), true}, {std::string(201, 'p'), false},
      {"", false},               {"/etc/passwd", false},      {"src//main.rs", false},
      {"src/", false},           {"src/../x", false},         {"./x", false},
      {"..", false},             {"c:x", false},              {"src\\main.rs", false},
      {"tab\there", false},      {"del\x7f", false},          {"nel\u0085", false},
      {"snow\u2603man", true},
  };
  for (const auto& [path, plain] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(plain_path(path), plain);
  }
}

TEST_F(HubSubmissionsTest, EachFileIsCheckedInOrder) {
  // 101 characters, of which the refusal may quote only the first 80, so a sender can't make the
  // message as long as they like.
  const std::string long_path = "/" + std::string(100, 'x');
  refused("10.0.0.1", plugin("Tool", {file("Cargo.toml", ""), file(long_path, "")}),
          long_path.substr(0, 80) + " isn't a plain path inside its folder.");
  // The contents differ: it is the path alone that makes a duplicate.
  refused("10.0.0.2", plugin("Tool", {file("Cargo.toml", "a"), file("Cargo.toml", "b")}), "Cargo.toml is in it twice.");
  refused("10.0.0.3", plugin("Tool", {file("Cargo.toml", ""), {"src/x.rs", "not base64!"}}), "src/x.rs isn't readable.");
  records::PluginSubmission heavy = skin();
  // With the 32 bytes of the manifest this comes to 4,000,032 bytes, which is over four million
  // but under 4 MiB, so the limit has to be the decimal one.
  heavy.files.push_back(file("a.png", std::string(2'000'000, 'a')));
  heavy.files.push_back(file("b.png", std::string(2'000'000, 'b')));
  refused("10.0.0.4", heavy, "It's bigger than 4 MB.");
}

TEST_F(HubSubmissionsTest, SkinsMustBeRightAndPluginsRustProjects) {
  const auto problems = send("10.0.0.1", skin(R"({"name":""})"));
  ASSERT_FALSE(problems);
  EXPECT_TRUE(problems.error().starts_with("The skin isn't right yet: ")) << problems.error();

  records::PluginSubmission messy = skin();
  // With the manifest that is 24 files, the most a skin may have, so the count passes and the bad
  // names are what gets reported. Together they give more text than the 900 bytes allowed after
  // the opening words; the lower bound of 800 shows that the list was really cut and not just
  // short.
  for (int i = 0; i < 23; ++i) messy.files.push_back(file("bad name " + std::to_string(i) + "!.bin", "x"));
  const auto cut = send("10.0.0.2", messy);
  ASSERT_FALSE(cut);
  EXPECT_LE(cut.error().size(), std::string("The skin isn't right yet: ").size() + 900);
  EXPECT_GT(cut.error().size(), 800u);

  refused("10.0.0.3", plugin("Tool", {file("tool/Cargo.toml", ""), file("tool/src/lib.rs", "")}),
          "Plugins are Rust projects: a Cargo.toml goes at the top.");
}

TEST_F(HubSubmissionsTest, OnlyItsSignedSenderSendsANewVersion) {
  const std::int64_t first = taken("10.0.0.1", signed_by(plugin("Tool", {file("Cargo.toml", "1"), file("a.rs", "a"),
                                                                           file("z.rs", "z")}),
                                                           "author"));
  const std::int64_t theirs = taken("10.0.0.2", signed_by(skin(), "someone"));
  const std::int64_t unsigned_one = taken("10.0.0.3", plugin());

  // Against the first version, Cargo.toml differs, a.rs and z.rs are the same, and c.rs and b.rs
  // are new. The new ones are sent out of order so that the sorting of the diff shows.
  records::PluginSubmission update = plugin("Tool", {file("Cargo.toml", "2"), file("a.rs", "a"), file("c.rs", "c"),
                                                      file("b.rs", "b"), file("z.rs", "z")});
  update.update_of = first;
  // Six refusals would use up this network's hour if they counted, which the check after the loop
  // rules out.
  for (int i = 0; i < 6; ++i) {
    refused("10.0.0.9", update,
            "Only a signed plugin or skin can be a new version of one (the Sulvan connector signs them).");
  }
  EXPECT_TRUE(check_submission_inbox(hub(), ip("10.0.0.9"))) << "refused before the window counts it";

  const auto version_of = [&](std::int64_t of, records::PluginSubmission s) {
    s.update_of = of;
    return signed_by(std::move(s), "author");
  };
  refused("10.0.0.4", version_of(9999, plugin()), "There's no #9999 here to send a new version of.");
  refused("10.0.0.4", version_of(theirs, skin()),
          "#" + std::to_string(theirs) + " was sent by someone else: only whoever sent it can send a new version.");
  // An unsigned submission has no sender to compare with, so nobody can follow it up, and the
  // words are the same as for someone else's.
  refused("10.0.0.4", version_of(unsigned_one, plugin()),
          "#" + std::to_string(unsigned_one) +
              " was sent by someone else: only whoever sent it can send a new version.");
  refused("10.0.0.5", version_of(first, skin()),
          "#" + std::to_string(first) + " is a plugin: a new version of it is one too.");
  clock().advance(1h);  // the author's hourly six are spent
  const std::int64_t own_skin = taken("10.0.0.5", signed_by(skin(), "author"));
  refused("10.0.0.5", version_of(own_skin, plugin()),
          "#" + std::to_string(own_skin) + " is a skin: a new version of it is one too.");

  const std::int64_t second = taken("10.0.0.6", signed_by(update, "author"));
  const auto got = summary(second);
  ASSERT_TRUE(got);
  EXPECT_EQ(got->update_of, first);
  // b.rs comes before c.rs although it was sent after it, and the unchanged files aren't
  // mentioned.
  EXPECT_EQ(got->changes, "Changed: Cargo.toml. Added: b.rs, c.rs.");
}

TEST(HubSubmissionDiff, ListsWhatChangedWasAddedAndWasTakenOut) {
  // Every digest has size 1, so a change can be told only by its hash.
  const auto digests = [](std::vector<std::pair<std::string, std::string>> files) {
    std::vector<FileDigest> out;
    for (auto& [path, sha] : files) out.push_back({path, 1, sha});
    return out;
  };
  const auto before = digests({{"b", "1"}, {"a", "1"}, {"gone", "1"}, {"same", "1"}});
  EXPECT_EQ(submission_diff_text(before, digests({{"a", "2"}, {"b", "2"}, {"new", "1"}, {"same", "1"}})),
            "Changed: a, b. Added: new. Taken out: gone.");
  EXPECT_EQ(submission_diff_text(before, before), "No files changed.");
  EXPECT_EQ(submission_diff_text({}, {}), "No files changed.");
  EXPECT_EQ(submission_diff_text({}, digests({{"x", "1"}})), "Added: x.");

  std::vector<std::pair<std::string, std::string>> many;
  // Each path is 18 bytes in UTF-8, or 20 with its comma and space, so forty of them need about
  // 800 bytes and have to be cut to 300.
  for (int i = 0; i < 40; ++i) many.push_back({"dir/file-" + std::to_string(100 + i) + "-é.rs", "1"});
  const std::string text = submission_diff_text({}, digests(many));
  EXPECT_LE(text.size(), 300u);
  EXPECT_TRUE(text.ends_with("...")) << text;
  EXPECT_TRUE(text.starts_with("Added: dir/file-100-é.rs, dir/file-101-é.rs"));
}

TEST(HubJsonErrorText, AddsThePositionWhenThereIsOne) {
  EXPECT_EQ(json_error_text({"expected value", json::Position{3, 7}}), "expected value at line 3 column 7");
  EXPECT_EQ(json_error_text({"missing field `op`", std::nullopt}), "missing field `op`");
}

TEST_F(HubSubmissionsTest, AsksForOnesOwnListAreLimitedPerNetwork) {
  // The three come from different addresses but share an author id, and the list is put together
  // by that id. The one signed "you" must not appear in it.
  for (int i = 0; i < 3; ++i) taken("10.1.0." + std::to_string(i), signed_by(plugin("T" + std::to_string(i)), "me"));
  taken("10.1.0.9", signed_by(plugin("Other"), "you"));
  for (int i = 0; i < 30; ++i) {
    const auto list = check_ask_rate(hub(), ip("10.0.0.1"), "me");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->size(), 3u);
    EXPECT_EQ((*list)[0].name, "T2") << "newest first";
  }
  const auto refused_ask = check_ask_rate(hub(), ip("10.0.0.1"), "me");
  ASSERT_FALSE(refused_ask);
  EXPECT_EQ(refused_ask.error(), "Lots of asks just now. Please try again in a while.");
  // The limit belongs to the network and not to the author: the same id is answered again from
  // another address.
  EXPECT_TRUE(check_ask_rate(hub(), ip("10.0.0.2"), "me"));
}

// ---- author names

class HubAuthorsTest : public HubSubmissionsTest {};

TEST_F(HubAuthorsTest, TheMakersNamesAreTheOwnersAlone) {
  add_member("owner", records::MemberRole::owner);
  add_member("banned-owner", records::MemberRole::owner);
  // The role stays owner, so the refusals below show that a ban alone takes away the right to
  // these names.
  sql("UPDATE users SET banned = 1 WHERE id = 'banned-owner'");
  const auto with_author = [](std::string author, std::string id) {
    records::PluginSubmission s = signed_by(plugin(), std::move(id));
    s.author = std::move(author);
    return s;
  };
  // "someone" signs six submissions in this test, as many as an author may send in an hour, so
  // another name in the list may need the clock moved on.
  int from = 0;
  for (const char* name : {"Qev Team", "Talwick Games", "the talw1ck crew", "QEV", "Vorne Library"}) {
    SCOPED_TRACE(name);
    const std::string own = std::string("The author name “") + name + "” is Talwick Games' own. Use a name of your own.";
    refused("10.0.0." + std::to_string(from++), with_author(name, "someone"), own);
    refused("10.0.0." + std::to_string(from++), with_author(name, "banned-owner"), own);
    refused("10.0.0." + std::to_string(from++), with_author(name, ""), own);
    taken("10.0.0." + std::to_string(from++), with_author(name, "owner"));
  }
  // Starting with the same letters as a reserved name isn't enough to be refused.
  taken("10.0.0." + std::to_string(from++), with_author("Qevin", "someone"));
  EXPECT_TRUE(reserved_author_skeleton(control::name_skeleton("TALWICK")));
  EXPECT_FALSE(reserved_author_skeleton(control::name_skeleton("Qev Teams")));
}

TEST_F(HubAuthorsTest, ANameBelongsToWhoeverSignedWithItFirst) {
  const auto by = [](std::string author, std::string id) {
    records::PluginSubmission s = plugin();
    s.author = std::move(author);
    s.author_id = std::move(id);
    return s;
  };
  taken("10.0.0.1", by("  Paul  ", ""));  // an unsigned sender claims nothing
  taken("10.0.0.2", by("Paul", "paul-key"));
  // The claim is stored under the skeleton but keeps the name as its holder wrote it, so other
  // spellings such as "PAUL" find the same entry.
  const auto held = db::author_name(hub().db, control::name_skeleton("Paul"));
  ASSERT_TRUE(held);
  EXPECT_EQ(*held, (db::AuthorName{"Paul", "paul-key"}));
  taken("10.0.0.3", by("PAUL", "paul-key"));

  add_member("owner", records::MemberRole::owner);
  // The digit 1 and the letter l give the same skeleton, so "Pau1" meets the claim on "Paul". The
  // message quotes the name as sent, without the spaces around it. Being the owner doesn't help
  // here, unlike with the reserved names.
  const std::string taken_text =
      "The author name “Pau1” is taken: someone else sends plugins and skins in under it. Use a name of your own.";
  refused("10.0.0.4", by("  Pau1 ", "other-key"), taken_text);
  refused("10.0.0.5", by("Pau1", "owner"), taken_text);
  refused("10.0.0.6", by("Pau1", ""), taken_text);

  // A skin's manifest names an author too.
  records::PluginSubmission s = skin(R"({"name":"Ember","version":"1.0","author":"Paul"})");
  // The author field of the submission itself is left empty, so only the name in the manifest can
  // bring about the refusal.
  s.author_id = "other-key";
  refused("10.0.0.7", s, "The author name “Paul” is taken: someone else sends plugins and skins in under it. Use a "
                         "name of your own.");
}

TEST_F(HubAuthorsTest, ClaimsAreMadeOncePerSkeletonAndRaceSafely) {
  // "Ann" and "ANN" share a skeleton and the empty name is skipped, so four names give two claims,
  // the first with the spelling met first.
  const std::string names[] = {"Ann", "ANN", "", "Bea"};
  auto claims = check_author_name(hub(), names, "ann-key");
  ASSERT_TRUE(claims);
  EXPECT_EQ(*claims, (std::vector<AuthorClaim>{{control::name_skeleton("Ann"), "Ann"},
                                              {control::name_skeleton("Bea"), "Bea"}}));
  // Someone else claims Bea meanwhile: the later claim is refused.
  ASSERT_TRUE(db::claim_author_name(hub().db, control::name_skeleton("Bea"), "Bea", "bea-key", 0));
  // The check only lists the claims and stores none, so another sender can get in between. Making
  // a claim therefore has to look at the holder again, and it refuses in the same words as the
  // check.
  const auto made = claim_author(hub(), *claims, "ann-key");
  ASSERT_FALSE(made);
  EXPECT_EQ(made.error(),
            "The author name “Bea” is taken: someone else sends plugins and skins in under it. Use a name of your own.");
}

}  // namespace
}  // namespace qev::hub
