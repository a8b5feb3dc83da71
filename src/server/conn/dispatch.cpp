/*
 * Prices a request, refuses it to bots where it is listed for that, and otherwise passes it to the
 * one overload of Arms that matches its kind. handle_request builds a Context on its stack, tests
 * the bot list first and then visits the request, so the Reply comes either from the refusal or
 * from exactly one arm. The pricing and the bot test look only at the request itself and touch
 * neither session nor database, which lets them be called before a request is handled. A new kind
 * needs an arm to compile, but its price and its place in the bot list have to be chosen by hand.
 */
#include "server/conn/dispatch.hpp"

#include <algorithm>
#include <array>
#include <type_traits>

#include "base/write_alarm.hpp"
#include "proto/requests/request.hpp"
#include "server/conn/arms/calls.hpp"
#include "server/conn/arms/channels.hpp"
#include "server/conn/arms/dms.hpp"
#include "server/conn/arms/expressions.hpp"
#include "server/conn/arms/friends.hpp"
#include "server/conn/arms/inbox.hpp"
#include "server/conn/arms/invites.hpp"
#include "server/conn/arms/keys.hpp"
#include "server/conn/arms/messages.hpp"
#include "server/conn/arms/profile.hpp"
#include "server/conn/arms/roles.hpp"
#include "server/conn/arms/settings.hpp"
#include "server/conn/arms/soundboard.hpp"
#include "server/conn/arms/voice.hpp"
#include "server/conn/arms/vouches.hpp"
#include "server/conn/context.hpp"

namespace qev::conn {
namespace {

using namespace requests;

// A compile-time list of request kinds with two views: by type, to constrain an overload, and by
// variant index, to test a request whose kind is known only at run time.
template <class... T>
struct Kinds {
  // Compares exact types, so a const or reference form of a listed kind does not match. The
  // overload in Arms deduces T from const T&, which gives the bare type.
  template <class U>
  static constexpr bool has = (std::is_same_v<U, T> || ...);
  // Built in the order the kinds are written, with one slot per name. A kind written twice would
  // take two slots and so also change size().
  static constexpr std::array<std::size_t, sizeof...(T)> indices{index_of<Request, T>...};
};

// The requests a member whose row is marked bot may not make.
using BotRefused =
    Kinds<CreateInvite, ListInvites, RevokeInvite, SetVanity, SetShortLinks, CreateBotInvite, VoiceJoin, Poker,
          FriendRequest, FriendAccept, ReportBug, SubmitPlugin, SubmissionPart, OpenDm, Ring, InviteToVoice,
          DeclineCall, CreateGroup, AddToGroup, Handshake, SetVouches, GetVouchesForMe>;
// Pins the length of the list, so that adding or dropping a kind above fails to compile until this
// number is changed as well. It counts names and not distinct kinds: swapping one kind for another
// passes unnoticed.
static_assert(BotRefused::indices.size() == 22);

// ---- Requests the casino serves --------------------------------------------
// The poker hand-off goes to the casino before it gets here (loop.cpp), and
// a running server opens its casino before it takes a connection: only a
// hub without a casino (a test's) passes it on, and it is answered as a
// request the server does not know.
using CasinoRequests = Kinds<Poker>;
// ----------------------------------------------------------------------------

// Each request kind's arm. A kind without one fails to compile.
struct Arms {
  // Borrowed from handle_request, whose Context lives just as long as the visit. An arm must not
  // keep the reference for work that goes on after it has returned.
  Context& cx;

  // Refused outright: they belong before login, or to the session itself.
  Reply operator()(const Login&) { return bad_request("already logged in"); }
  // Bots never get this answer: SetVanity, ReportBug, SubmitPlugin and SubmissionPart are also in
  // BotRefused, which is tested before the visit. MySubmissions is not in that list, so a bot
  // asking for it does get the text of its arm.
  Reply operator()(const SetVanity&) { return bad_request("not here"); }
  Reply operator()(const ReportBug&) { return bad_request("send bug reports instead of logging in"); }
  Reply operator()(const SubmitPlugin&) { return bad_request("send plugins and skins instead of logging in"); }
  Reply operator()(const SubmissionPart&) { return bad_request("send plugins and skins instead of logging in"); }
  Reply operator()(const MySubmissions&) {
    return bad_request("ask for your own submissions instead of logging in");
  }
  // Uses the same wording as the casino fallback at the end of this struct, so a client is told
  // the same thing whether the kind is unknown or merely unserved.
  Reply operator()(const Unknown&) { return bad_request(std::string(kTooOld)); }

