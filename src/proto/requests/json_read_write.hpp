// The JSON reader and writer in one file. proto/json/read.hpp and
// proto/json/writer.hpp each define json::detail::is_optional, so a file
// that reads records the server also writes cannot include both as they
// stand. This header includes the writer first with its copy of the trait
// renamed (the reading files instantiate none of the writer's templates), then
// the reader. It must come before anything else that includes writer.hpp;
// the request headers include it first for that reason.
//
// A stopgap until the two headers share the trait; then this file goes.
#pragma once

#define is_optional is_optional_of_writer
#include "proto/json/writer.hpp"
#undef is_optional

#include "proto/json/codecs.hpp"
#include "proto/json/read.hpp"
