// Table rows for the request body tests: a request's JSON text and the value
// it must read as, or the bare text of the error it must give. Requests are
// read through read_client_frame, the one reader of the catalogue, inside a
// frame with id 1.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "proto/requests/client_frame.hpp"
#include "proto/requests/index_of.hpp"

namespace qev::requests::testing {

inline Result<ClientFrame, json::Error> read_request(std::string_view req) {
  return read_client_frame(std::string(R"({"id":1,"req":)") + std::string(req) + "}");
}

// A request that must read as `want`: the same variant with equal fields.
struct Reads {
  template <class V>
  Reads(std::string_view text, V want)
      : req(text), index(index_of<Request, V>), same([w = std::move(want)](const Request& got) {
          const V* v = qev::get_if<V>(&got);
          return v != nullptr && *v == w;
        }) {}

  std::string_view req;
  std::size_t index;
  std::function<bool(const Request&)> same;
};

// A request that must fail with `error`, the message without its position.
struct Refused {
  std::string_view req;
  std::string_view error;
};

inline void expect_reads(std::span<const Reads> cases) {
  for (const Reads& c : cases) {
    SCOPED_TRACE(c.req);
    auto f = read_request(c.req);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->req.index(), c.index);
    EXPECT_TRUE(c.same(f->req)) << "read with other field values";
  }
}

inline void expect_refused(std::span<const Refused> cases) {
  for (const Refused& c : cases) {
    SCOPED_TRACE(c.req);
    auto f = read_request(c.req);
    ASSERT_FALSE(f.ok()) << "read as variant " << f->req.index();
    EXPECT_EQ(f.error().message, c.error);
  }
}

}  // namespace qev::requests::testing
