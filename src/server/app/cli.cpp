// The only file that includes CLI11: it is slow to compile.
#include "server/app/cli.hpp"

#include <CLI/CLI.hpp>

#include <charconv>
#include <limits>
#include <memory>
#include <sstream>
#include <type_traits>

#include "platform/files.hpp"
#include "proto/unicode.hpp"
#include "proto/vanity.hpp"
#include "proto/version.hpp"

namespace qev::app {

template <class T>
std::optional<T> parse_decimal(std::string_view text) {
  std::string_view digits = text;
  if constexpr (std::is_signed_v<T>) {
    if (digits.starts_with('-')) digits.remove_prefix(1);
  }
  if (digits.empty() || (digits.size() > 1 && digits.front() == '0') ||
      (digits.front() == '0' && digits.size() != text.size()))  // "-0"
    return std::nullopt;
  for (char c : digits)
    if (c < '0' || c > '9') return std::nullopt;
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

template std::optional<std::uint16_t> parse_decimal(std::string_view);
template std::optional<std::uint32_t> parse_decimal(std::string_view);
template std::optional<std::uint64_t> parse_decimal(std::string_view);
template std::optional<std::int64_t> parse_decimal(std::string_view);

std::optional<asio::ip::udp::endpoint> parse_socket_address(std::string_view text) {
  std::string_view host, port;
  if (text.starts_with('[')) {
    const std::size_t close = text.find("]:");
    if (close == std::string_view::npos) return std::nullopt;
    host = text.substr(1, close - 1);
    port = text.substr(close + 2);
  } else {
    const std::size_t colon = text.rfind(':');
    if (colon == std::string_view::npos) return std::nullopt;
    host = text.substr(0, colon);
    port = text.substr(colon + 1);
  }
  const auto number = parse_decimal<std::uint16_t>(port);
  if (!number) return std::nullopt;
  std::error_code ec;
  asio::ip::address address;
  if (text.starts_with('[')) {
    // A zone ("fe80::1%eth0") is not part of an address here.
    if (host.find('%') != std::string_view::npos) return std::nullopt;
    address = asio::ip::make_address_v6(std::string(host), ec);
  } else {
    // Only the plain dotted form: some systems also read "01.2.3.4" (as
    // decimal or as octal), which others refuse.
    address = asio::ip::make_address_v4(std::string(host), ec);
    if (!ec && address.to_string() != host) return std::nullopt;
  }
  if (ec) return std::nullopt;
  return asio::ip::udp::endpoint(address, *number);
}

std::optional<std::string> directory_url(const std::optional<std::string>& option,
                                         const env::Lookup& lookup) {
  std::optional<std::string> chosen = option;
  if (!chosen) chosen = env::var("DIRECTORY", lookup);
  if (!chosen) chosen = std::string(directory::kHomeUrl);
  std::string_view url = unicode::trim(*chosen);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  const auto lowered = [&] {
    std::string s(url);
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
  }();
  if (url.empty() || lowered == "none" || lowered == "off") return std::nullopt;
  return std::string(url);
}

std::optional<std::string> directory_url(const Cli& cli) {
  return directory_url(cli.directory, env::process_lookup);
}

namespace {

template <class T>
CLI::Validator decimal(std::string range) {
  return CLI::Validator(
      [range = std::move(range)](std::string& value) -> std::string {
        if (parse_decimal<T>(value)) return {};
        return "'" + value + "' is not a whole number in plain decimal digits" + range;
      },
      "", "");
}

// Where the server's options go, for a subcommand's help and usage errors:
// they belong to the program, so "invite --data x" is refused.
std::string options_go_first(const std::string& subcommand) {
  return "The server's options (--data, --bind, --public-host, --name, --directory) go before \"" + subcommand +
         "\": qev-server --data <DATA> " + subcommand;
}

// A subcommand's usage shows the program's options before its name.
class Formatter final : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App* app, std::string name) const override {
    if (const CLI::App* parent = app->get_parent(); parent != nullptr)
      name = parent->get_name() + " [OPTIONS] " + app->get_name();
    return CLI::Formatter::make_usage(app, std::move(name));
  }
};

// The message, the usage of the command that failed, and where to look next.
std::string failure_text(const CLI::App* app, const CLI::Error& e) {
  const CLI::App* failed = app;
  std::string name = app->get_name();
  std::string note;
  if (const auto chosen = app->get_subcommands(); !chosen.empty()) {
    failed = chosen.front();
    name += " " + failed->get_name();
    note = options_go_first(failed->get_name()) + "\n";
  }
  std::string usage;
  if (auto formatter = std::dynamic_pointer_cast<CLI::Formatter>(failed->get_formatter()))
    usage = formatter->make_usage(failed, name);
  return "error: " + std::string(e.what()) + "\n\n" + usage + note + "\nFor more information, try '--help'.\n";
}

// A public host goes into every link and into the lines of `links` that
// setup scripts read: no character in it may end or forge a line.
bool has_control(std::string_view text) {
  for (const char32_t c : unicode::decode(text))
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F) || c == 0x2028 || c == 0x2029) return true;
  return false;
}

