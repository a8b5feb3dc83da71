/*
 * Pins down the server's command line: which arguments parse into a Cli, and which end in a
 * ParseExit with a status and text for standard output or standard error. Help and version exit
 * with 0 and write only to output, while usage errors exit with 2 and write only to error. The
 * later tests call the helpers for strict numbers, the directory URL and socket addresses
 * directly, because their edge cases are easier to list without a full command line.
 */
#include "server/app/cli.hpp"

#include <gtest/gtest.h>

#include <map>

namespace qev::app {
namespace {

// Takes the arguments by value so that tests can pass brace lists. The program's name is not among
// them.
std::variant<Cli, ParseExit> parse(std::vector<std::string> args) { return parse_cli(args); }

TEST(CliTest, NoArgumentsRunsWithTheDefaults) {
  auto parsed = parse({});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed));
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_EQ(cli.data, "qev-data");
  EXPECT_EQ(cli.bind, asio::ip::udp::endpoint(asio::ip::make_address("0.0.0.0"), 7766));
  // An option that was not given stays an empty optional, which is different from one given as an
  // empty string.
  EXPECT_FALSE(cli.public_host || cli.name || cli.directory);
  EXPECT_TRUE(std::holds_alternative<app::Run>(cli.command));
}

TEST(CliTest, OptionsAndSubcommands) {
  auto parsed = parse({"--data", "/srv/q", "--bind", "[::1]:9000", "--public-host", "",
                       "--name", "Den", "--directory", "off", "invite", "--uses", "0",
                       "--hours", "18446744073709551615"});
  // The streamed part is evaluated only when the assertion fails, and then the variant does hold a
  // ParseExit, so this std::get does not throw on success.
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<ParseExit>(parsed).err;
  const Cli& cli = std::get<Cli>(parsed);
  EXPECT_EQ(cli.data, "/srv/q");
  EXPECT_EQ(cli.bind, asio::ip::udp::endpoint(asio::ip::make_address("::1"), 9000));
  EXPECT_EQ(cli.public_host, "");  // given empty: goes back to the local address
  EXPECT_EQ(cli.name, "Den");
  EXPECT_EQ(cli.directory, "off");
  const auto* invite = std::get_if<Invite>(&cli.command);
  ASSERT_TRUE(invite);
  // Zero is a value that was given, not the same as leaving the option out; the bare invite
  // further down covers that.
  EXPECT_EQ(invite->uses, 0u);
  // The largest 64-bit unsigned value, so hours must not pass through a signed or narrower type.
  EXPECT_EQ(invite->hours, 18446744073709551615u);

  struct Case {
    std::vector<std::string> args;
    // The position of the expected type in the command variant, so reordering its alternatives
    // breaks this table.
    std::size_t command;
  } cases[] = {
      {{"run"}, 0},          {{"invite"}, 1}, {{"owner-invite"}, 2},
      {{"mark-fixed", "3"}, 3}, {{"links"}, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args[0]);
    auto p = parse(c.args);
    ASSERT_TRUE(std::holds_alternative<Cli>(p));
    EXPECT_EQ(std::get<Cli>(p).command.index(), c.command);
  }
  const Cli plain = std::get<Cli>(parse({"invite"}));
  EXPECT_FALSE(std::get<Invite>(plain.command).uses || std::get<Invite>(plain.command).hours);
}

TEST(CliTest, MarkFixedTakesIdsInOrderNegativeOnesToo) {
  // The repeated 3 must stay, and -4 must be read as a number rather than as an option. The last
  // two are the ends of the signed 64-bit range.
  auto parsed = parse({"mark-fixed", "3", "-4", "3", "9223372036854775807", "-9223372036854775808"});
  ASSERT_TRUE(std::holds_alternative<Cli>(parsed)) << std::get<ParseExit>(parsed).err;
  EXPECT_EQ(std::get<MarkFixed>(std::get<Cli>(parsed).command).ids,
            (std::vector<std::int64_t>{3, -4, 3, INT64_MAX, INT64_MIN}));
}

