// Request: every request a client sends on its control stream, tagged by
// "op". The variants stand in catalogue order, so that index() is the
// declaration index the dispatchers switch on (0 Login ... 90 GetKeys); the
// last, Unknown (91), takes every "op" text that names no other variant,
// "unknown" and "" included. The tag is read from the frame's text and must
// be a JSON string: a number never selects a variant here.
//
// The bodies are declared by topic in the headers included below; Poker
// carries the poker and casino family ToServer (proto/requests/poker.hpp).
// Requests are read by read_client_frame (client_frame.hpp) through the
// functions below, the one place that compiles the reader of this catalogue.
//
// Plain data, safe to share between threads once built.
#pragma once

#include <variant>

#include "proto/json/held_codec.hpp"
#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/requests/assets.hpp"
#include "proto/requests/channels.hpp"
#include "proto/requests/groups.hpp"
#include "proto/requests/index_of.hpp"
#include "proto/requests/inbox.hpp"
#include "proto/requests/keys.hpp"
#include "proto/requests/members.hpp"
#include "proto/requests/messages.hpp"
#include "proto/requests/poker.hpp"
#include "proto/requests/server.hpp"
#include "proto/requests/session.hpp"
#include "proto/requests/voice.hpp"

namespace qev::requests {

// A poker or casino request, handed on whole to the poker and casino handler.
struct Poker {
  ToServer msg{};
  bool operator==(const Poker&) const = default;
  static constexpr auto schema = json::struct_variant("poker", json::field<&Poker::msg>("msg"));
};

struct Unknown {
  static constexpr auto schema = json::catch_all();
  bool operator==(const Unknown&) const = default;
};

struct Request;
// Reads a Request from a held value; as the quick attempt straight from the
// text; and with its tag read from the text and its body held, the reading
// that words every error (proto/json/read.hpp). Each is compiled in a file
// of its own (request_read.cpp, request_quick.cpp).
[[nodiscard]] bool read_request(json::ValueReader& r, Request& out);
[[nodiscard]] bool read_request_quick(json::TextReader& r, Request& out);
[[nodiscard]] bool read_request_text(json::TextReader& r, Request& out);

// The number closing each line is the index of the line's first variant.
struct Request
    : OneOf<Login, SendMessage, EditMessage, DeleteMessage, React, FetchHistory, Typing,  // 0
                   SetIdle, SetDnd, CreateChannel, UpdateChannel, DeleteChannel, MoveChannel,    // 7
                   SetChannelAccess, CreateInvite, ListInvites, RevokeInvite, SetVanity,          // 13
                   SetShortLinks, CreateBotInvite, SetRole, Kick, Ban, UpdateProfile,             // 18
                   UpdateServer, VoiceJoin, VoiceLeave, VoiceState, Publish, Unpublish,           // 24
                   Subscribe, Unsubscribe, RequestKeyframe, E2eeKeys, Ping, CreateRole,           // 30
                   UpdateRole, DeleteRole, SetMemberRoles, SetAvatar, AddEmoji, AddGif,           // 36
                   RemoveGif, RenameGif, RemoveEmoji, RenameEmoji, AddSound, EditSound,           // 42
                   RemoveSound, PlaySound, Poker, FriendRequest, FriendAccept, FriendRemove,      // 48
                   Block, Unblock, SetServerIcon, SetGiphyKey, SetKlipyKey, ReportBug,            // 54
                   ListBugs, SetBugStatus, SetBugReports, SetAfk, SubmitPlugin,                   // 60
                   ListPluginSubmissions, GetPluginSubmission, SetPluginSubmissionStatus,         // 65
                   SubmissionPart, MySubmissions, GetSubmissionFile, SetPluginSubmissions,        // 68
                   OpenDm, ServerMute, ServerDeafen, MoveMember, Ring, InviteToVoice,             // 72
                   DeclineCall, CreateGroup, AddToGroup, LeaveGroup, RenameGroup, Handshake,      // 78
                   SetVouches, GetVouches, GetVouchesForMe, PublishMessageKey, ChannelReaders,    // 84
                   ShareKeys, GetKeys, Unknown> {                                                 // 89
  using OneOf::OneOf;
  // Copying, moving and destroying 92 alternatives is slow to compile, so
  // they are compiled once, in request.cpp, not in every file that handles
  // a request.
  Request();
  Request(const Request&);
  Request(Request&&) noexcept;
  Request& operator=(const Request&);
  Request& operator=(Request&&) noexcept;
  ~Request();

  static constexpr auto schema = json::tagged("Request", "op");
  using json_codec = json::HeldCodec<Request, &read_request, &read_request_quick, &read_request_text>;
};

static_assert(alternative_count<Request> == 92 && each_variant_once<Request> &&
              index_of<Request, Unknown> == 91 && index_of<Request, Poker> == 50 &&
              index_of<Request, GetKeys> == 90);

}  // namespace qev::requests
