// The command line of the real qev-server binary: exit statuses, what goes
// to standard output and standard error, the data folder rule, and the
// one-shot subcommands on a real data folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "db/inbox.hpp"
#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "platform/files.hpp"
#include "server/directory/http_stub.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using directory::testing::HttpStub;
using directory::testing::http_response;
using test::Outcome;

// Launches the program to its end with chosen arguments and compares its exit status and output.
// Each launch starts in the test's own temporary folder, where the default qev-data folder is the
// one data() names. Launches share nothing but that folder, so a test can run links to create the
// database, change or read its rows through the db functions, and launch again. Where another
// launch or a deletion follows, the database handle lives in an inner block so that it is closed
// first.
class CliTest : public ::testing::Test {
 protected:
  // try_emplace fills in QEV_DIRECTORY just when the case gave no value, so a case can still pass
  // its own, even an empty one.
  Outcome run(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
    // Nothing here may reach the built-in home service.
    env.try_emplace("QEV_DIRECTORY", "off");
    return test::run_to_end({std::move(args), dir_.path(), std::move(env)});
  }
  fs::path data() const { return dir_ / "qev-data"; }

  // GoogleTest builds a new fixture for each test, so no test finds a data folder left by another.
  test::TempDir dir_{"qev-cli"};
};

// The code of a link "qev://host/code/fingerprint".
std::string code_of(const std::string& link) {
  const auto end = link.rfind('/');
  const auto start = link.rfind('/', end - 1) + 1;
  return link.substr(start, end - start);
}

std::string trimmed(std::string text) {
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

TEST_F(CliTest, ExitStatusesAndOutputs) {
  // Status 2 stands for a refused command line, status 1 for a command that was understood but
  // failed. So "mark-fixed -4" expects 1: -4 is read as a number, not as an option. 4294967296 is
  // 2 to the 32nd, one more than 32 unsigned bits hold.
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string out;  // exactly; for status 2 nothing
    // A prefix for status 0 and 2, where an empty one accepts whatever was written; for status 1
    // it is the whole text before kAfterError.
    std::string err_start;
  } cases[] = {
      {{"--version"}, 0, "qev-server 0.13.18\n", ""},
      {{"-V"}, 0, "qev-server 0.13.18\n", ""},
      {{"mark-fixed"}, 2, "", "error: "},
      {{"mark-fixed", "#3"}, 2, "", "error: "},
      {{"invite", "--uses", "-1"}, 2, "", "error: "},
      {{"invite", "--hours", "010"}, 2, "", "error: "},
      {{"invite", "--uses", "4294967296"}, 2, "", "error: "},
      {{"invite", "--directory", "off"}, 2, "", "error: "},  // options come before the subcommand
      {{"--bind", "localhost:7766"}, 2, "", "error: "},
      {{"--frobnicate"}, 2, "", "error: "},
      {{"--public-host", "caf\xe9", "links"}, 2, "", "error: argument 2 isn't valid UTF-8"},
      {{"--public-host", "x\nQEV_INVITE_LINK=evil", "links"}, 2, "", "error: "},
      {{"help", "nope"}, 2, "", "error: "},
      {{"mark-fixed", "3"}, 1, "", "\nError: there's no server in qev-data\n"},
      {{"mark-fixed", "-4"}, 1, "", "\nError: there's no server in qev-data\n"},
      {{"--data", "elsewhere", "mark-fixed", "1"}, 1, "", "\nError: there's no server in elsewhere\n"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const auto& a : c.args) joined += " " + a;
    SCOPED_TRACE(joined);
    const Outcome o = run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.out, c.out);
    EXPECT_TRUE(o.err.starts_with(c.err_start)) << o.err;
    if (c.status == 1) {
      EXPECT_EQ(o.err, c.err_start + std::string(test::kAfterError));
    }
  }
}

