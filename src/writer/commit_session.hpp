// The opening every commit shares, up to its "validating" event: the busy lock, the plan's
// phone, the journal of the plan's kind, and the phone read afresh with its apps into the
// snapshot that records it before anything is changed. Until "validating" is written a
// step's error ends the commit as it is; after it, a commit that refuses to go on says so
// in the journal with fail_before_write.
#pragma once

#include <string>
#include <string_view>

#include "base/error.hpp"
#include "device/busy_lock.hpp"
#include "planning/plan_store.hpp"
#include "snapshot/snapshot_files.hpp"
#include "writer/journal.hpp"

namespace vt::writer {

// A commit from its "validating" event on; the lock is held as long as the session lives.
struct CommitSession {
  device::DeviceLockGuard lock;
  Journal journal;
  snapshot::CaptureResult pre;  // the "preapply" or "preuninstall" snapshot
};

// Takes the busy lock, refuses a plan made for another phone (CONFLICT), opens a journal
// named by the plan's kind ("arrangement", "restore" or "uninstall") with `consent`,
// captures the pre-write snapshot with the app inventory and journals "validating"
// {"fromSnapshot", "preSnapshot"}. Nothing is journalled of a step that fails here.
base::Result<CommitSession> open_commit_session(const planning::PreparedPlan& prepared,
                                                std::string_view consent,
                                                const JournalFileWriter& write_journal);

// Journals the refusal as "failedBeforeWrite" {"reason"}, best effort, and returns it.
base::AppError fail_before_write(Journal& journal, base::ErrorCode code, std::string_view reason,
                                 std::string_view message);

}  // namespace vt::writer
