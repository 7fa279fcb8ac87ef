/*
 * Keeps one JSON document per operation in memory and hands its whole text to a replaceable writer
 * on each append. Opening checks the device reference, draws the operation id and fixes the path,
 * which later appends reuse. Appending changes the document first and writes second, so memory can
 * be ahead of the file but not behind it.
 */
#include "writer/journal.hpp"

#include "base/json_text.hpp"
#include "base/time_text.hpp"
#include "base/utf8.hpp"
#include "base/uuid.hpp"
#include "store/atomic_file.hpp"
#include "store/data_dir.hpp"
#include "store/device_ref.hpp"

namespace vt::writer {

const JournalFileWriter& atomic_journal_file_writer() {
  static const JournalFileWriter write = [](const std::filesystem::path& path,
                                            std::string_view text) {
    return store::write_file_atomic(path, text);
  };
  return write;
}

base::Result<Journal> open_journal(std::string_view device_ref, std::string_view kind,
                                   std::string_view consent, JournalFileWriter write_file) {
  // The reference becomes part of the path below, so it is checked first: "../../etc" ends here
  // with an error and no path is built from it.
  if (auto valid = store::validate_device_ref(device_ref); !valid)
    return base::fail(std::move(valid.error()));
  auto operation_id = base::uuid_v4();
  if (!operation_id) return base::fail(std::move(operation_id.error()));
  // Gives a name such as 20300102T030405Z_1a2b3c4d.json; the id's first eight digits keep apart
  // two journals opened in the same second.
  const std::string name = base::utc_compact_seconds(std::chrono::system_clock::now()) + "_" +
                           operation_id->substr(0, 8) + ".json";
  nlohmann::json document = {{"operationId", *operation_id},
                             {"kind", kind},
                             {"consent", consent},
                             {"events", nlohmann::json::array()}};
  return Journal{store::device_dir(device_ref) / "journal" / name, std::move(document),
                 std::move(write_file)};
}

base::Status append_journal_event(Journal& journal, std::string_view state, nlohmann::json event) {
  // The event must be an object or null (null turns into an object here); nlohmann's operator[]
  // throws on other kinds of value when given a key.
  event["at"] = base::utc_rfc3339(std::chrono::system_clock::now());
  event["state"] = state;
  journal.document["state"] = state;
  journal.document["events"].push_back(std::move(event));
  // Text that is not UTF-8 (a folder name, say) becomes U+FFFD, so encoding cannot fail.
  return journal.write_file(journal.path, base::json_pretty(journal.document));
}

void append_journal_event_best_effort(Journal& journal, std::string_view state,
                                      nlohmann::json event) {
  (void)append_journal_event(journal, state, std::move(event));
}

std::string journal_path_text(const Journal& journal) {
  return base::to_valid_utf8(journal.path.string());
}

}  // namespace vt::writer
