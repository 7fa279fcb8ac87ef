// The report of a planned Home Screen change, which the review shows and the commit checks
// again before it writes: every kind of change with what it concerns, the kinds that are
// untested on real phones, and what cannot be carried out. The arrangement engine and the
// restore plan both give one, so the commit's rules are read off this one type.
#pragma once

#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace vt::layout {

struct ArrangementReport {
  // Sentences for the user naming the edits that cannot be made, sorted, each once.
  std::vector<std::string> blocked;
  // Change kind -> what each change of that kind concerns, in the order found.
  std::map<std::string, nlohmann::json, std::less<>> changes;
  // The change kinds that are untested on real phones.
  std::vector<std::string> experimental;
  // The change kinds the system does not know.
  std::vector<std::string> unvalidated;

  // Untested changes are written only with the owner's acknowledgement.
  bool needs_acknowledgement() const { return !experimental.empty(); }
  // A report with blocked edits or unknown change kinds is never written.
  bool is_blocked() const { return !blocked.empty() || !unvalidated.empty(); }
};

// {"blocked", "changes", "experimental", "unvalidated"}, as the review reads it.
nlohmann::json report_json(const ArrangementReport& report);

}  // namespace vt::layout