TEST(CliTest, HelpAndVersionGoToStandardOutput) {
  for (const char* flag : {"--version", "-V"}) {
    auto p = std::get<ParseExit>(parse({flag}));
    EXPECT_EQ(p.status, 0);
    EXPECT_EQ(p.out, "qev-server 0.13.18\n");
    EXPECT_EQ(p.err, "");
  }
  auto help = std::get<ParseExit>(parse({"--help"}));
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  for (std::string_view text :
       {"Host a Qev community: text channels, voice, webcams and screen sharing.", "--data <DATA>",
        "qev-data", "--bind <BIND>", "0.0.0.0:7766", "--public-host <PUBLIC_HOST>",
        "--name <NAME>", "--directory <DIRECTORY>",
        "(https://qev.link/<code>), or \"off\" for none. (QEV_DIRECTORY sets it too.)",
        "Run the server (default)", "owner-invite", "mark-fixed", "links"}) {
    EXPECT_NE(help.out.find(text), std::string::npos) << text;
  }
  auto sub = std::get<ParseExit>(parse({"mark-fixed", "--help"}));
  EXPECT_EQ(sub.status, 0);
  EXPECT_NE(sub.out.find("The reports' numbers, as #3 shows in Bug reports (3, not #3)"),
            std::string::npos);

  // "help" and "help SUBCOMMAND" print the same help as --help does.
  const auto said = [](std::vector<std::string> args) { return std::get<ParseExit>(parse(std::move(args))); };
  const ParseExit top = said({"help"});
  EXPECT_EQ(top.status, 0);
  EXPECT_EQ(top.out, help.out);
  EXPECT_EQ(top.err, "");
  const ParseExit topic = said({"help", "mark-fixed"});
  EXPECT_EQ(topic.status, 0);
  EXPECT_EQ(topic.out, sub.out);
  // Options in front of "help" are accepted and do not change what it prints.
  EXPECT_EQ(said({"--data", "x", "help", "invite"}).out, said({"invite", "--help"}).out);
  // A subcommand's help says where the server's options go.
  for (const char* name : {"run", "invite", "owner-invite", "mark-fixed", "links"}) {
    SCOPED_TRACE(name);
    const std::string out = said({"help", name}).out;
    EXPECT_NE(out.find("Usage: qev-server [OPTIONS] " + std::string(name)), std::string::npos) << out;
    EXPECT_NE(out.find("go before \"" + std::string(name) + "\": qev-server --data <DATA> " + name), std::string::npos)
        << out;
  }
}

