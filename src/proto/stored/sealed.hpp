// The sealed body of an end-to-end encrypted message as the server keeps it:
// JSON text in the column `sealed` of the table `messages`, read back each
// time such a message is loaded. The record is sealed::Sealed, stored in the
// form it is written in (json::write); every field is required and none
// takes null. Nothing is decoded or measured on reading: the shape checks
// run when a member hands a body in, not when the stored body is read back.
//
// Thread safety: pure functions.
#pragma once

#include <string_view>

#include "proto/json/error.hpp"
#include "base/result.hpp"
#include "proto/sealed.hpp"

namespace qev::stored {

// Reads the stored text of one sealed body; only whitespace may follow it.
[[nodiscard]] Result<sealed::Sealed, json::Error> read_sealed(std::string_view text);

}  // namespace qev::stored
