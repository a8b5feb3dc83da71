/*
 * Writes a message as JSON and keeps its texts by level. The closure from poker_form calls
 * for_level, which adapts the message once per level under the lock and has text_of reuse or write
 * the text. forms_ holds indexes into texts_, which stay valid because texts_ only grows.
 */
#include "casino/wire/encode.hpp"

#include <algorithm>
#include <utility>

#include "casino/wire/levels.hpp"

namespace qev::casino {

json::Raw encode(const poker::PokerMsg& message) { return json::Raw{poker::to_json(message)}; }

int LevelForms::text_of(std::optional<poker::PokerMsg> copy) {
  for (std::size_t k = 0; k < texts_.size(); ++k) {
    // Comparing copies costs far less than writing one.
    if (texts_[k].copy == copy) return static_cast<int>(k);
  }
  // Has to come before the push below, which moves from `copy`.
  json::Raw json = encode(copy ? *copy : *message_);
  texts_.push_back({std::move(copy), std::move(json)});
  return static_cast<int>(texts_.size() - 1);
}

std::optional<json::Raw> LevelForms::for_level(std::uint8_t level) {
  // Keeps the index below within the five slots: level 9 uses slot 0, level 20 slot 4.
  level = std::clamp(level, net::kOldestLevel, net::kNewestLevel);
  MutexLock lock(mu_);
  Form& form = forms_[level - net::kOldestLevel];
  if (!form.made) {
    form.made = true;
    poker::PokerMsg copy;
    switch (net::adapt(*message_, level, copy)) {
      case net::Copy::same: form.text = text_of(std::nullopt); break;
      // The text stays kNone, and `made` keeps the message from being adapted again.
      case net::Copy::dropped: break;
      case net::Copy::changed: form.text = text_of(std::move(copy)); break;
    }
  }
  if (form.text == kNone) return std::nullopt;
  return texts_[static_cast<std::size_t>(form.text)].json;
}

std::size_t LevelForms::written() const {
  MutexLock lock(mu_);
  return texts_.size();
}

PokerForm poker_form(poker::PokerMsg message) {
  // Shared ownership lets every copy of the returned function use the same cache.
  auto forms = std::make_shared<LevelForms>(std::move(message));
  return [forms](std::uint8_t level) { return forms->for_level(level); };
}

}  // namespace qev::casino