  // The one delegated arm that is handed no context: its answer is made from the request alone.
  Reply operator()(const Ping& r) { return ping(r); }

  Reply operator()(const SendMessage& r) { return send_message(cx, r); }
  Reply operator()(const EditMessage& r) { return edit_message(cx, r); }
  Reply operator()(const DeleteMessage& r) { return delete_message(cx, r); }
  Reply operator()(const React& r) { return react(cx, r); }
  Reply operator()(const FetchHistory& r) { return fetch_history(cx, r); }
  Reply operator()(const Typing& r) { return typing(cx, r); }

  Reply operator()(const CreateChannel& r) { return create_channel(cx, r); }
  Reply operator()(const UpdateChannel& r) { return update_channel(cx, r); }
  Reply operator()(const DeleteChannel& r) { return delete_channel(cx, r); }
  Reply operator()(const MoveChannel& r) { return move_channel(cx, r); }
  Reply operator()(const SetChannelAccess& r) { return set_channel_access(cx, r); }

  Reply operator()(const CreateInvite& r) { return create_invite(cx, r); }
  Reply operator()(const ListInvites& r) { return list_invites(cx, r); }
  Reply operator()(const RevokeInvite& r) { return revoke_invite(cx, r); }
  Reply operator()(const SetShortLinks& r) { return set_short_links(cx, r); }
  Reply operator()(const CreateBotInvite& r) { return create_bot_invite(cx, r); }

  Reply operator()(const SetRole& r) { return set_role(cx, r); }
  // Begun by the request loop's answer(), which queues their reply once
  // their removal lands (loop.cpp).
  Reply operator()(const Kick&) { return bad_request("not here"); }
  Reply operator()(const Ban&) { return bad_request("not here"); }
  Reply operator()(const CreateRole& r) { return create_role(cx, r); }
  Reply operator()(const UpdateRole& r) { return update_role(cx, r); }
  Reply operator()(const DeleteRole& r) { return delete_role(cx, r); }
  Reply operator()(const SetMemberRoles& r) { return set_member_roles(cx, r); }

  Reply operator()(const SetIdle& r) { return set_idle(cx, r); }
  Reply operator()(const SetDnd& r) { return set_dnd(cx, r); }
  Reply operator()(const UpdateProfile& r) { return update_profile(cx, r); }
  Reply operator()(const UpdateServer& r) { return update_server(cx, r); }
  Reply operator()(const SetAvatar& r) { return set_avatar(cx, r); }

  // Of the voice requests in this group, VoiceJoin is the one refused to bots; the others reach
  // their arms whoever asks.
  Reply operator()(const VoiceJoin& r) { return voice_join(cx, r); }
  Reply operator()(const VoiceLeave& r) { return voice_leave(cx, r); }
  Reply operator()(const VoiceState& r) { return voice_state(cx, r); }
  Reply operator()(const Publish& r) { return publish(cx, r); }
  Reply operator()(const Unpublish& r) { return unpublish(cx, r); }
  Reply operator()(const Subscribe& r) { return subscribe(cx, r); }
  Reply operator()(const Unsubscribe& r) { return unsubscribe(cx, r); }
  Reply operator()(const RequestKeyframe& r) { return request_keyframe(cx, r); }

  Reply operator()(const AddEmoji& r) { return add_emoji(cx, r); }
  Reply operator()(const RenameEmoji& r) { return rename_emoji(cx, r); }
  Reply operator()(const RemoveEmoji& r) { return remove_emoji(cx, r); }
  Reply operator()(const AddGif& r) { return add_gif(cx, r); }
  Reply operator()(const RenameGif& r) { return rename_gif(cx, r); }
  Reply operator()(const RemoveGif& r) { return remove_gif(cx, r); }