TEST(CliTest, UsageErrorsExitTwoWithNothingOnStandardOutput) {
  // The number cases sit just outside what is allowed: 9223372036854775808 is one above the signed
  // 64-bit maximum, 4294967296 one above the 32-bit and 18446744073709551616 one above the 64-bit
  // unsigned one. Among the bytes that are not UTF-8, \xc3 starts a two-byte character that never
  // ends. U+0085 and U+2028 are line breaks outside ASCII, so a check for \n and \r alone would
  // let them through.
  const std::vector<std::vector<std::string>> cases = {
      {"--nope"},
      {"serve"},
      {"mark-fixed"},
      {"mark-fixed", "#3"},
      {"mark-fixed", "3", "x"},
      {"mark-fixed", "010"},
      {"mark-fixed", "-0"},
      {"mark-fixed", "9223372036854775808"},
      {"invite", "--uses", "-1"},
      {"invite", "--uses", "010"},
      {"invite", "--uses", "0x10"},
      {"invite", "--uses", " 5"},
      {"invite", "--uses", "+5"},
      {"invite", "--uses", "4294967296"},
      {"invite", "--hours", "-1"},
      {"invite", "--hours", "18446744073709551616"},
      {"invite", "--hours", "1.5"},
      {"invite", "--uses"},
      {"invite", "--data", "x"},  // top-level options come before the subcommand
      {"mark-fixed", "3", "--data", "4"},
      {"links", "invite"},
      {"run", "run"},
      {"--bind", "7766"},
      {"--bind", "localhost:7766"},
      {"--bind", "::1:7766"},
      {"--bind", "1.2.3.4:65536"},
      {"--bind", "[fe80::1%lo]:7766"},
      {"--data"},
      // Arguments that are not UTF-8 text.
      {"--public-host", "caf\xe9.example"},
      {"--name", "\xff"},
      {"--data", "q\xc3"},
      {"invite", "--uses", "1\x80"},
      // A public host that would end a line of `links` and forge the next.
      {"--public-host", "example.org\nQEV_OWNER_LINK=qev://evil/x"},
      {"--public-host", "example.org\r"},
      {"--public-host", "a\tb"},
      {"--public-host", "a\x7f"},
      {"--public-host", "a\u0085b"},
      {"--public-host", "a\u2028b"},
      {"help", "serve"},
  };
  for (const auto& args : cases) {
    std::string joined;
    // The brackets keep the arguments apart in the failure message and make spaces such as the one
    // in " 5" visible.
    for (const auto& a : args) joined += "[" + a + "]";
    SCOPED_TRACE(joined);
    auto parsed = parse(args);
    ASSERT_TRUE(std::holds_alternative<ParseExit>(parsed));
    const ParseExit& exit = std::get<ParseExit>(parsed);
    EXPECT_EQ(exit.status, 2);
    EXPECT_EQ(exit.out, "");
    EXPECT_TRUE(exit.err.starts_with("error: ")) << exit.err;
    EXPECT_NE(exit.err.find("Usage: qev-server"), std::string::npos) << exit.err;
  }
  // A subcommand's usage error shows its usage after the server's options.
  const ParseExit misplaced = std::get<ParseExit>(parse({"invite", "--data", "x"}));
  EXPECT_NE(misplaced.err.find("Usage: qev-server [OPTIONS] invite [OPTIONS]\n"), std::string::npos) << misplaced.err;
  EXPECT_NE(misplaced.err.find("go before \"invite\": qev-server --data <DATA> invite\n"), std::string::npos)
      << misplaced.err;
  // Arguments are counted from 1 here: --name is the first and the broken text the second.
  EXPECT_NE(std::get<ParseExit>(parse({"--name", "\xff"})).err.find("argument 2 isn't valid UTF-8"), std::string::npos);
  EXPECT_NE(std::get<ParseExit>(parse({"--public-host", "a\nb"})).err.find("control characters"), std::string::npos);
  // Text that is only unusual is a host name still.
  const auto accepted = parse({"--public-host", "qév.example", "--name", "Den \U0001F3B2"});
  ASSERT_TRUE(std::holds_alternative<Cli>(accepted)) << std::get<ParseExit>(accepted).err;
  EXPECT_EQ(std::get<Cli>(accepted).public_host, "qév.example");
}

