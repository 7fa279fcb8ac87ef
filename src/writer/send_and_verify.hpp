// The second half of a layout commit: the target goes to the phone in one setIconState
// request, then the phone is read back, up to five times, until it shows the target.
// Only a read-back decides the outcome; the phone's answer to the request is recorded
// by its size alone, since a phone may answer and ignore the layout all the same.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "base/error.hpp"
#include "layout/icon_state.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

// What the checks before writing hand over to the send.
struct LayoutWrite {
  std::string udid;
  layout::IconState target;                             // exactly the approved one
  std::optional<std::vector<std::string>> app_library;  // never an empty list
  std::string baseline_fingerprint;
  std::string target_fingerprint;
};

// Sends the target and reads it back, journalling every step best effort. The caller
// holds the busy lock. Answers the result {"differenceFromTarget", "journal",
// "observations", "outcome", "postSnapshot", "send"}, whose outcome is "verified",
// "unchanged", "mismatch" or "outcomeUnknown" (no read-back succeeded), or an error:
// the failing step's, with "; nothing was written", when the request never began to
// leave; OUTCOME_UNKNOWN naming the step's code when it broke off part way.
base::Result<nlohmann::json> send_and_verify(Journal& journal, const LayoutWrite& write);

}  // namespace vt::writer