// The command line reaches the program as the system keeps it (UTF-16 on
// Windows), so a folder may have any name.
TEST_F(CliTest, ADataFolderMayHaveAnyName) {
  // The last character lies outside the 16-bit range and takes two UTF-16 units, so a conversion
  // that handles single units alone would fail here.
  const std::string name = "d\u00e4t\u00e4-\u20ac-\U0001F3B2";
  const Outcome made = run({"--data", name, "links"});
  ASSERT_EQ(made.status, 0) << made.err;
  EXPECT_TRUE(fs::is_regular_file(dir_ / platform::path_from_utf8(name) / "qev.db"));
  EXPECT_TRUE(fs::is_regular_file(dir_ / platform::path_from_utf8(name) / "server-key.der"));
  // links creates the folder it is given, but mark-fixed must not: it reports the absent folder,
  // with the name back in UTF-8.
  const Outcome missing = run({"--data", name + "-x", "mark-fixed", "1"});
  EXPECT_EQ(missing.err, "\nError: there's no server in " + name + "-x\n" + std::string(test::kAfterError));
}

TEST_F(CliTest, HelpListsTheCommands) {
  const Outcome o = run({"--help"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err, "");
  for (const char* name : {"run", "invite", "owner-invite", "mark-fixed", "links", "--data",
                           "--bind", "--public-host", "--name", "--directory"})
    EXPECT_NE(o.out.find(name), std::string::npos) << name;
  // The word and the option must print the same text, byte for byte.
  const Outcome word = run({"help"});
  EXPECT_EQ(word.status, 0);
  EXPECT_EQ(word.out, o.out);
  const Outcome topic = run({"help", "invite"});
  EXPECT_EQ(topic.status, 0);
  EXPECT_NE(topic.out.find("Usage: qev-server [OPTIONS] invite [OPTIONS]"), std::string::npos) << topic.out;
}

TEST_F(CliTest, AFileThatIsNoDatabaseIsNamed) {
  fs::create_directories(data());
  std::ofstream(data() / "qev.db") << std::string(4096, 'x');
  // One subcommand and one plain server start, since both open the database. Port 0 lets the
  // system choose, so a busy port can't cause the failure.
  for (const auto& args : std::vector<std::vector<std::string>>{{"mark-fixed", "1"}, {"--bind", "127.0.0.1:0"}}) {
    SCOPED_TRACE(args[0]);
    const Outcome o = run(args);
    EXPECT_EQ(o.status, 1);
    // The path is joined by fs::path so that the expected separator is the platform's own.
    EXPECT_EQ(o.err, "\nError: opening database " + platform::utf8_text(fs::path("qev-data") / "qev.db") +
                         ": file is not a database\n" + std::string(test::kAfterError));
  }
}

TEST_F(CliTest, OldDataFolderIsTakenOverBeforeAnySubcommand) {
  fs::create_directories(dir_ / "vorne-data");
  std::ofstream(dir_ / "vorne-data" / "vorne.db") << "old";
  // The status is left unchecked: the file holds just the word "old", and what matters is which
  // error does not appear.
  const Outcome o = run({"mark-fixed", "1"});
  // The folder now has a database, so the server is found there.
  EXPECT_EQ(o.err.find("there's no server"), std::string::npos) << o.err;
  EXPECT_TRUE(fs::exists(dir_ / "qev-data"));
  EXPECT_FALSE(fs::exists(dir_ / "vorne-data"));
}

TEST_F(CliTest, LinksSetTheCommunityUpOnceAndKeepTheOwnerLink) {
  const Outcome first = run({"--name", "Den", "--bind", "127.0.0.1:7766", "links"});
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.err, "");
  EXPECT_EQ(test::line_value(first.out, "QEV_NAME"), "Den");
  const std::string owner = test::line_value(first.out, "QEV_OWNER_LINK");
  const std::string invite = test::line_value(first.out, "QEV_INVITE_LINK");
  EXPECT_TRUE(owner.starts_with("qev://")) << owner;
  // 22 is the 6 characters of "owner-" and 16 more; the default invite below has 10 in all.
  EXPECT_EQ(code_of(owner).size(), 22u);
  EXPECT_TRUE(code_of(owner).starts_with("owner-"));
  EXPECT_EQ(code_of(invite).size(), 10u);
  EXPECT_TRUE(fs::is_regular_file(data() / "server-cert.der"));
  EXPECT_TRUE(fs::is_regular_file(data() / "server-key.der"));

  // The name counts only the first time; the live owner invite is found again.
  const Outcome second = run({"--name", "Other", "links"});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(test::line_value(second.out, "QEV_NAME"), "Den");
  EXPECT_EQ(code_of(test::line_value(second.out, "QEV_OWNER_LINK")), code_of(owner));
  EXPECT_EQ(test::line_value(second.out, "QEV_INVITE_LINK").substr(invite.find('/', 6)),
            invite.substr(invite.find('/', 6)));

  // A public host given once is stored and carried by later links.
  const Outcome hosted = run({"--public-host", " example.org ", "links"});
  // The spaces around the given host are gone in the link.
  EXPECT_TRUE(test::line_value(hosted.out, "QEV_INVITE_LINK").starts_with("qev://example.org/"))
      << hosted.out;
  const Outcome again = run({"links"});
  EXPECT_TRUE(test::line_value(again.out, "QEV_OWNER_LINK").starts_with("qev://example.org/"));
}

