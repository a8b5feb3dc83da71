// ToServer: every poker and casino request, carried by the community
// request "poker" as its "msg". A tagged message (tag "op") of 94 variants;
// each is a struct of to_server:: in declaration order, so index() is the
// declaration index the poker and casino handler dispatches on. Being
// nested, a tag may be given by its name or by that index; an unknown tag is
// refused (there is no catch-all). ToServer::Cms carries the control room's
// CmsReq and ToServer::Casino the single-player casino's CasinoReq.
//
// Plain data; reading is a pure function, safe on any thread.
#pragma once


#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/json/held_codec.hpp"
#include "proto/requests/poker/room_requests.hpp"
#include "proto/requests/poker/table_requests.hpp"

namespace qev::requests {

struct ToServer;
// Reads a ToServer from a held value (the "msg" of Request::Poker), or as
// the quick attempt straight from the text (proto/json/read.hpp). On failure
// the one error, the first met at any depth, is in the reader's state,
// worded by the engine; `out` is then not to be used.
[[nodiscard]] bool read_to_server(json::ValueReader& r, ToServer& out);
[[nodiscard]] bool read_to_server_quick(json::TextReader& r, ToServer& out);

struct ToServer : OneOf<
    to_server::Lobby,  // 0
    to_server::Create,  // 1
    to_server::Watch,  // 2
    to_server::Unwatch,  // 3
    to_server::Sit,  // 4
    to_server::Stand,  // 5
    to_server::SitOut,  // 6
    to_server::Muck,  // 7
    to_server::Straddle,  // 8
    to_server::ShowCards,  // 9
    to_server::Rabbit,  // 10
    to_server::TopUp,  // 11
    to_server::Act,  // 12
    to_server::Seed,  // 13
    to_server::TimeBank,  // 14
    to_server::AddBot,  // 15
    to_server::RemoveBot,  // 16
    to_server::Emote,  // 17
    to_server::Daily,  // 18
    to_server::Equip,  // 19
    to_server::HideTitle,  // 20
    to_server::Leaderboard,  // 21
    to_server::History,  // 22
    to_server::Player,  // 23
    to_server::Staff,  // 24
    to_server::SetRole,  // 25
    to_server::Gift,  // 26
    to_server::TakeChips,  // 27
    to_server::StaffLogAll,  // 28
    to_server::ClaimEmber,  // 29
    to_server::ClaimWeekly,  // 30
    to_server::InviteToTable,  // 31
    to_server::Cms,  // 32
    to_server::DropPrize,  // 33
    to_server::Casino,  // 34
    to_server::Close,  // 35
    to_server::Tourneys,  // 36
    to_server::TourneyCreate,  // 37
    to_server::TourneyRegister,  // 38
    to_server::TourneyUnregister,  // 39
    to_server::TourneyWatch,  // 40
    to_server::TourneyUnwatch,  // 41
    to_server::TourneyCancel,  // 42
    to_server::TimeBomb,  // 43
    to_server::Bounty,  // 44
    to_server::Ratings,  // 45
    to_server::BjTables,  // 46
    to_server::BjWatch,  // 47
    to_server::BjUnwatch,  // 48
    to_server::BjSit,  // 49
    to_server::BjLeave,  // 50
    to_server::BjBet,  // 51
    to_server::BjAct,  // 52
    to_server::BjBot,  // 53
    to_server::BjNew,  // 54
    to_server::DomTables,  // 55
    to_server::DomWatch,  // 56
    to_server::DomUnwatch,  // 57
    to_server::DomSit,  // 58
    to_server::DomLeave,  // 59
    to_server::DomReady,  // 60
    to_server::DomMove,  // 61
    to_server::DomBot,  // 62
    to_server::DomNew,  // 63
    to_server::CrapsTables,  // 64
    to_server::CrapsWatch,  // 65
    to_server::CrapsUnwatch,  // 66
    to_server::CrapsSit,  // 67
    to_server::CrapsLeave,  // 68
    to_server::CrapsBets,  // 69
    to_server::CrapsThrow,  // 70
    to_server::CrapsBot,  // 71
    to_server::BacTables,  // 72
    to_server::BacWatch,  // 73
    to_server::BacUnwatch,  // 74
    to_server::BacSit,  // 75
    to_server::BacLeave,  // 76
    to_server::BacBets,  // 77
    to_server::BacBot,  // 78
    to_server::RlTables,  // 79
    to_server::RlWatch,  // 80
    to_server::RlUnwatch,  // 81
    to_server::RlSit,  // 82
    to_server::RlLeave,  // 83
    to_server::RlBets,  // 84
    to_server::RlBot,  // 85
    to_server::Bonfire,  // 86
    to_server::BonfireLight,  // 87
    to_server::GameEmote,  // 88
    to_server::CasinoChat,  // 89
    to_server::CasinoChatLog,  // 90
    to_server::CasinoChatDelete,  // 91
    to_server::GmCertAsk,  // 92
    to_server::GmProof  // 93
    > {
  using OneOf::OneOf;
  // Copying, moving, comparing and destroying 94 alternatives is slow to
  // compile, so they are compiled once, in to_server.cpp, not in every file
  // that handles a request.
  ToServer();
  ToServer(const ToServer&);
  ToServer(ToServer&&) noexcept;
  ToServer& operator=(const ToServer&);
  ToServer& operator=(ToServer&&) noexcept;
  ~ToServer();
  bool operator==(const ToServer&) const;

  static constexpr auto schema = json::tagged("ToServer", "op");
  using json_codec = json::HeldCodec<ToServer, &read_to_server, &read_to_server_quick>;
};

}  // namespace qev::requests