// The program's options, which every subcommand shares; --data and --bind
// land in `data` and `bind` as text, the rest in `cli`.
void add_server_options(CLI::App& app, Cli& cli, std::string& data, std::string& bind) {
  app.add_option("--data", data, "Folder where the server keeps its database and TLS key")
      ->type_name("<DATA>")
      ->capture_default_str();
  app.add_option("--bind", bind, "UDP address to listen on")
      ->type_name("<BIND>")
      ->capture_default_str()
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (parse_socket_address(value)) return {};
            return "'" + value + "' is not an IP address with a port, like 0.0.0.0:7766 or [::]:7766";
          },
          "", ""));
  app.add_option("--public-host", cli.public_host,
                 "Host name or public IP your friends will connect to (goes into invite links). "
                 "Remembered for later starts; `--public-host \"\"` goes back to the local address")
      ->type_name("<PUBLIC_HOST>")
      ->check(CLI::Validator(
          [](std::string& value) -> std::string {
            if (!has_control(value)) return {};
            return "a host name can't hold control characters such as a line break";
          },
          "", ""));
  app.add_option("--name", cli.name,
                 "Name of the community (used the first time the server starts)")
      ->type_name("<NAME>");
  app.add_option("--directory", cli.directory,
                 "The invite directory that makes invites short links (" +
                     std::string(directory::kHomeUrl) +
                     "/<code>), or \"off\" for none. (QEV_DIRECTORY sets it too.)")
      ->type_name("<DIRECTORY>");
}

struct Subcommands {
  CLI::App* run;
  CLI::App* invite;
  CLI::App* owner_invite;
  CLI::App* mark_fixed;
  CLI::App* links;
  CLI::App* help;
};

// The subcommands, in the order help lists them; their options land in
// `invite`, `mark` and `help_topic`.
Subcommands add_subcommands(CLI::App& app, Invite& invite, MarkFixed& mark, std::string& help_topic) {
  CLI::App* run = app.add_subcommand("run", "Run the server (default)");

  CLI::App* invite_cmd =
      app.add_subcommand("invite", "Create a new invite link (works while the server is running)");
  invite_cmd->add_option("--uses", invite.uses, "How many people can use it (unlimited if omitted)")
      ->type_name("<USES>")
      ->check(decimal<std::uint32_t>(" from 0 to 4294967295"));
  invite_cmd->add_option("--hours", invite.hours, "Hours until it expires (never if omitted)")
      ->type_name("<HOURS>")
      ->check(decimal<std::uint64_t>(" from 0 to 18446744073709551615"));

  CLI::App* owner_cmd = app.add_subcommand(
      "owner-invite",
      "Create a new one-time link that grants ownership (if you lost the first one). It works "
      "for a week");

  CLI::App* mark_cmd = app.add_subcommand(
      "mark-fixed",
      "Mark bug reports fixed (by number), as the owner's Mark fixed does: new and approved ones "
      "only. Works while the server is running (publishing a release that fixes them does this on "
      "the VPS)");
  mark_cmd->add_option("IDS", mark.ids, "The reports' numbers, as #3 shows in Bug reports (3, not #3)")
      ->type_name("")
      ->required()
      ->check(decimal<std::int64_t>(""));

  CLI::App* links_cmd = app.add_subcommand(
      "links",
      "Set up the community without starting it and print its links as QEV_NAME=, "
      "QEV_OWNER_LINK= and QEV_INVITE_LINK= lines (for setup scripts). The owner link is the "
      "unused one, or a new one-time link while the community has no owner yet (empty once "
      "someone owns it)");

  CLI::App* help_cmd = app.add_subcommand("help", "Print this help, or a subcommand's (help SUBCOMMAND)");
  help_cmd->add_option("SUBCOMMAND", help_topic, "The subcommand to explain")->type_name("");

  for (CLI::App* sub : {run, invite_cmd, owner_cmd, mark_cmd, links_cmd})
    sub->footer(options_go_first(sub->get_name()));
  return {run, invite_cmd, owner_cmd, mark_cmd, links_cmd, help_cmd};
}

