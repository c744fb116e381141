/*
 * Turns damage codes into their short names and back through one table indexed by the enum value,
 * so the place of a name must match its code.
 */
#include "tag/damage.h"

#include <array>

namespace id3sift::tag {
namespace {

// In the order of DamageCode.
constexpr std::array<std::string_view, kDamageCodes> kNames{
    "tag-past-end",     "frame-past-tag",   "bad-frame-header", "plain-sizes",
    "missing-ext-header", "bad-ext-header", "bad-compression",  "merged-duplicates",
    "undecodable",      "compressed-tag",   "limit-frames",     "limit-frame-size",
    "limit-text",       "limit-values",     "no-audio",
};

}  // namespace

std::string_view damageName(DamageCode code) {
  const auto i = static_cast<std::size_t>(code);
  // A value outside the table gives "unknown", which damageNamed does not read back.
  return i < kNames.size() ? kNames[i] : std::string_view("unknown");
}

std::optional<DamageCode> damageNamed(std::string_view name) {
  for (std::size_t i = 0; i < kNames.size(); ++i)
    if (kNames[i] == name) return static_cast<DamageCode>(i);
  return std::nullopt;
}

}  // namespace id3sift::tag
