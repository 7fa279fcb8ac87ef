// The operation journal: the record of one commit to a phone, kept as one JSON file
// under devices/<deviceRef>/journal and rewritten whole after each step, so the file
// always holds the complete journal as of its last successful write. Nothing reads a
// journal back or deletes one; together with the snapshots it is the record of what
// was done to a phone.
#pragma once

#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/error.hpp"

namespace vt::writer {

// Puts a journal's whole text at its path. The real one writes atomically under the
// data folder; tests replace it so that any one append can fail.
using JournalFileWriter =
    std::function<base::Status(const std::filesystem::path& path, std::string_view text)>;
const JournalFileWriter& atomic_journal_file_writer();

// Owned by the one commit that opened it.
struct Journal {
  std::filesystem::path path;
  // {"consent", "events", "kind", "operationId"} and, from the first event on, "state":
  // the name of the last event.
  nlohmann::json document;
  JournalFileWriter write_file;
};

// A new journal in memory; nothing is on disk until the first event. Its file is named
// by the opening time (UTC, to the second) and the start of a fresh operation id.
// HOST when no random id can be made; CONFLICT for a device reference not in its
// checked form.
base::Result<Journal> open_journal(std::string_view device_ref, std::string_view kind,
                                   std::string_view consent,
                                   JournalFileWriter write_file = atomic_journal_file_writer());

// Stamps the event with "at" and "state" (replacing any the caller set), adds it and
// rewrites the file. The event stays in memory even when the write fails, so the next
// successful append writes it too; the file then still holds the previous journal.
base::Status append_journal_event(Journal& journal, std::string_view state, nlohmann::json event);

// The same, for steps whose journal failure must not change what the user is told.
void append_journal_event_best_effort(Journal& journal, std::string_view state,
                                      nlohmann::json event);

// The file's path as text for a reply, with U+FFFD for bytes that are not UTF-8.
std::string journal_path_text(const Journal& journal);

}  // namespace vt::writer
