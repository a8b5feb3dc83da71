// The skin manifest: what a skin's "skin.json" says about it (names, palette,
// fonts, background picture, event sounds and shapes), as the records
// Manifest, Look, Fonts and Background.
//
// Every field has a default, so any subset of keys (or a short array) reads.
// The records are only read, from a parsed document (keys in byte order, the
// last of a repeated key standing) by the skin validator, which also judges
// the values; nothing here checks them. Plain data, safe to share read-only.
#pragma once

#include <map>
#include <optional>
#include <string>

#include "proto/json/schema.hpp"

namespace qev::skin {

// Shapes of the app's parts.
struct Look {
  float corners = 1.0f;           // 0 (square) to 2 (twice as round)
  std::string avatars = "circle";  // "circle", "rounded" or "square"
  std::string selected = "fill";   // "fill", "bar" or "outline"
  bool outlines = false;           // the app's own switch; never checked here

  static constexpr auto schema = json::record("Look",
      json::field<&Look::corners>("corners", json::Default),
      json::field<&Look::avatars>("avatars", json::Default),
      json::field<&Look::selected>("selected", json::Default),
      json::field<&Look::outlines>("outlines", json::Default));

  bool operator==(const Look&) const = default;
};

struct Fonts {
  std::optional<std::string> body;  // path inside the skin; null or absent: none
  std::optional<std::string> bold;
  float scale = 1.0f;               // text size factor, 0.8 to 1.25

  static constexpr auto schema = json::record("Fonts",
      json::field<&Fonts::body>("body", json::OptionalDefault),
      json::field<&Fonts::bold>("bold", json::OptionalDefault),
      json::field<&Fonts::scale>("scale", json::Default));

  bool operator==(const Fonts&) const = default;
};

struct Background {
  std::string file;             // path inside the skin of the picture
  float show = 0.3f;            // 0.1 (a hint) to 0.6
  std::string under = "chat";   // "chat" or "window"

  static constexpr auto schema = json::record("Background",
      json::field<&Background::file>("file", json::Default),
      json::field<&Background::show>("show", json::Default),
      json::field<&Background::under>("under", json::Default));

  bool operator==(const Background&) const = default;
};

struct Manifest {
  std::string name;
  std::string version;
  std::string summary;
  std::string author;
  std::map<std::string, std::string> colors;  // palette name -> "#rrggbb", in key order
  std::optional<Background> background;       // null or absent: none
  Fonts fonts;
  std::map<std::string, std::string> sounds;  // event sound name -> path, in key order
  Look look;

  static constexpr auto schema = json::record("Manifest",
      json::field<&Manifest::name>("name", json::Default),
      json::field<&Manifest::version>("version", json::Default),
      json::field<&Manifest::summary>("summary", json::Default),
      json::field<&Manifest::author>("author", json::Default),
      json::field<&Manifest::colors>("colors", json::Default),
      json::field<&Manifest::background>("background", json::OptionalDefault),
      json::field<&Manifest::fonts>("fonts", json::Default),
      json::field<&Manifest::sounds>("sounds", json::Default),
      json::field<&Manifest::look>("look", json::Default));

  bool operator==(const Manifest&) const = default;
};

}  // namespace qev::skin