// A number has just one accepted spelling: no plus sign, spaces, leading zeros, exponent or digits
// outside ASCII, and no minus in front of zero. The same text is tried with both widths, so
// 4294967296 fails as 32-bit and passes as 64-bit, and -1 passes only where the type is signed.
TEST(CliTest, StrictDecimal) {
  struct Case {
    std::string_view text;
    std::optional<std::uint32_t> u32;
    std::optional<std::int64_t> i64;
  } cases[] = {
      {"0", 0, 0},
      {"7", 7, 7},
      {"4294967295", 4294967295u, 4294967295},
      {"4294967296", std::nullopt, 4294967296},
      {"-1", std::nullopt, -1},
      {"-0", std::nullopt, std::nullopt},
      {"010", std::nullopt, std::nullopt},
      {"0x10", std::nullopt, std::nullopt},
      {" 5", std::nullopt, std::nullopt},
      {"5 ", std::nullopt, std::nullopt},
      {"+5", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
      {"-", std::nullopt, std::nullopt},
      {"1e3", std::nullopt, std::nullopt},
      {"٣", std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_decimal<std::uint32_t>(c.text), c.u32);
    EXPECT_EQ(parse_decimal<std::int64_t>(c.text), c.i64);
  }
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_EQ(parse_decimal<std::uint64_t>("18446744073709551616"), std::nullopt);
}

TEST(CliTest, DirectoryUrl) {
  struct Case {
    const char* what;
    // Empty means the option was not given, so the environment decides. An option given as "" is a
    // choice of its own and turns the directory off.
    std::optional<std::string> option;
    std::map<std::string, std::string> env;
    // Empty means no directory at all, as opposed to the built-in address, which is used when
    // nothing is set.
    std::optional<std::string> url;
  } cases[] = {
      {"built-in", std::nullopt, {}, "https://qev.link"},
      {"option", "https://dir.example", {}, "https://dir.example"},
      {"option wins", "https://a.example", {{"QEV_DIRECTORY", "https://b.example"}}, "https://a.example"},
      {"QEV_ first", std::nullopt,
       {{"QEV_DIRECTORY", "https://q.example"}, {"VORNE_DIRECTORY", "https://v.example"}},
       "https://q.example"},
      {"VORNE_ when QEV_ unset", std::nullopt, {{"VORNE_DIRECTORY", "https://v.example"}}, "https://v.example"},
      {"trimmed, trailing slashes gone", "  https://d.example/x///\t", {}, "https://d.example/x"},
      {"Unicode white space", "\u00a0https://d.example\u2003", {}, "https://d.example"},
      {"OFF with spaces", "  OFF ", {}, std::nullopt},
      {"none with a slash", "none/", {}, std::nullopt},
      {"None", "None", {}, std::nullopt},
      {"empty option", "", {}, std::nullopt},
      {"only slashes", "///", {}, std::nullopt},
      {"empty QEV_DIRECTORY", std::nullopt, {{"QEV_DIRECTORY", ""}, {"VORNE_DIRECTORY", "https://v.example"}},
       std::nullopt},
      {"offline is a name", "offline", {}, "offline"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Replaces the real environment with the case's map, so the result does not depend on the
    // machine. It keeps unset apart from set but empty: an empty QEV_DIRECTORY gives no directory,
    // and VORNE_DIRECTORY is not consulted.
    const env::Lookup lookup = [&](std::string_view name) -> std::optional<std::string> {
      auto it = c.env.find(std::string(name));
      if (it == c.env.end()) return std::nullopt;
      return it->second;
    };
    // Trimming and removing slashes come before the comparison with the words for "none", so
    // "none/" and "  OFF " count as off. The whole word has to match, which is why "offline" stays
    // a name.
    EXPECT_EQ(directory_url(c.option, lookup), c.url);
  }
}

TEST(CliTest, SocketAddresses) {
  // Port 0 is valid here, and 65535 below is the upper end of the range.
  EXPECT_EQ(parse_socket_address("127.0.0.1:0"),
            asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
  EXPECT_EQ(parse_socket_address("[::]:65535"),
            asio::ip::udp::endpoint(asio::ip::make_address("::"), 65535));
  // IPv6 needs its brackets, since in "::1:80" the port could be part of the address, and IPv4
  // must not have them. Host names are refused, and so are signs, spaces and leading zeros.
  for (std::string_view bad : {"", "1.2.3.4", "1.2.3.4:", "1.2.3.4:+1", "01.2.3.4:1", "[::1]",
                               "::1:80", "[1.2.3.4]:80", "host:80", "1.2.3.4:80 "}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(parse_socket_address(bad));
  }
}

}  // namespace
}  // namespace qev::app
