// What a restore decided for the items that are not simply on both sides, and the grid
// it packs new items into. Both are stored in a restore plan: the commit rebuilds the
// target from them on a fresh read of the phone.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace vt::planning {

// Identities (element_identity texts) in byte order, each once.
using IdentitySet = std::set<std::string, std::less<>>;

struct RestoreChoices {
  // Phone items that go after the last page, in placement order.
  std::vector<std::string> added = {};
  // Saved items that come back to the Home Screen at their saved place.
  IdentitySet returned = {};
  // New installed apps that no page can hold; they stay in the App Library.
  IdentitySet to_library = {};
  // Saved items no longer on the phone, dropped from the restore.
  IdentitySet left_out = {};
  // Saved web clip or widget -> the new phone item that takes its place.
  std::map<std::string, std::string, std::less<>> replaced = {};

  friend bool operator==(const RestoreChoices&, const RestoreChoices&) = default;
};

// The Home Screen grid of a restore.
struct GridMetrics {
  std::uint64_t rows = 6;
  std::uint64_t columns = 4;
  std::uint64_t max_pages = 15;

  friend bool operator==(const GridMetrics&, const GridMetrics&) = default;
};

}  // namespace vt::planning
