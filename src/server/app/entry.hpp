// The program's entry: parse the command line, settle the data folder, and
// carry out one subcommand. Exit statuses: 0 on success and after help or
// version output, 1 after an error (written as one "Error: ..." line with
// its causes), 2 for usage errors.
#pragma once

#include <span>
#include <string>

#include "base/error.hpp"
#include "base/result.hpp"
#include "server/app/cli.hpp"

namespace qev::app {

// Carries out the parsed command line: the data folder, then the subcommand.
[[nodiscard]] Status run_cli(const Cli& cli);

// What the error exit writes to standard error: a line break, "Error: ",
// the message and each cause joined by ": ", and a line break.
std::string error_text(const Error& error);

// The whole program for the arguments after its name; returns the exit status.
int main(std::span<const std::string> args);

}  // namespace qev::app
