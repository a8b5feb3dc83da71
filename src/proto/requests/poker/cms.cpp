#include "proto/requests/poker/cms.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_cms_req(json::ValueReader& r, CmsReq& out) { return json::detail::read_tagged_value(r, out); }

}  // namespace qev::requests
