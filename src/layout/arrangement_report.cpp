/*
 * Writes a report as JSON with all four members even when empty; changes starts as an object, so
 * none gives {}, not null.
 */
#include "layout/arrangement_report.hpp"

namespace vt::layout {

nlohmann::json report_json(const ArrangementReport& report) {
  nlohmann::json changes = nlohmann::json::object();
  for (const auto& [kind, details] : report.changes) changes[kind] = details;
  return {{"blocked", report.blocked},
          {"changes", std::move(changes)},
          {"experimental", report.experimental},
          {"unvalidated", report.unvalidated}};
}

}  // namespace vt::layout