TEST_F(CliTest, LinksWithAnOwnerAndNoOwnerInviteLeaveTheOwnerLinkEmpty) {
  const Outcome first = run({"links"});
  ASSERT_EQ(first.status, 0);
  {
    // Puts the community in the state where an owner exists and the owner invite is gone; links
    // must then not make a new one.
    auto db = db::open(data() / "qev.db");
    ASSERT_TRUE(db);
    ASSERT_TRUE(db::upsert_member(*db, "owner-id", "Owner", records::MemberRole::owner, false, 1));
    ASSERT_TRUE(db::delete_invite(*db, code_of(test::line_value(first.out, "QEV_OWNER_LINK"))));
  }
  const Outcome o = run({"links"});
  ASSERT_EQ(o.status, 0) << o.err;
  // The newlines on both sides make this match a whole line with nothing after the equals sign.
  EXPECT_NE(o.out.find("\nQEV_OWNER_LINK=\n"), std::string::npos) << o.out;
}

TEST_F(CliTest, InvitesWithoutTheHomeServicePrintTheFullLinkOnly) {
  // Each case rules the home service out in its own way: "off" in capitals with spaces, an empty
  // variable, a loopback host, or an owner invite. Names under .invalid never resolve, so an
  // attempt to reach the service would show up in the standard error checked below. An IPv6 host
  // gets brackets in the link.
  struct Case {
    std::vector<std::string> args;
    std::map<std::string, std::string> env;
    std::string prefix;
    std::size_t code_size;
  } cases[] = {
      {{"--public-host", "example.org", "--directory", " OFF ", "invite"}, {}, "qev://example.org/", 8},
      {{"--public-host", "example.org", "invite", "--uses", "0", "--hours", "0"},
       {{"QEV_DIRECTORY", ""}},
       "qev://example.org/",
       8},
      {{"--public-host", "localhost", "--directory", "https://home.invalid", "invite"},
       {},
       "qev://localhost/",
       8},
      {{"--bind", "[::1]:9000", "--public-host", "::1", "--directory", "https://home.invalid", "invite"},
       {},
       "qev://[::1]:9000/",
       8},
      {{"--public-host", "example.org", "--directory", "https://home.invalid", "owner-invite"},
       {},
       "qev://example.org/owner-",
       22},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.back() + " " + c.args[c.args.size() - 2]);
    const Outcome o = run(c.args, c.env);
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_EQ(o.err, "");
    EXPECT_TRUE(o.out.starts_with(c.prefix)) << o.out;
    EXPECT_EQ(code_of(trimmed(o.out)).size(), c.code_size) << o.out;
  }
}

