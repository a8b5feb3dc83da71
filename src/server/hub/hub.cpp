/*
 * Builds the shared hub and gives callers plain pointers into its set-once cells. The setup passes
 * through create into the private constructor, which moves it into the fields.
 */
#include "server/hub/hub.hpp"

#include <system_error>

#include "server/directory/loop.hpp"
#include "server/directory/signer.hpp"
#include "server/hub/async_lock.hpp"

namespace qev::hub {
namespace {

MediaSwitches read_switches(const env::Lookup& lookup) {
  const auto ab = env::var("AB", lookup);
  const std::vector<std::string> list = env::parse_switches(ab ? std::optional<std::string_view>(*ab) : std::nullopt);
  return {env::switch_on(list, "shed"), env::switch_on(list, "fair"), env::switch_on(list, "feedback")};
}

}  // namespace

// Fields initialise in the header's declaration order, so switches reads the env field already
// filled, and members gets the hub's own db, not the moved-from setup.
Hub::Hub(HubSetup&& setup)
    : fingerprint(setup.fingerprint),
      public_host(std::move(setup.public_host)),
      port(setup.port),
      files_dir(std::move(setup.files_dir)),
      clock(std::move(setup.clock)),
      env(std::move(setup.env)),
      switches(read_switches(env)),
      db(std::move(setup.db)),
      members(db),
      vanity_lock(std::make_unique<AsyncLock>()) {}

// Defined here because the header only forward-declares AsyncLock, which the unique_ptr must see
// whole to delete.
Hub::~Hub() = default;

std::shared_ptr<Hub> Hub::create(HubSetup setup) {
  std::error_code ignored;
  std::filesystem::create_directories(setup.files_dir, ignored);
  return std::shared_ptr<Hub>(new Hub(std::move(setup)));
}

VoiceNumber Hub::take_voice_number() {
  for (;;) {
    // After 4294967295 the counter wraps to 0; that draw is discarded and the next gives 1.
    const std::uint32_t n = next_voice_number_.fetch_add(1, std::memory_order_relaxed);
    if (n != 0) return VoiceNumber{n};
  }
}

const qev::directory::DirectoryHandle* directory(const Hub& hub) { return hub.directory.get(); }

qev::casino::Service* casino(const Hub& hub) {
  const auto* cell = hub.casino.get();
  return cell ? cell->get() : nullptr;
}

}  // namespace qev::hub
