// The casino's staff: the Owner of the Game, Game Masters and Ambassadors.
// Staff are named once, on the Game Masters' home server, where the roles
// are stored ("poker_roles", member id to GmRole) and the community's owner
// is the Owner of the Game; elsewhere a staff member shows a certificate
// signed by the home server, which this server keeps in its certificate
// cache until it runs out. This is where the rest of the casino, and the
// connection's permission checks, ask who is who; it also answers who may
// enter the control room (the Owner of the Game and those on its access
// list, "cms_access") and what a member is called.
//
// The questions read the database through either handle: the Db (taking
// its lock) or the locked connection of a casino transaction. A failed read
// counts as a missing value: no role, no name ("Someone"), nobody listed.
// What a member's sessions hold of her (member_facts.hpp) is asked first
// where a source is given: a member with a session is read from memory.
//
// Thread safety: a Staff may be used from any thread; its certificate cache
// has a lock of its own, taken briefly and never with another held inside.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/mutex.hpp"
#include "base/result.hpp"
#include "casino/id_hash.hpp"
#include "casino/member_facts.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/signed_gm.hpp"
#include "proto/stored/staff.hpp"

namespace qev::casino {

struct Asker;

inline constexpr std::string_view kStaffRoles = "poker_roles";
inline constexpr std::string_view kCmsAccess = "cms_access";

// What a member's certificate said, kept until `expires_ms`.
struct CertEntry {
  bool home_owner = false;  // the certificate of the Owner of the Game
  std::optional<records::GmRole> role{};
  std::uint64_t expires_ms = 0;
  bool operator==(const CertEntry&) const = default;
};

// How this server makes and checks Game Master certificates. Start-up wires
// it to the server's own signing key and the trust anchor; the casino never
// sees either.
class Certifier {
 public:
  virtual ~Certifier() = default;
  // A certificate for `uid` issued at `now_ms`, for 14 days. Errors: "this
  // server can't sign certificates" without a key it can sign with, else
  // the signer's text.
  [[nodiscard]] virtual Result<requests::SignedGm, std::string> issue(std::string_view uid, bool home_owner,
                                                                     records::GmRole role,
                                                                     std::uint64_t now_ms) const = 0;
  // The certificate `uid` shows at `now_ms`, once checked against the
  // trust anchor. Errors: the check's refusal, word for word.
  [[nodiscard]] virtual Result<stored::GmCert, std::string> verify(const requests::SignedGm& shown,
                                                                  std::string_view uid,
                                                                  std::uint64_t now_ms) const = 0;
};

class Staff {
 public:
  // `home_server`: this server's certificate is the Game Masters' home
  // server's (start-up compares the fingerprints). Without a certifier no
  // certificate is issued or accepted.
  explicit Staff(bool home_server, std::shared_ptr<const Certifier> certifier = nullptr)
      : home_server_(home_server), certifier_(std::move(certifier)) {}
  Staff(const Staff&) = delete;
  Staff& operator=(const Staff&) = delete;

  bool is_home_server() const { return home_server_; }
  // Null when start-up gave none.
  const Certifier* certifier() const { return certifier_.get(); }

  // The member's cached certificate while `now_ms` is before its expiry.
  std::optional<CertEntry> certified_role(std::string_view uid, std::uint64_t now_ms) const;
  // Keeps the newest certificate a member has shown.
  void remember(std::string_view uid, CertEntry entry);

 private:
  const bool home_server_;
  const std::shared_ptr<const Certifier> certifier_;
  mutable Mutex mutex_{LockRank::staff_certificates};
  std::unordered_map<std::string, CertEntry, IdHash, std::equal_to<>> cache_ QEV_GUARDED_BY(mutex_);
};

// Staff never move chips to themselves: a Game Master's gift or take of
// chips and a control-room adjustment name someone else, and a prize box is
// never dropped at a table where its dropper sits (the handlers of those
// acts refuse with these sentences).
inline constexpr std::string_view kOwnChips = "staff can't give or take their own chips";
inline constexpr std::string_view kOwnTable = "staff can't drop a prize box at a table they sit at";
// kOwnChips when `target` is the actor.
std::optional<std::string_view> own_chips(std::string_view actor, std::string_view target);

// Each question exists for `D` = db::Db and db::Conn.

// The stored staff roles of the home server; empty when missing or
// unreadable.
template <class D>
stored::StaffRoles staff_roles(D& db);
// On the home server the community's owner; elsewhere the holder of an
// unexpired certificate of the Owner of the Game. Her community role as her
// sessions hold it when `known` has her, else as her users row has it; the
// asker's form takes it from the request (Asker::server_owner).
template <class D>
bool is_owner_of_the_game(const Staff& staff, const MemberFactsSource* known, D& db, std::string_view uid,
                          std::uint64_t now_ms);
bool is_owner_of_the_game(const Staff& staff, const Asker& who, std::uint64_t now_ms);
// On the home server the stored role; elsewhere the role of the member's
// unexpired certificate.
template <class D>
std::optional<records::GmRole> role_of(const Staff& staff, D& db, std::string_view uid, std::uint64_t now_ms);
// The users row's name, or "Someone".
template <class D>
std::string display_name(D& db, std::string_view uid);
// The same name, as her sessions hold it when `known` has her (none: no
// source), else display_name. The asker's is Asker::name.
template <class D>
std::string display_name(const MemberFactsSource* known, D& db, std::string_view uid);
// The control room's access list as stored; empty when missing or not a
// JSON array of member ids.
template <class D>
std::vector<std::string> access_list(D& db);
// The asker is the Owner of the Game, or on the access list (byte for
// byte).
template <class D>
bool may_enter(const Staff& staff, D& db, const Asker& who, std::uint64_t now_ms);

}  // namespace qev::casino
