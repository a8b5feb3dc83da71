// The dispatcher's arms of the community's custom emoji and GIFs: making an
// uploaded picture one, renaming it and removing it. The lists travel in the
// server view, so every change ends with `server_updated` to every session.
// All need the right to manage expressions.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>

#include "proto/requests/assets.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxEmoji = 250;
inline constexpr std::size_t kMaxGifs = 100;

Reply add_emoji(Context& cx, const requests::AddEmoji& r);
Reply rename_emoji(Context& cx, const requests::RenameEmoji& r);
Reply remove_emoji(Context& cx, const requests::RemoveEmoji& r);
Reply add_gif(Context& cx, const requests::AddGif& r);
Reply rename_gif(Context& cx, const requests::RenameGif& r);
Reply remove_gif(Context& cx, const requests::RemoveGif& r);

}  // namespace qev::conn
