// The layout writer: carries an approved arrangement or restore plan to the phone.
// Under the busy lock it reads the phone afresh, repeats on that reading every check
// the preview made (the phone still shows the plan's baseline, the target computed
// again is exactly the approved one, every app leaving the Home Screen is installed),
// and only then sends the layout and reads it back. Its own refusals once the journal
// is open are journalled and end in "; nothing was written".
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.hpp"
#include "planning/plan_store.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

struct ApplyRequest {
  planning::PreparedPlan plan;
  std::string consent;  // the approval note the journal records
  // True only for a plan that needs an acknowledgement and got one.
  bool acknowledged = false;
};

// The result of the send and read-back (see send_and_verify), or the refusal or error
// of the step that stopped the commit. Nothing is sent unless every check passed.
base::Result<nlohmann::json> commit_apply_plan(
    ApplyRequest request, const JournalFileWriter& write_journal = atomic_journal_file_writer());

}  // namespace vt::writer
