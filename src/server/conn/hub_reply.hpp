// A hub operation's answer as the dispatcher's reply: `ok` when it
// succeeded, else its refusal with the protocol's code and its sentence.
//
// Thread safety: pure function.
#pragma once

#include "base/result.hpp"
#include "server/conn/reply.hpp"
#include "server/hub/refusal.hpp"

namespace qev::conn {

inline Reply passed_on(const Status& status) {
  if (status) return ok();
  return refuse(hub::error_code(status.error().code()), status.error().message());
}

}  // namespace qev::conn
