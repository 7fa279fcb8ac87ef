// Seeded random restores: small saved layouts, each with a phone made from it by random
// edits, run through the item choice, the target builder and every check after them.
// Each pair ends in a refusal the user can be shown, or in a target that passes the
// checks, rebuilds byte for byte and keeps each of the phone's widgets and unknown
// items exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "layout/fingerprint.hpp"
#include "layout/testing/layout_text.hpp"
#include "planning/restore_item_choice.hpp"
#include "planning/restore_target.hpp"
#include "planning/target_checks.hpp"
#include "plist/write.hpp"

namespace vt::planning {
namespace {

using layout::testing::layout_from_text;
using layout::testing::layout_to_text;
using nlohmann::json;

// splitmix64: the same numbers on every platform, unlike the standard distributions.
class Rng {
 public:
  explicit Rng(std::uint64_t seed) : state_(seed) {}
  // Unsigned arithmetic wraps, so the additions and multiplications are well defined when they
  // overflow 64 bits.
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  // 0 to n - 1; n > 0.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
  // below(100) gives 0 to 99, so chance(12) is true for the twelve values 0 to 11, chance(0) never
  // and chance(100) always.
  bool chance(int percent) { return below(100) < static_cast<std::size_t>(percent); }

 private:
  std::uint64_t state_;
};

// An element as its text token; a folder holds its pages of tokens.
struct Item {
  std::string token;
  // An empty list marks a plain item, so a folder must have at least one page. For a folder,
  // `token` is its name and not an element of its own.
  std::vector<std::vector<std::string>> folder_pages = {};
  bool is_folder() const { return !folder_pages.empty(); }
};

using Container = std::vector<Item>;

// The saved layout and the phone are two states of one World: the edits change it in place. Since
// next_id keeps counting through both, a new item can't get the number of an old one by accident.
struct World {
  std::vector<Container> containers;  // the Dock, then the pages
  // Bare app ids, without the braces a token may carry. An app can be in here without standing in
  // any container, which is how the App Library is modelled.
  IdentitySet installed;
  int next_id = 0;
};

// A folder F3 with the pages app4, clip:c5 and app6 becomes `folder(F3: app4 clip:c5 | app6)`. An
// empty container still gets its line, so positions are kept.
std::string render(const std::vector<Container>& containers) {
  std::string text;
  for (std::size_t c = 0; c < containers.size(); ++c) {
    text += c == 0 ? "dock:" : "page:";
    for (const Item& item : containers[c]) {
      text += ' ';
      if (!item.is_folder()) {
        text += item.token;
        continue;
      }
      text += "folder(" + item.token + ":";
      for (std::size_t p = 0; p < item.folder_pages.size(); ++p) {
        if (p > 0) text += " |";
        for (const std::string& child : item.folder_pages[p]) text += " " + child;
      }
      text += ")";
    }
    text += '\n';
  }
  return text;
}

const char* const kSizes[] = {"small", "medium", "large"};

// The id is recorded before the braces are added: the token may read `app7{v=2,m=4}` while
// `installed` holds app7.
std::string new_app(World& world, Rng& rng, std::string_view prefix) {
  std::string id = std::string(prefix) + std::to_string(world.next_id++);
  world.installed.insert(id);
  if (rng.chance(50)) {
    id += "{v=" + std::to_string(rng.below(3)) + ",m=" + std::to_string(rng.below(5)) + "}";
  }
  return id;
}

// Half of the clips carry an address, drawn from only three, so different clips often share one
// and a match by address can be ambiguous.
std::string new_clip(World& world, Rng& rng) {
  const std::string id = "clip:c" + std::to_string(world.next_id++);
  switch (rng.below(4)) {
    case 0:
      return id;
    case 1:
      return id + "#k" + std::to_string(world.next_id++);
    default:
      return id + "@https://s" + std::to_string(rng.below(3)) + ".example/";
  }
}

// About four in ten get no suffix, which leaves widgets that can't be told apart by an identity of
// their own.
std::string identity_suffix(World& world, Rng& rng) {
  return rng.chance(60) ? "#i" + std::to_string(world.next_id++) : std::string();
}

std::string new_widget(World& world, Rng& rng) {
  const std::string size = kSizes[rng.below(3)];
  const std::string kind = "p" + std::to_string(rng.below(3)) + ":w" + std::to_string(rng.below(2));
  switch (rng.below(4)) {
    case 0:
      return "stack:" + size + "[" + kind + ",q" + std::to_string(rng.below(2)) + ":w0]" +
             identity_suffix(world, rng);
    case 1:
      return "unknown:card" + identity_suffix(world, rng) +
             (rng.chance(50) ? "{gridSize=small}" : "");
    default:
      return "widget:" + size + ":" + kind + identity_suffix(world, rng);
  }
}

// Draws 0 to 4 give an app, 5 to 7 a clip, and 8 or 9 a widget, a stack or an unknown item.
Item new_leaf(World& world, Rng& rng) {
  const std::size_t pick = rng.below(10);
  if (pick < 5) return {new_app(world, rng, "app")};
  if (pick < 8) return {new_clip(world, rng)};
  return {new_widget(world, rng)};
}

World make_saved(Rng& rng) {
  World world;
  // Two to four containers, so there is a Dock and at least one page.
  world.containers.resize(2 + rng.below(3));
  for (std::size_t c = 0; c < world.containers.size(); ++c) {
    const std::size_t count = c == 0 ? rng.below(3) : rng.below(6);
    for (std::size_t i = 0; i < count; ++i) {
      // The Dock gets no folder here, though a later edit can move one into it.
      if (c > 0 && rng.chance(12)) {
        Item folder{"F" + std::to_string(world.next_id++)};
        folder.folder_pages.resize(1 + rng.below(2));
        for (auto& page : folder.folder_pages) {
          // The bound is drawn anew on each pass. The first pass always runs and a fourth never
          // does, so a folder page holds one to three items and is never empty.
          for (std::size_t j = 0; j < 1 + rng.below(3); ++j)
            page.push_back(new_leaf(world, rng).token);
        }
        world.containers[c].push_back(std::move(folder));
      } else {
        world.containers[c].push_back(new_leaf(world, rng));
      }
    }
  }
  return world;
}

// With no brace, find gives npos and substr keeps the whole token.
std::string bare_id(std::string_view token) {
  return std::string(token.substr(0, token.find('{')));
}

// A random top-level position of the layout holding an item, or none.
std::optional<std::pair<std::size_t, std::size_t>> pick_item(const World& world, Rng& rng) {
  // Listing the positions first gives each item the same chance, however full its container is.
  // Items inside folders are not listed, so edits reach them only by moving or deleting the
  // folder.
  std::vector<std::pair<std::size_t, std::size_t>> positions;
  for (std::size_t c = 0; c < world.containers.size(); ++c) {
    for (std::size_t i = 0; i < world.containers[c].size(); ++i) positions.emplace_back(c, i);
  }
  if (positions.empty()) return std::nullopt;
  return positions[rng.below(positions.size())];
}

void insert_anywhere(World& world, Rng& rng, Item item) {
  Container& container = world.containers[rng.below(world.containers.size())];
  // The + 1 allows the place after the last item, and it keeps the argument of below above zero
  // for an empty container.
  container.insert(container.begin() + static_cast<std::ptrdiff_t>(rng.below(container.size() + 1)),
                   std::move(item));
}

// One random edit of the phone since the snapshot.
void edit_phone(World& world, Rng& rng) {
  const auto at = pick_item(world, rng);
  Item* picked = at ? &world.containers[at->first][at->second] : nullptr;
  // Erasing shifts the items behind the picked one, so `picked` must not be read after this call.
  // Whatever a case still needs from it has to be copied out first.
  auto take_picked = [&] {
    Item item = std::move(*picked);
    world.containers[at->first].erase(world.containers[at->first].begin() +
                                      static_cast<std::ptrdiff_t>(at->second));
    return item;
  };
  // Apps added by an edit start with `new` and so don't count here: they are never sent to the App
  // Library or updated.
  const bool is_app = picked && !picked->is_folder() && picked->token.starts_with("app");
  // A case whose picked item doesn't suit it does nothing, so a phone may have seen fewer changes
  // than the number of edits drawn.
  switch (rng.below(13)) {
    case 0:  // a move
      if (picked) insert_anywhere(world, rng, take_picked());
      break;
    case 1: {  // a new folder around an item
      if (!picked || picked->is_folder()) break;
      Item folder{"N" + std::to_string(world.next_id++), {{take_picked().token}}};
      insert_anywhere(world, rng, std::move(folder));
      break;
    }
    case 2:  // a deletion
      if (picked) {
        const Item item = take_picked();
        // For a clip or widget the erase finds nothing. Deleting a folder leaves its apps in
        // `installed`, as if they had gone to the App Library.
        if (!item.is_folder()) world.installed.erase(bare_id(item.token));
      }
      break;
    case 3:  // a move to the App Library
      // The item is thrown away but its id stays in `installed`, which is the whole difference
      // from a deletion.
      if (is_app) take_picked();
      break;
    case 4:
      insert_anywhere(world, rng, {new_app(world, rng, "new")});
      break;
    case 5:
      insert_anywhere(world, rng, {new_clip(world, rng)});
      break;
    case 6:
      insert_anywhere(world, rng, {new_widget(world, rng)});
      break;
    case 7: {  // a clip re-added with its address
      if (!picked || !picked->token.starts_with("clip:")) break;
      const std::size_t url = picked->token.find('@');
      if (url == std::string::npos) break;
      const std::string address = picked->token.substr(url);
      take_picked();
      insert_anywhere(world, rng, {"clip:r" + std::to_string(world.next_id++) + address});
      break;
    }
    case 8:  // a resized widget
      if (picked && picked->token.starts_with("widget:")) {
        // 7 is the length of `widget:`. In `widget:small:p0:w1` the next colon is at 12, so the
        // five letters of the size are replaced. The draw may give the same size again.
        const std::size_t end = picked->token.find(':', 7);
        picked->token.replace(7, end - 7, kSizes[rng.below(3)]);
      }
      break;
    case 9:  // a duplicate
      if (picked && !picked->is_folder()) insert_anywhere(world, rng, {picked->token});
      break;
    case 10:  // a new item without identity
      insert_anywhere(world, rng, {"widget:small:p" + std::to_string(rng.below(3)) + ":w0"});
      break;
    case 11:  // an empty page
      // The offset runs from 1 to the number of containers, so the Dock stays first and the new
      // page may also become the last.
      world.containers.insert(world.containers.begin() + 1 +
                                  static_cast<std::ptrdiff_t>(rng.below(world.containers.size())),
                              Container{});
      break;
    case 12:  // the app was updated
      // new_app draws v below 3 and m below 5, so these values differ from those of any app it
      // made.
      if (is_app) picked->token = bare_id(picked->token) + "{v=9,m=99}";
      break;
  }
}

json random_metrics(Rng& rng) {
  switch (rng.below(4)) {
    case 0:
      // At most three by three cells, and at worst one cell on one page, so that running out of
      // room really happens.
      return {{"homeScreenIconRows", 1 + rng.below(3)},
              {"homeScreenIconColumns", 1 + rng.below(3)},
              {"homeScreenIconMaxPages", 1 + rng.below(5)}};
    case 1:
      // Values that no grid has: a huge floating-point number, digits in a string, and the largest
      // unsigned 64-bit integer. Reading them must still give a grid the later steps can work
      // with.
      return {{"homeScreenIconRows", 1e12},
              {"homeScreenIconColumns", "99999999999"},
              {"homeScreenIconMaxPages", 18446744073709551615ULL}};
    default:
      return nullptr;
  }
}

// The list is closed on purpose: a refusal with another code or wording fails the test, so a new
// or reworded sentence has to be entered here. Sentences with a varying middle are matched by
// their start and end.
bool is_user_refusal(const base::AppError& error) {
  static const std::vector<std::string_view> kSentences = {
      "This snapshot can't be restored: an item on your iPhone now appears twice or has no "
      "identifier, so Vellumtide can't safely tell it apart.",
      "Only items no longer on the phone can be left out of a restore",
      "A restore item is both left out and replaced",
      "A replaced web shortcut doesn't match the snapshot",
      "An item placed at the end is already in the snapshot",
      "A replaced web shortcut is no longer on the phone",
      "A widget changed size since this snapshot was saved, so it can't go back where it was. "
      "Restore a newer snapshot, or change the widget back to its old size first.",
      "An item placed at the end is no longer on the phone",
      "There's no room on the Home Screen for the items added since this snapshot",
  };
  const std::string& message = error.message;
  return error.code == base::ErrorCode::Conflict &&
         (std::ranges::find(kSentences, message) != kSentences.end() ||
          (message.starts_with("Items differ between baseline and current layout (") &&
           message.ends_with(" missing).")) ||
          (message.starts_with("This snapshot can't be restored: all Home Screen pages would be "
                               "full, with no room for ") &&
           message.ends_with(" Delete a few items on your iPhone, then try again.")));
}

// The structural fingerprints of the widgets and unknown items, as a multiset.
std::map<std::string, int> widget_prints(std::span<const plist::Value> lists) {
  std::map<std::string, int> prints;
  for (const plist::Value* item : layout::leaf_items_of_lists(lists)) {
    const layout::ElementKind kind = layout::classify_element(*item);
    if (kind == layout::ElementKind::Widget || kind == layout::ElementKind::Unknown) {
      // Counting instead of collecting in a set makes a lost or doubled item show up even when two
      // items have the same fingerprint.
      ++prints[layout::structural_sha256(*item)];
    }
  }
  return prints;
}

std::string outcome_of(const base::AppError& error) {
  return std::string(base::error_code_text(error.code)) + " " + error.message;
}

// A refusal ends a seed early, at the choice or at the build, and is checked only for its wording.
// All later checks look at one target, and they use EXPECT, so a single failure doesn't hide the
// others.
TEST(RestoreGenerator, EveryPairIsRefusedOrRestoredExactly) {
  constexpr std::uint64_t kSeeds = 1000;
  int restored = 0;
  for (std::uint64_t seed = 1; seed <= kSeeds; ++seed) {
    // Each seed starts its own generator, so a failing pair can be run again without the seeds
    // before it.
    Rng rng(seed);
    World world = make_saved(rng);
    // Must be rendered before the edits, which overwrite the saved state.
    const std::string saved_text = render(world.containers);
    // Zero to six edits; with none, the phone equals the snapshot.
    const std::size_t edits = rng.below(7);
    for (std::size_t i = 0; i < edits; ++i) edit_phone(world, rng);
    const std::string phone_text = render(world.containers);
    const json metrics = random_metrics(rng);
    const GridMetrics grid = read_grid_metrics({{"metrics", metrics}});

    const layout::IconState saved = layout_from_text(saved_text);
    const layout::IconState phone = layout_from_text(phone_text);
    // Failures show layouts in the text form: it must read back as the same layouts.
    ASSERT_EQ(layout_from_text(layout_to_text(saved)), saved) << saved_text;
    ASSERT_EQ(layout_from_text(layout_to_text(phone)), phone) << phone_text;
    const std::string context = "seed " + std::to_string(seed) + ", metrics " + metrics.dump() +
                                "\nsaved:\n" + layout_to_text(saved) + "phone:\n" +
                                layout_to_text(phone);

    const auto choices = choose_restore_items(saved, phone, world.installed, grid);
    if (!choices) {
      EXPECT_TRUE(is_user_refusal(choices.error())) << outcome_of(choices.error()) << "\n"
                                                    << context;
      continue;
    }
    const auto target = build_restore_target(saved, phone, *choices, grid);
    if (!target) {
      EXPECT_TRUE(is_user_refusal(target.error())) << outcome_of(target.error()) << "\n" << context;
      continue;
    }
    ++restored;
    const std::string with_target = context + "target:\n" + layout_to_text(*target);

    // The target may differ from the phone in two ways, by new apps left in the App Library and by
    // saved items that come back, so both sets are passed along.
    const auto pure =
        validate_pure_rearrangement(phone, *target, choices->to_library, choices->returned);
    // The streamed message is evaluated only when the check fails, so error() is not called on a
    // result that has a value.
    EXPECT_TRUE(pure.has_value()) << pure.error().message << "\n" << with_target;

    std::optional<json> inventory;
    // With no app installed the inventory stays absent instead of being an empty list.
    if (!world.installed.empty()) {
      inventory = json{{"apps", json::array()}};
      for (const std::string& id : world.installed) {
        (*inventory)["apps"].push_back({{"CFBundleIdentifier", id}});
      }
    }
    const auto leaving = check_leaving_apps_installed(phone, *target, inventory);
    EXPECT_TRUE(leaving.has_value()) << leaving.error().message << "\n" << with_target;

    const auto reproduces = check_target_reproduces_saved(saved, phone, *target, *choices);
    EXPECT_TRUE(reproduces.has_value()) << reproduces.error().message << "\n" << with_target;

    // A commit rebuilds the target from the stored choices, so the same inputs must give the same
    // bytes, key order included.
    const auto again = build_restore_target(saved, phone, *choices, grid);
    ASSERT_TRUE(again.has_value()) << with_target;
    EXPECT_EQ(plist::write_binary(plist::Array(*target)), plist::write_binary(plist::Array(*again)))
        << with_target;

    // Compared with the phone and not with the snapshot: widgets and unknown items present now
    // must all survive, and none may be brought in from the saved side.
    EXPECT_EQ(widget_prints(*target), widget_prints(phone)) << with_target;
  }
  // The edits must leave enough restores possible for the checks above to mean something.
  EXPECT_GT(restored, static_cast<int>(kSeeds / 4));
}

}  // namespace
}  // namespace vt::planning
