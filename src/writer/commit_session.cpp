/*
 * Opens a commit in a fixed order and hands the lock, journal and snapshot over as one session.
 * Until the last line they are locals, so an early return drops whatever was already taken. Once
 * the session exists, a caller that must stop gets its error from fail_before_write, which logs
 * the reason to the session's journal first.
 */
#include "writer/commit_session.hpp"

#include "snapshot/capture.hpp"
#include "store/device_ref.hpp"

namespace vt::writer {
namespace {

// The journal's kind and the pre-write snapshot's label, in PlanKind order.
struct Opening {
  std::string_view journal_kind;
  std::string_view snapshot_label;
};
// The row is picked by the numeric value of the plan's kind, so a change to PlanKind needs the
// same change here: value 2 gives "uninstall" with "preuninstall".
constexpr Opening kOpenings[] = {
    {"arrangement", "preapply"},
    {"restore", "preapply"},
    {"uninstall", "preuninstall"},
};

}  // namespace

base::Result<CommitSession> open_commit_session(const planning::PreparedPlan& prepared,
                                                std::string_view consent,
                                                const JournalFileWriter& write_journal) {
  auto lock = device::acquire_device_lock();
  if (!lock) return base::fail(std::move(lock.error()));
  const planning::Plan& plan = prepared.plan;
  if (store::make_device_ref(prepared.udid) != plan.device_ref)
    return base::fail(base::ErrorCode::Conflict, "Plan was made for a different device");

  const Opening& opening = kOpenings[static_cast<std::size_t>(planning::plan_kind(plan))];
  auto journal = open_journal(plan.device_ref, opening.journal_kind, consent, write_journal);
  if (!journal) return base::fail(std::move(journal.error()));
  auto pre = snapshot::capture_snapshot(prepared.udid, opening.snapshot_label,
                                        snapshot::AppInventory::Read);
  if (!pre) return base::fail(std::move(pre.error()));
  // Unlike the later events this one is not best effort: if it cannot be written the commit ends
  // here, so no change is requested without a journal that names both snapshots.
  if (auto logged = append_journal_event(
          *journal, "validating",
          {{"fromSnapshot", plan.baseline_snapshot}, {"preSnapshot", pre->snapshot_dir}});
      !logged) {
    return base::fail(std::move(logged.error()));
  }
  return CommitSession{std::move(*lock), std::move(*journal), std::move(*pre)};
}

base::AppError fail_before_write(Journal& journal, base::ErrorCode code, std::string_view reason,
                                 std::string_view message) {
  append_journal_event_best_effort(journal, "failedBeforeWrite", {{"reason", reason}});
  return base::make_error(code, message);
}

}  // namespace vt::writer
