// The community records that events carry, in one include: unit enums,
// community records, voice records and the inbox records. See
// records/community.hpp for how a record declares its JSON form.
#pragma once

#include "proto/records/community.hpp"
#include "proto/records/enums.hpp"
#include "proto/records/inbox.hpp"
#include "proto/records/voice.hpp"
