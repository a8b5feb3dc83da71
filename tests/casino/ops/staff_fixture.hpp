// The fixture of the request families' tests: the casino's fixture with a
// community of members (each with a users row), a second casino over the
// same database that is the Game Masters' home server, a certifier that
// stands in for the server's key and trust anchor, and the request entry
// with its replies described in a word.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>

#include "base/log.hpp"
#include "casino/entry.hpp"
#include "casino/fixture.hpp"
#include "casino/staff.hpp"
#include "db/members.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/poker/to_server.hpp"
#include "proto/stored/staff.hpp"

namespace qev::casino::testing {

inline const std::string kEve = "E" + std::string(42, 'e');
inline const std::string kFay = "F" + std::string(42, 'f');
inline const std::string kTia = "T" + std::string(42, 't');

// Signs by writing "signed" as the signature, and believes exactly that.
class FakeCertifier final : public Certifier {
 public:
  Result<requests::SignedGm, std::string> issue(std::string_view uid, bool home_owner, records::GmRole role,
                                                std::uint64_t now_ms) const override {
    if (!can_sign) return fail(std::string("this server can't sign certificates"));
    stored::GmCert cert{std::string(uid), home_owner, role, now_ms, now_ms + 1'209'600'000};
    return requests::SignedGm{"cert", "ed25519", json::to_json(cert), "signed"};
  }
  Result<stored::GmCert, std::string> verify(const requests::SignedGm& shown, std::string_view uid,
                                             std::uint64_t now_ms) const override {
    if (shown.sig != "signed") return fail(std::string("that Game Master certificate's signature doesn't match"));
    auto cert = stored::read_gm_cert(shown.payload);
    if (!cert) return fail(std::string("that certificate can't be read"));
    if (cert->uid != uid) return fail(std::string("that Game Master certificate is someone else's"));
    if (now_ms >= cert->expires_ms) {
      return fail(std::string(
          "that Game Master certificate has run out (open Qev Casino on the home server to renew it)"));
    }
    return std::move(*cert);
  }
  bool can_sign = true;
};

// The lines the log writes while it is alive (filter "qev_server=info").
class CapturedLog {
 public:
  CapturedLog() { log::install(*log::Filter::parse("qev_server=info"), lines_); }
  ~CapturedLog() { log::uninstall(); }
  const std::vector<std::string>& lines() const { return lines_->lines; }

 private:
  struct Lines final : log::Sink {
    void write(log::Level, std::string_view line) override { lines.emplace_back(line); }
    std::vector<std::string> lines;
  };
  std::shared_ptr<Lines> lines_ = std::make_shared<Lines>();
};

class StaffFixture : public CasinoTest {
 protected:
  StaffFixture() {
    // Ann owns the community; the others are members.
    member(kAnn, "Ann", records::MemberRole::owner);
    for (const auto& [id, name] : {std::pair{kBob, "Bob"}, {kCat, "Cat"}, {kDan, "Dan"}, {kEve, "Eve"},
                                   {kFay, "Fay"}, {kTia, "Tia"}}) {
      member(id, name);
    }
  }

  void member(const std::string& uid, std::string_view name,
              records::MemberRole role = records::MemberRole::member) {
    ASSERT_TRUE(db::upsert_member(db, uid, name, role, false, 1).ok());
    if (role == records::MemberRole::owner) owners_.insert(uid);
    names_.insert_or_assign(uid, std::string(name));
  }

  // The home server's staff: Bob a Game Master, Cat an Ambassador.
  void name_staff() {
    set_meta("poker_roles", "{\"" + kBob + "\":\"game_master\",\"" + kCat + "\":\"ambassador\"}");
  }

  // The asker is the community's owner, and named, as her session would
  // say: by the role and the name she was stored with; no row is read.
  Reply ask(Casino& c, const std::string& uid, const requests::ToServer& req, bool may_manage = false,
            std::uint8_t level = 15) {
    const auto named = names_.find(uid);
    const std::string_view name = named != names_.end() ? std::string_view(named->second) : kSomeone;
    return handle(c, Asker{uid, may_manage, level, service_ms(), owners_.contains(uid), name}, req);
  }
  Reply ask(const std::string& uid, const requests::ToServer& req, bool may_manage = false) {
    return ask(casino, uid, req, may_manage);
  }

  static std::string refusal_of(const Reply& r) {
    const auto* refusal = std::get_if<Refusal>(&r);
    return refusal ? refusal->message : "(no refusal)";
  }
  // "ok" for nothing, the message's tag, or the refusal's text.
  static std::string said(const Reply& r) {
    if (std::holds_alternative<std::monostate>(r)) return "ok";
    if (const auto* msg = std::get_if<poker::PokerMsg>(&r)) return std::string(poker::tag_of(*msg));
    return std::get<Refusal>(r).message;
  }
  template <class T>
  static const T* message(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    return msg ? get_if<T>(msg) : nullptr;
  }

  std::shared_ptr<FakeCertifier> certifier = std::make_shared<FakeCertifier>();
  Staff home{true, certifier};
  Casino home_casino{Env{db, clock, random, sender, home}};
  Staff elsewhere{false, certifier};
  Casino away{Env{db, clock, random, sender, elsewhere}};
  std::set<std::string> owners_;
  std::map<std::string, std::string> names_;
};

}  // namespace qev::casino::testing
