#include "casino/wire/encode.hpp"

#include <algorithm>
#include <utility>

#include "casino/wire/levels.hpp"

namespace qev::casino {

json::Raw encode(const poker::PokerMsg& message) { return json::Raw{poker::to_json(message)}; }

const json::Raw& LevelForms::unchanged_text() {
  if (!unchanged_) {
    unchanged_ = encode(message_);
    ++written_;
  }
  return *unchanged_;
}

std::optional<json::Raw> LevelForms::for_level(std::uint8_t level) {
  level = std::clamp(level, net::kOldestLevel, net::kNewestLevel);
  std::lock_guard lock(mu_);
  Form& form = forms_[level - net::kOldestLevel];
  if (!form.made) {
    form.made = true;
    poker::PokerMsg copy;
    switch (net::adapt(message_, level, copy)) {
      case net::Copy::same: form.same = true; break;
      case net::Copy::dropped: form.dropped = true; break;
      case net::Copy::changed:
        form.text = encode(copy);
        ++written_;
        break;
    }
  }
  if (form.dropped) return std::nullopt;
  if (form.same) return unchanged_text();
  return form.text;
}

std::size_t LevelForms::written() const {
  std::lock_guard lock(mu_);
  return written_;
}

PokerForm poker_form(poker::PokerMsg message) {
  auto forms = std::make_shared<LevelForms>(std::move(message));
  return [forms](std::uint8_t level) { return forms->for_level(level); };
}

}  // namespace qev::casino
