/*
 * Sends lists of vouches as one member and checks which are stored and what can be read back. The
 * fixture owns one key, and the member named after its public key is the voucher; vouch() builds
 * records signed with that key. A SetVouches either replaces the voucher's whole list or changes
 * nothing, and the later steps of both tests rely on that.
 */
#include "server/conn/arms/vouches.hpp"

#include "../fixture.hpp"
#include "db/keys.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnVouchesTest : public ConnTest {
 protected:
  ConnVouchesTest() {
    voucher_ = encoding::base64url_encode(key_.public_key());
    EXPECT_TRUE(db::upsert_member(hub().db, voucher_, "v", MemberRole::member, false, 0));
  }
  // `by` changes only the signed message: the record still names voucher_, so passing it gives a
  // signature that does not fit its record.
  records::Vouch vouch(const std::string& for_, std::string_view by = {}) {
    const std::string signer = by.empty() ? voucher_ : std::string(by);
    const auto message = crypto::vouch_message(signer, for_);
    const auto sig = key_.sign(*message);
    return {voucher_, for_, Bytes(sig.begin(), sig.end())};
  }
  crypto::SigningKey key_ = crypto::SigningKey::generate();
  std::string voucher_;
};

TEST_F(ConnVouchesTest, OnlyOwnSignedVouchesForMembersAreStored) {
  Member& me = log_in_member(voucher_);
  const std::string friend_ = add_member(new_member_id());
  const std::string banned = new_member_id();
  ASSERT_TRUE(db::remove_member(hub().db, banned, true, 0));
  const std::string refused = "bad_request: a vouch that isn't yours, isn't signed, or isn't for a member here";

  EXPECT_EQ(said(me, SetVouches{{vouch(voucher_)}}), refused);
  EXPECT_EQ(said(me, SetVouches{{vouch(banned)}}), refused);
  auto swapped = vouch(friend_);
  swapped.sig = vouch(voucher_, friend_).sig;  // signed over by and for swapped
  EXPECT_EQ(said(me, SetVouches{{swapped}}), refused);
  auto someone_elses = vouch(friend_);
  someone_elses.by = friend_;
  // The first vouch is good by itself; the second, naming another voucher, must sink both.
  EXPECT_EQ(said(me, SetVouches{{vouch(friend_), someone_elses}}), refused);
  EXPECT_TRUE(db::vouches_for(hub().db, friend_, 10).empty());  // refused whole

  EXPECT_EQ(said(me, SetVouches{{vouch(friend_)}}), "ok");
  Member& them = log_in_member(friend_);
  auto mine = ask(them, GetVouchesForMe{});
  ASSERT_TRUE(mine);
  EXPECT_EQ(qev::get<events::Vouches>(*mine).vouches.size(), 1u);

  // An empty list is accepted and clears the vouch stored above.
  EXPECT_EQ(said(me, SetVouches{{}}), "ok");
  mine = ask(them, GetVouchesForMe{});
  EXPECT_TRUE(qev::get<events::Vouches>(*mine).vouches.empty());
}

TEST_F(ConnVouchesTest, Limits) {
  Member& me = log_in_member(voucher_);
  std::vector<records::Vouch> many;
  for (int i = 0; i < 500; ++i) many.push_back(vouch(add_member(new_member_id())));
  EXPECT_EQ(said(me, SetVouches{many}), "ok");
  // The 501st entry repeats the first, so duplicates count towards the limit.
  many.push_back(many.front());
  EXPECT_EQ(said(me, SetVouches{many}), "bad_request: that's more vouches than a server keeps");
  EXPECT_EQ(said(me, GetVouches{std::vector<std::string>(201, voucher_)}),
            "bad_request: that's too many people at once");
  // The refused list of 501 left the 500 in place, and an unknown id beside the voucher's does not
  // fail the request.
  const auto got = ask(me, GetVouches{{voucher_, "nobody"}});
  ASSERT_TRUE(got);
  EXPECT_EQ(qev::get<events::Vouches>(*got).vouches.size(), 500u);
}

}  // namespace
}  // namespace qev::conn
