/*
 * Compiles CmsReq's copying, comparison and tagged reading in one place, for the declarations in
 * the header to link to.
 */
#include "proto/requests/poker/cms.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

CmsReq::CmsReq() = default;
CmsReq::CmsReq(const CmsReq&) = default;
CmsReq::CmsReq(CmsReq&&) noexcept = default;
CmsReq& CmsReq::operator=(const CmsReq&) = default;
CmsReq& CmsReq::operator=(CmsReq&&) noexcept = default;
CmsReq::~CmsReq() = default;
// Both casts to the base are needed: comparing two CmsReq would pick this operator again and
// recurse forever.
bool CmsReq::operator==(const CmsReq& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_cms_req(json::ValueReader& r, CmsReq& out) { return json::read_tagged(r, out); }
bool read_cms_req_quick(json::TextReader& r, CmsReq& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
