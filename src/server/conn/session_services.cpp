/*
 * Starts the tasks that serve a logged-in session's file streams and media beside the request
 * loop. They are detached: nobody waits for them or receives their result.
 */
#include "server/conn/session_services.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include "server/conn/file_stream.hpp"
#include "server/conn/media_relay.hpp"

namespace qev::conn {

void start_session_services(asio::any_io_executor executor, std::shared_ptr<hub::Hub> hub,
                            quic::Connection connection, std::string user, hub::VoiceCell voice,
                            std::shared_ptr<hub::Standing> standing) {
  FileService files{.hub = hub, .user = std::move(user), .standing = std::move(standing)};
  asio::co_spawn(executor, accept_file_streams(std::move(files), connection), asio::detached);
  asio::co_spawn(executor, media_datagrams(hub, connection, voice), asio::detached);
  // This start moves hub, connection and voice away, so it has to stay last; the ones above still
  // read them.
  asio::co_spawn(executor, accept_media_streams(std::move(hub), std::move(connection), std::move(voice)),
                 asio::detached);
}

}  // namespace qev::conn
