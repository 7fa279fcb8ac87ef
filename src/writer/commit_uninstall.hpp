// The uninstall writer: deletes the apps of an approved plan, strictly one at a time.
// Under the busy lock it reads the phone afresh, asks only for apps that are still
// installed user apps, journals each request before it is sent, and stops asking at
// the first request whose outcome is unknown: deleting an app deletes its data, so a
// request is never repeated without the owner deciding so. From the first journal
// event on, every failure becomes a status of its app, and the app list read back
// decides the outcome.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

#include "base/error.hpp"
#include "planning/plan_store.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

// The command has required the owner's acknowledgement of data loss before it calls.
struct UninstallRequest {
  planning::PreparedPlan plan;
  std::string consent;  // the approval note the journal records
};

// Answers the result of verify_uninstall, or the error of a step up to the "validating"
// event, before which nothing is asked of the phone's installation service.
base::Result<nlohmann::json> commit_uninstall_plan(
    UninstallRequest request,
    const JournalFileWriter& write_journal = atomic_journal_file_writer());

}  // namespace vt::writer