// Parses `args` into what the options are bound to, then sets cli.data and
// cli.bind from their texts; on a usage error (or --help, --version) the
// exit CLI11 chose, in this program's statuses.
std::optional<ParseExit> parse_into(CLI::App& app, std::span<const std::string> args, const std::string& data,
                                    const std::string& bind, Cli& cli) {
  try {
    // Every argument is text: one that is not UTF-8 (a public host, a name)
    // would be stored and sent on as it stands.
    for (std::size_t i = 0; i < args.size(); ++i) {
      if (!unicode::valid_utf8(args[i]))
        throw CLI::ValidationError("argument " + std::to_string(i + 1) + " isn't valid UTF-8");
    }
    // CLI11 takes the arguments last first.
    std::vector<std::string> reversed(args.rbegin(), args.rend());
    app.parse(reversed);
    const auto address = parse_socket_address(bind);
    if (!address) throw CLI::ValidationError("--bind", "not an IP address with a port");
    cli.data = platform::path_from_utf8(data);
    cli.bind = *address;
  } catch (const CLI::ParseError& e) {
    std::ostringstream out, err;
    const int status = app.exit(e, out, err);
    // CLI11 numbers its usage errors from 100; this program says 2 for all.
    return ParseExit{status == 0 ? 0 : 2, out.str(), err.str()};
  }
  return std::nullopt;
}

// `help`: the program's help, or with a topic that subcommand's.
ParseExit help_exit(CLI::App& app, const std::string& topic) {
  const std::string program = app.get_name();
  if (topic.empty())
    return ParseExit{0, app.get_formatter()->make_help(&app, program, CLI::AppFormatMode::Normal), ""};
  for (const CLI::App* sub : app.get_subcommands({})) {
    if (sub->get_name() == topic)
      return ParseExit{0, sub->get_formatter()->make_help(sub, program + " " + topic, CLI::AppFormatMode::Normal),
                       ""};
  }
  std::ostringstream out, err;
  app.exit(CLI::ValidationError("SUBCOMMAND", "there's no subcommand '" + topic + "'"), out, err);
  return ParseExit{2, out.str(), err.str()};
}

}  // namespace

std::variant<Cli, ParseExit> parse_cli(std::span<const std::string> args) {
  CLI::App app("Host a Qev community: text channels, voice, webcams and screen sharing.",
               "qev-server");
  app.set_version_flag("-V,--version", "qev-server " + std::string(kVersion), "Print version");
  app.set_help_flag("-h,--help", "Print help");
  app.failure_message(failure_text);
  app.formatter(std::make_shared<Formatter>());
  app.require_subcommand(0, 1);

  Cli cli;
  std::string data = cli.data.string();
  std::string bind = "0.0.0.0:" + std::to_string(kDefaultPort);
  add_server_options(app, cli, data, bind);
  Invite invite;
  MarkFixed mark;
  std::string help_topic;
  const Subcommands sub = add_subcommands(app, invite, mark, help_topic);

  if (auto stopped = parse_into(app, args, data, bind, cli)) return *std::move(stopped);
  if (sub.help->parsed()) return help_exit(app, help_topic);
  if (sub.run->parsed()) cli.command = Run{};
  if (sub.invite->parsed()) cli.command = invite;
  if (sub.owner_invite->parsed()) cli.command = OwnerInvite{};
  if (sub.mark_fixed->parsed()) cli.command = mark;
  if (sub.links->parsed()) cli.command = Links{};
  return cli;
}

}  // namespace qev::app
