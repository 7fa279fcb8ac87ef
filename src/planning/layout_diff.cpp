/*
 * Compares two layouts by container and index and reports each mismatch as a JSON object holding
 * short texts for both sides. Lookups beyond the end of a layout or container give an empty span
 * or a null pointer, so sides of unequal length need no separate handling. The equality test
 * decides whether a position is reported; the summary text serves just for display, so a reported
 * pair may read the same on both sides.
 */
#include "planning/layout_diff.hpp"

#include <algorithm>
#include <string>

#include "device/springboard.hpp"
#include "layout/fingerprint.hpp"
#include "layout/icon_state.hpp"

namespace vt::planning {
namespace {

using plist::Value;

std::span<const Value> container_at(std::span<const Value> lists, std::size_t c) {
  if (c >= lists.size()) return {};
  const plist::Array* list = lists[c].as_array();
  return list != nullptr ? std::span<const Value>(*list) : std::span<const Value>();
}

const Value* element_at(std::span<const Value> container, std::size_t i) {
  return i < container.size() ? &container[i] : nullptr;
}

// Whether the two elements are the same as the phone is sent them: a layout goes out
// with its dates cut to the whole second, so dates within one second are one value.
bool same_as_sent(const Value& a, const Value& b) {
  if (layout::same_layout_content(a, b)) return true;
  // Without a fractional date on either side, cutting would change nothing, so the mismatch stands
  // and the two copies below are avoided.
  if (!device::has_fractional_dates(a) && !device::has_fractional_dates(b)) return false;
  Value a_sent = a;
  Value b_sent = b;
  device::cut_dates_to_whole_seconds(a_sent);
  device::cut_dates_to_whole_seconds(b_sent);
  return layout::same_layout_content(a_sent, b_sent);
}

}  // namespace

nlohmann::json diff_layouts(std::span<const Value> before, std::span<const Value> after) {
  nlohmann::json differences = nlohmann::json::array();
  const std::size_t containers = std::max(before.size(), after.size());
  for (std::size_t c = 0; c < containers; ++c) {
    const auto a = container_at(before, c);
    const auto b = container_at(after, c);
    // Runs to the longer side's end, so at most one of the two pointers is null: with 3 elements
    // before and 4 after, index 3 has a null old element.
    for (std::size_t i = 0; i < std::max(a.size(), b.size()); ++i) {
      const Value* old_element = element_at(a, i);
      const Value* new_element = element_at(b, i);
      if (old_element != nullptr && new_element != nullptr &&
          same_as_sent(*old_element, *new_element)) {
        continue;
      }
      differences.push_back({{"after", item_summary_text(new_element)},
                             {"before", item_summary_text(old_element)},
                             {"container", c},
                             {"index", i}});
    }
  }
  return differences;
}

nlohmann::json item_summary_text(const Value* element) {
  const plist::Dict* dict = element != nullptr ? element->as_dict() : nullptr;
  if (dict == nullptr) return nullptr;
  const Value* name = dict->find("displayName");
  const plist::String* name_text = name != nullptr ? name->as_string() : nullptr;
  if (layout::is_folder_element(*dict)) {
    // An empty string name is kept, giving "[folder] " with nothing after it; unlike for other
    // elements, there is no fallback to the identity.
    return "[folder] " + (name_text != nullptr ? name_text->str() : std::string("None"));
  }
  if (name_text != nullptr && !name_text->empty()) return name_text->str();
  return layout::element_identity(*dict);
}

}  // namespace vt::planning