  Reply operator()(const E2eeKeys& r) { return e2ee_keys(cx, r); }
  // Bots are refused Handshake but pass the bot test for the other five key requests in this
  // group.
  Reply operator()(const Handshake& r) { return handshake(cx, r); }
  Reply operator()(const PublishMessageKey& r) { return publish_message_key(cx, r); }
  Reply operator()(const ChannelReaders& r) { return channel_readers(cx, r); }
  Reply operator()(const ShareKeys& r) { return share_keys(cx, r); }
  Reply operator()(const GetKeys& r) { return get_keys(cx, r); }

  Reply operator()(const AddSound& r) { return add_sound(cx, r); }
  Reply operator()(const EditSound& r) { return edit_sound(cx, r); }
  Reply operator()(const RemoveSound& r) { return remove_sound(cx, r); }
  Reply operator()(const PlaySound& r) { return play_sound(cx, r); }

  // Bots are stopped from making or accepting friend requests, while removing, blocking and
  // unblocking stay open to them.
  Reply operator()(const FriendRequest& r) { return friend_request(cx, r); }
  Reply operator()(const FriendAccept& r) { return friend_accept(cx, r); }
  Reply operator()(const FriendRemove& r) { return friend_remove(cx, r); }
  Reply operator()(const Block& r) { return block(cx, r); }
  Reply operator()(const Unblock& r) { return unblock(cx, r); }

  Reply operator()(const OpenDm& r) { return open_dm(cx, r); }
  Reply operator()(const CreateGroup& r) { return create_group(cx, r); }
  // OpenDm, CreateGroup and AddToGroup are closed to bots before they get here. LeaveGroup and
  // RenameGroup are not, so their arms must be ready for a bot as the asker.
  Reply operator()(const AddToGroup& r) { return add_to_group(cx, r); }
  Reply operator()(const LeaveGroup& r) { return leave_group(cx, r); }
  Reply operator()(const RenameGroup& r) { return rename_group(cx, r); }

  Reply operator()(const ServerMute& r) { return server_mute(cx, r); }
  Reply operator()(const ServerDeafen& r) { return server_deafen(cx, r); }
  Reply operator()(const MoveMember& r) { return move_member(cx, r); }
  Reply operator()(const Ring& r) { return ring(cx, r); }
  Reply operator()(const InviteToVoice& r) { return invite_to_voice(cx, r); }
  Reply operator()(const DeclineCall& r) { return decline_call(cx, r); }

  Reply operator()(const ListBugs& r) { return list_bugs(cx, r); }
  Reply operator()(const SetBugStatus& r) { return set_bug_status(cx, r); }
  Reply operator()(const SetBugReports& r) { return set_bug_reports(cx, r); }
  Reply operator()(const ListPluginSubmissions& r) { return list_plugin_submissions(cx, r); }
  Reply operator()(const GetPluginSubmission& r) { return get_plugin_submission(cx, r); }
  Reply operator()(const SetPluginSubmissionStatus& r) { return set_plugin_submission_status(cx, r); }
  Reply operator()(const GetSubmissionFile& r) { return get_submission_file(cx, r); }
  Reply operator()(const SetPluginSubmissions& r) { return set_plugin_submissions(cx, r); }

  Reply operator()(const SetVouches& r) { return set_vouches(cx, r); }
  Reply operator()(const GetVouches& r) { return get_vouches(cx, r); }
  Reply operator()(const GetVouchesForMe& r) { return get_vouches_for_me(cx, r); }

  Reply operator()(const SetServerIcon& r) { return set_server_icon(cx, r); }
  Reply operator()(const SetGiphyKey& r) { return set_giphy_key(cx, r); }
  Reply operator()(const SetKlipyKey& r) { return set_klipy_key(cx, r); }
  Reply operator()(const SetAfk& r) { return set_afk(cx, r); }

