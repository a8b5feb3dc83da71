// Check: the answer of a rule that may refuse: success, or a short English
// refusal that the caller sends to the member unchanged. A refused operation
// has drawn nothing and changed nothing.
#pragma once

#include <string>

#include "base/result.hpp"

namespace qev::poker::casino {

using Check = Result<void, std::string>;

}  // namespace qev::poker::casino
