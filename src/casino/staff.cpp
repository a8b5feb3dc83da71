/*
 * Answers who is staff from one of two sources, chosen by Staff::is_home_server. On the home
 * server, roles come from a stored map and ownership from session facts, the users row or the
 * request; elsewhere both come from the certificate cache, which remember fills and certified_role
 * reads. Nothing here caches the stored values, so each question about them goes back to the
 * database handle it was given.
 */
#include "casino/staff.hpp"

#include <algorithm>

#include "casino/entry.hpp"
#include "db/db.hpp"
#include "db/members.hpp"
#include "db/settings.hpp"
#include "proto/stored/read.hpp"

namespace qev::casino {

// An entry counts strictly before its expiry: with expires_ms 5000 it is returned at 4999 and not
// at 5000. An expired entry stays in the map until remember replaces it. The result is a copy, so
// it can be used after the lock is released.
std::optional<CertEntry> Staff::certified_role(std::string_view uid, std::uint64_t now_ms) const {
  MutexLock lock(mutex_);
  auto it = cache_.find(uid);
  if (it == cache_.end() || now_ms >= it->second.expires_ms) return std::nullopt;
  return it->second;
}

// Replaces the member's entry without comparing expiries, so the last call wins.
void Staff::remember(std::string_view uid, CertEntry entry) {
  MutexLock lock(mutex_);
  cache_.insert_or_assign(std::string(uid), entry);
}

std::optional<std::string_view> own_chips(std::string_view actor, std::string_view target) {
  if (actor == target) return kOwnChips;
  return std::nullopt;
}

template <class D>
stored::StaffRoles staff_roles(D& db) {
  const auto text = db::meta_get(db, kStaffRoles);
  if (!text) return {};
  auto roles = stored::read_staff_roles(*text);
  return roles ? std::move(*roles) : stored::StaffRoles{};
}

namespace {

// Session facts settle the answer even when they say no; the users row is read only without a
// source or when the source doesn't have her. No row means not the owner.
template <class D>
bool is_server_owner(const MemberFactsSource* known, D& db, std::string_view uid) {
  if (known) {
    if (const auto facts = known->find(uid)) return facts->server_owner;
  }
  auto row = db::user(db, uid);
  return row && row->role == records::MemberRole::owner;
}

bool certified_owner(const Staff& staff, std::string_view uid, std::uint64_t now_ms) {
  const auto cert = staff.certified_role(uid, now_ms);
  return cert && cert->home_owner;
}

}  // namespace

template <class D>
bool is_owner_of_the_game(const Staff& staff, const MemberFactsSource* known, D& db, std::string_view uid,
                          std::uint64_t now_ms) {
  if (staff.is_home_server()) return is_server_owner(known, db, uid);
  return certified_owner(staff, uid, now_ms);
}

bool is_owner_of_the_game(const Staff& staff, const Asker& who, std::uint64_t now_ms) {
  if (staff.is_home_server()) return who.server_owner;
  return certified_owner(staff, who.uid, now_ms);
}

template <class D>
std::optional<records::GmRole> role_of(const Staff& staff, D& db, std::string_view uid, std::uint64_t now_ms) {
  if (staff.is_home_server()) {
    // Kept in a local because the iterator points into it until the role is copied out.
    const stored::StaffRoles roles = staff_roles(db);
    auto it = roles.find(std::string(uid));
    if (it == roles.end()) return std::nullopt;
    return it->second;
  }
  const auto cert = staff.certified_role(uid, now_ms);
  if (!cert) return std::nullopt;
  // Can be empty even for an unexpired certificate, since an entry may hold no role.
  return cert->role;
}

template <class D>
std::string display_name(D& db, std::string_view uid) {
  auto row = db::user(db, uid);
  return row ? std::move(row->name) : std::string(kSomeone);
}

template <class D>
std::string display_name(const MemberFactsSource* known, D& db, std::string_view uid) {
  if (known) {
    if (const auto facts = known->find(uid)) return facts->name;
  }
  return display_name(db, uid);
}

template <class D>
std::vector<std::string> access_list(D& db) {
  const auto text = db::meta_get(db, kCmsAccess);
  if (!text) return {};
  auto list = stored::read<std::vector<std::string>>(*text);
  return list ? std::move(*list) : std::vector<std::string>{};
}

template <class D>
bool may_enter(const Staff& staff, D& db, const Asker& who, std::uint64_t now_ms) {
  // The owner is settled first, without reading the list, so she needs no entry on it.
  if (is_owner_of_the_game(staff, who, now_ms)) return true;
  const std::vector<std::string> list = access_list(db);
  return std::find(list.begin(), list.end(), who.uid) != list.end();
}

// The templates are defined in this source file, so callers elsewhere link against these
// instantiations. A new question needs its line here, or its callers fail to link.
#define QEV_STAFF_QUESTIONS(D)                                                                                 \
  template stored::StaffRoles staff_roles(D&);                                                               \
  template bool is_owner_of_the_game(const Staff&, const MemberFactsSource*, D&, std::string_view,           \
                                     std::uint64_t);                                                         \
  template std::optional<records::GmRole> role_of(const Staff&, D&, std::string_view, std::uint64_t);        \
  template std::string display_name(D&, std::string_view);                                                   \
  template std::string display_name(const MemberFactsSource*, D&, std::string_view);                         \
  template std::vector<std::string> access_list(D&);                                                         \
  template bool may_enter(const Staff&, D&, const Asker&, std::uint64_t);

QEV_STAFF_QUESTIONS(db::Db)
QEV_STAFF_QUESTIONS(db::Conn)

#undef QEV_STAFF_QUESTIONS

}  // namespace qev::casino