  template <class T>
    requires CasinoRequests::has<T>
  Reply operator()(const T&) {
    // The constraint keeps this template from swallowing every kind. Without it, a kind that lacks
    // an arm would compile and be answered as too old, instead of breaking the build. For a kind
    // that also had a plain overload, the plain one would win over this template.
    return bad_request(std::string(kTooOld));
  }
};

// A linear scan, so the order of the kinds in a list does not matter. An index that is not found
// simply gives false.
template <std::size_t N>
bool listed(const std::array<std::size_t, N>& indices, std::size_t index) {
  return std::find(indices.begin(), indices.end(), index) != indices.end();
}

}  // namespace

// Prices are relative to the default of 1: two Typing requests cost as much as one SendMessage,
// and one CreateChannel as much as eight Typing. A kind not named here falls to the default
// without any compile error, so a new expensive request has to be added by hand.
double request_cost(const Request& request) {
  // Each label is a compile-time variant index. Naming one kind in two price groups is therefore a
  // duplicate case and does not compile.
  switch (request.index()) {
    case index_of<Request, Typing>:
    case index_of<Request, VoiceState>:
    case index_of<Request, Ping>:
      return 0.5;
    case index_of<Request, ChannelReaders>:
      return 2;
    case index_of<Request, FetchHistory>:
    case index_of<Request, ListInvites>:
    case index_of<Request, GetVouches>:
    case index_of<Request, GetVouchesForMe>:
      return 3;
    case index_of<Request, CreateChannel>:
    case index_of<Request, SetChannelAccess>:
    case index_of<Request, CreateInvite>:
    case index_of<Request, RevokeInvite>:
    case index_of<Request, SetVanity>:
    case index_of<Request, SetShortLinks>:
    case index_of<Request, CreateBotInvite>:
    case index_of<Request, UpdateProfile>:
    case index_of<Request, UpdateServer>:
    case index_of<Request, CreateRole>:
    case index_of<Request, SetAvatar>:
    case index_of<Request, AddEmoji>:
    case index_of<Request, AddGif>:
    case index_of<Request, AddSound>:
    case index_of<Request, FriendRequest>:
    case index_of<Request, Block>:
    case index_of<Request, SetServerIcon>:
    case index_of<Request, SetGiphyKey>:
    case index_of<Request, SetKlipyKey>:
    case index_of<Request, SetAfk>:
    case index_of<Request, OpenDm>:
    case index_of<Request, CreateGroup>:
    case index_of<Request, AddToGroup>:
    case index_of<Request, RenameGroup>:
    case index_of<Request, SetVouches>:
      return 4;
    case index_of<Request, E2eeKeys>:
      // Bulk requests pay for their length on top of a base of 1. The cast keeps the fraction: 8
      // keys cost 1.5, where whole-number division would give 1, and 40 keys cost 3.5. An empty
      // list still costs 1.
      return 1 + static_cast<double>(qev::get<E2eeKeys>(request).keys.size()) / 16;
    case index_of<Request, ShareKeys>:
      // The same scheme with a gentler slope: 25 shares cost 1.5 and 100 shares cost 3.
      return 1 + static_cast<double>(qev::get<ShareKeys>(request).shares.size()) / 50;
    case index_of<Request, GetKeys>:
      // Here 20 keys double the base price to 2, and 50 keys cost 3.5.
      return 1 + static_cast<double>(qev::get<GetKeys>(request).keys.size()) / 20;
    default:
      return 1;
  }
}

// Tells only whether the kind is closed to bots, not whether the asker is one; handle_request
// combines the two.
bool refused_to_bots(const Request& request) { return listed(BotRefused::indices, request.index()); }

// The acting member is set before anything else and stays set until return, so writes made by the
// arm fall within its scope. It has to be a named local: an unnamed temporary would end on its own
// line, before the arm had run.
Reply handle_request(SessionState& session, const Request& request) {
  // A write the disk refuses while this request runs is reported with its member.
  write_alarm::ActingFor acting(session.user_id);
  Context cx(session);
  // The list is tested first because it costs no lookup, while is_bot() may have to read the
  // member's stored facts. A SendMessage therefore skips the bot question here, and a RevokeInvite
  // asks it. Testing before the visit also means that no arm of a listed kind has to check for
  // bots itself.
  if (refused_to_bots(request) && cx.actor.is_bot()) return forbidden("Bots can't do that.");
  // The variant's current kind picks the overload. The temporary Arms holds nothing but the
  // context reference, so no state passes from one request to the next.
  return qev::visit(Arms{cx}, request);
}

}  // namespace qev::conn
