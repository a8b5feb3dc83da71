/*
 * Takes the program from its arguments to its exit status. main parses, run_cli settles the data
 * folder and dispatches on the command's type, and errors travel back as a Status that main alone
 * turns into text and status 1. Running the server is the one branch that builds a runtime; the
 * others call into commands.cpp and print what they get.
 */
#include "server/app/entry.hpp"

#include <cstdio>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/log.hpp"
#include "platform/console.hpp"
#include "platform/end_within.hpp"
#include "server/app/commands.hpp"
#include "server/app/data_folder.hpp"
#include "server/app/run.hpp"
#include "server/app/runtime.hpp"

namespace qev::app {
namespace {

void write(std::FILE* to, std::string_view text) { platform::write_text(to, text); }

// Only this path logs and starts threads; the one-shot subcommands run on
// the main thread without either.
Status run_server(const Cli& cli, const std::filesystem::path& data) {
  log::install(log::filter_from_environment(), platform::colour_output(), platform::log_writer());
  auto runtime = Runtime::build();
  if (!runtime) return fail(std::move(runtime).error());
  // The home-service address is settled once here; an absent one makes the server start with short
  // links off.
  server::RunOptions options{data, cli.bind, cli.public_host, cli.name, directory_url(cli)};
  // Blocks until the server has stopped. run() takes its options by value, so the coroutine owns
  // them.
  Status status = (*runtime)->block_on(server::run(**runtime, std::move(options)));
  // The server has ended: it stored all it keeps and released its data
  // folder. What is left only lets threads go, and must not keep a user who
  // stopped the server waiting.
  platform::EndWithin bound(platform::kEndLimit, status ? 0 : 1, status ? std::string() : error_text(status.error()));
  // Reset explicitly while `bound` is alive. Left to the end of the scope, the runtime would go
  // after `bound`, which is declared later and so destroyed first, and its end would have no time
  // limit.
  runtime->reset();
  return status;
}

}  // namespace

// Each command must use the settled `data`, not cli.data, which may name a folder that could not
// be renamed into place.
Status run_cli(const Cli& cli) {
  const std::filesystem::path data = settle_data_folder(cli.data);
  return std::visit(
      [&](const auto& command) -> Status {
        using C = std::decay_t<decltype(command)>;
        if constexpr (std::is_same_v<C, Run>) {
          return run_server(cli, data);
        } else if constexpr (std::is_same_v<C, Invite> || std::is_same_v<C, OwnerInvite>) {
          // The inner choice is made at compile time because OwnerInvite has no `uses` or `hours`
          // to read.
          Result<std::string> link = [&] {
            if constexpr (std::is_same_v<C, Invite>)
              return create_invite_link(cli, data, false, command.uses, command.hours);
            else
              return create_invite_link(cli, data, true, std::nullopt, std::nullopt);
          }();
          if (!link) return fail(std::move(link).error());
          // Standard output gets the link alone, as notes go to standard error by default, so a
          // script can capture it.
          write(stdout, *link + "\n");
          return {};
        } else if constexpr (std::is_same_v<C, MarkFixed>) {
          return mark_fixed(data, command.ids);
        } else {
          // A new alternative in Command fails to compile here until it has its own branch.
          static_assert(std::is_same_v<C, Links>);
          auto links = community_links(cli, data);
          if (!links) return fail(std::move(links).error());
          // Without an owner link its line is still written, with nothing after the "=".
          write(stdout, "QEV_NAME=" + links->name + "\nQEV_OWNER_LINK=" + links->owner_link +
                            "\nQEV_INVITE_LINK=" + links->invite_link + "\n");
          return {};
        }
      },
      cli.command);
}

// Also handed to EndWithin in run_server, so both places use the same text.
std::string error_text(const Error& error) { return "\nError: " + error.chain() + "\n"; }

int main(std::span<const std::string> args) {
  auto parsed = parse_cli(args);
  if (auto* exit = std::get_if<ParseExit>(&parsed)) {
    write(stdout, exit->out);
    write(stderr, exit->err);
    // Help and usage errors end here, without the pause that follows other errors.
    return exit->status;
  }
  if (Status status = run_cli(std::get<Cli>(parsed)); !status) {
    write(stderr, error_text(status.error()));
    platform::pause_after_error();
    return 1;
  }
  return 0;
}

}  // namespace qev::app
