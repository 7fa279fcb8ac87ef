// Which current page each of the arrangement's pages continues: the one most of its
// entries come from.
#include <algorithm>
#include <map>
#include <set>

#include "base/json_member.hpp"
#include "layout/arrange_context.hpp"

namespace vt::layout::detail {
namespace {

using nlohmann::json;

// One possible pairing of an arrangement page with a current page, both numbered from 1. A pair is
// made only if at least one entry comes from that current page.
struct PageMatch {
  std::uint64_t target = 0;
  std::uint64_t current = 0;
  std::uint64_t score = 0;
};

void add_origin(const EntryFields& entry, const ItemIndex& index,
                std::map<std::uint64_t, std::uint64_t>& counts) {
  // A ref the index does not find, or one to a Dock item, counts for no page.
  const IndexedItem* item = index.find(entry.ref_text());
  if (item != nullptr && item->container != 0) ++counts[item->container];
}

// A new folder's children count where they come from; the folder itself comes from nowhere.
void new_folder_ref_origins(const EntryFields& entry, const ItemIndex& index,
                            std::map<std::uint64_t, std::uint64_t>& counts) {
  if (entry.pages == nullptr || !entry.pages->is_array()) return;
  for (const json& page : *entry.pages) {
    if (!page.is_array()) continue;
    for (const json& child : page) add_origin(entry_fields(child), index, counts);
  }
}

void collect_page_match_candidates(std::uint64_t target, const json& page, const ItemIndex& index,
                                   std::vector<PageMatch>& out) {
  if (!page.is_array()) return;
  std::map<std::uint64_t, std::uint64_t> counts;
  for (const json& given : page) {
    const EntryFields entry = entry_fields(given);
    if (base::is_truthy(entry.new_folder)) {
      new_folder_ref_origins(entry, index, counts);
    } else {
      add_origin(entry, index, counts);
    }
  }
  for (const auto& [current, count] : counts) {
    // The extra point favours the page's own number: with 3 entries from page 1 and 2 from page 2,
    // target 2 scores 3 for both, and the shorter distance puts page 2 first.
    out.push_back(PageMatch{target, current, count + (current == target ? 1 : 0)});
  }
}

// The smaller number is taken from the larger because an unsigned difference would wrap below
// zero.
std::uint64_t distance(const PageMatch& match) {
  return match.target > match.current ? match.target - match.current : match.current - match.target;
}

// Full ties keep the ascending order of current pages they were collected in: target 3, tied
// between pages 2 and 4, tries 2 first.
void sort_page_matches(std::vector<PageMatch>& matches) {
  std::stable_sort(matches.begin(), matches.end(), [](const PageMatch& a, const PageMatch& b) {
    if (a.score != b.score) return a.score > b.score;
    if (distance(a) != distance(b)) return distance(a) < distance(b);
    return a.target < b.target;
  });
}

}  // namespace

// Greedy: pairs are taken from the best down, and one whose target or current page is already used
// is passed over. A target left without a pair keeps an empty slot.
PageMap match_pages(const json& pages, const ItemIndex& index) {
  std::vector<PageMatch> candidates;
  for (std::size_t t = 1; t <= pages.size(); ++t) {
    collect_page_match_candidates(t, pages[t - 1], index, candidates);
  }
  sort_page_matches(candidates);

  PageMap page_map(pages.size() + 1);
  page_map[0] = 0;
  std::set<std::uint64_t> assigned;
  for (const PageMatch& match : candidates) {
    if (page_map[match.target].has_value() || assigned.contains(match.current)) continue;
    page_map[match.target] = match.current;
    assigned.insert(match.current);
  }
  return page_map;
}

}  // namespace vt::layout::detail