TEST_F(CliTest, InviteIsListedAtTheHomeServiceForItsShortLink) {
  // With lists the stub accepts the code; with takes it answers that another community has it.
  enum class Home { lists, takes };
  for (const Home home : {Home::lists, Home::takes}) {
    SCOPED_TRACE(home == Home::lists ? "lists" : "takes");
    HttpStub stub([home](const directory::testing::HttpRequest& request) {
      if (home == Home::lists) return http_response(200, "{}");
      // The code is the only one listed: the last quoted text of the codes.
      const auto codes = request.body.find("\\\"codes\\\":[\\\"");
      // The quotes are escaped because the codes sit in JSON carried as a string inside JSON. The
      // searched text is 13 characters long, so the code starts 13 after its beginning and runs
      // for 8.
      const auto start = codes + 13;
      const std::string code = request.body.substr(start, 8);
      return http_response(200, "{\"taken\":[\"" + code + "\"]}");
    });
    // The added slash must not be doubled: the target checked below still starts with a single
    // one.
    const Outcome o = run({"--public-host", "example.org", "--directory", stub.url() + "/", "invite"});
    ASSERT_EQ(o.status, 0) << o.err;
    ASSERT_EQ(stub.requests().size(), 1u);
    EXPECT_EQ(stub.requests()[0].target, "/api/v1/announce");

    {  // closed before the folder goes: Windows deletes no open database
      auto db = db::open(data() / "qev.db");
      ASSERT_TRUE(db);
      const auto listed = db::listed_invites(*db, 0);
      if (home == Home::lists) {
        ASSERT_TRUE(o.out.starts_with("https://qev.link/")) << o.out;
        const std::string code = trimmed(o.out).substr(17);
        EXPECT_TRUE(o.err.starts_with("(The full link, which works without qev.link: qev://example.org/" + code + "/"))
            << o.err;
        ASSERT_EQ(listed.size(), 1u);
        EXPECT_EQ(listed[0].code, code);
      } else {
        EXPECT_TRUE(o.out.starts_with("qev://example.org/")) << o.out;
        EXPECT_EQ(o.err, "(qev.link has that code for another community already, so here's the full link.)\n");
        // A code taken elsewhere must not stay listed here, though its full link still works.
        EXPECT_TRUE(listed.empty());
      }
    }
    // The next round needs a new database, or the invite listed in this one would be counted
    // again.
    fs::remove_all(data());
  }
}

TEST_F(CliTest, InviteWhenTheHomeServiceCannotBeReachedStaysListed) {
  // A port where nothing listens any more.
  std::string url;
  {
    // The stub ends with this block and gives up its port, while the copied address lives on.
    HttpStub gone([](const directory::testing::HttpRequest&) { return std::string(); });
    url = gone.url();
  }
  const Outcome o = run({"--public-host", "example.org", "--directory", url, "invite"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(o.out.starts_with("qev://example.org/")) << o.out;
  // The text stops before the port, which differs from run to run.
  EXPECT_TRUE(o.err.starts_with("(Couldn't list it at qev.link: couldn't reach 127.0.0.1:")) << o.err;
  EXPECT_TRUE(o.err.ends_with(". Here's the full link, which works without it.)\n")) << o.err;
  auto db = db::open(data() / "qev.db");
  ASSERT_TRUE(db);
  // Unlike the taken answer, a failed attempt leaves the invite listed.
  EXPECT_EQ(db::listed_invites(*db, 0).size(), 1u);
}

TEST_F(CliTest, MarkFixedReportsEachIdInOrder) {
  ASSERT_EQ(run({"links"}).status, 0);
  {
    auto db = db::open(data() / "qev.db");
    ASSERT_TRUE(db);
    // A new database numbers these 1 to 4. Reports 1 and 3 keep their first status, 2 becomes
    // approved and 4 rejected.
    for (int i = 0; i < 4; ++i) ASSERT_TRUE(db::add_bug_report(*db, {"title", "body"}, 1));
    ASSERT_TRUE(db::set_bug_status(*db, 2, records::BugStatus::approved, 2));
    ASSERT_TRUE(db::set_bug_status(*db, 4, records::BugStatus::rejected, 2));
  }
  // Giving 1 twice shows that the ids are handled in turn, the second seeing what the first did.
  // Unknown ids are reported and the status stays 0.
  const Outcome o = run({"mark-fixed", "1", "1", "2", "4", "99", "-4"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err, "");
  EXPECT_EQ(o.out,
            "Bug report #1: marked fixed\n"
            "Bug report #1: already marked fixed\n"
            "Bug report #2: marked fixed\n"
            "Bug report #4: rejected, left as it is\n"
            "Bug report #99: not on this server\n"
            "Bug report #-4: not on this server\n");
}

}  // namespace
}  // namespace qev::e2e
