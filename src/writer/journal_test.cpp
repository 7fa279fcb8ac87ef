/*
 * Runs a journal inside a temporary data folder, with a writer that fails on its second call and
 * otherwise passes through to the atomic one. The main test makes three appends, of which the
 * first and third succeed, and reads the file after each. The other test checks that a malformed
 * device reference is refused.
 */
#include "writer/journal.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "../../tests/support/temp_dir.hpp"

namespace vt::writer {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kDeviceRef = "dev-0123456789ab";

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(Journal, RewritesTheWholeDocumentAfterEachEvent) {
  testing::ScopedDataDir data;
  int writes = 0;
  // The journal keeps its own copy of this lambda, which refers to the counter above; the counter
  // is declared before the journal and so outlives it.
  const auto fail_second_write = [&](const fs::path& path, std::string_view text) {
    if (++writes == 2)
      return base::Status(base::fail(base::ErrorCode::SnapshotFailed, "disk full"));
    return atomic_journal_file_writer()(path, text);
  };
  auto journal = open_journal(kDeviceRef, "arrangement", "", fail_second_write);
  ASSERT_TRUE(journal) << journal.error().message;

  const fs::path folder = data.path() / "devices" / kDeviceRef / "journal";
  const std::string id = journal->document["operationId"];
  // The pattern is that of a version 4 UUID: the third group starts with 4, the fourth with 8, 9,
  // a or b.
  EXPECT_THAT(id, ::testing::MatchesRegex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-"
                                          "[0-9a-f]{12}"));
  EXPECT_EQ(journal->path.parent_path(), folder);
  EXPECT_THAT(journal->path.filename().string(),
              ::testing::MatchesRegex("[0-9]{8}T[0-9]{6}Z_" + id.substr(0, 8) + "\\.json"));
  EXPECT_FALSE(fs::exists(data.path() / "devices")) << "nothing is written before an event";

  // The first event creates the folders; "at" and "state" are the append's own.
  ASSERT_TRUE(append_journal_event(
      *journal, "validating", {{"at", "yesterday"}, {"state", "other"}, {"fromSnapshot", "a"}}));
  const std::string first = read_text(journal->path);
  EXPECT_EQ(json::parse(first)["events"][0]["state"], "validating");
  // The caller's "yesterday" must have been replaced by a UTC time, with no fraction of a second
  // or one of three, six or nine digits.
  EXPECT_THAT(json::parse(first)["events"][0]["at"].get<std::string>(),
              ::testing::MatchesRegex("[0-9-]{10}T[0-9:]{8}(\\.[0-9]{3}|\\.[0-9]{6}|\\.[0-9]{9})?"
                                      "\\+00:00"));

  // A failed write keeps the old file; the event stays and reaches the next write.
  EXPECT_EQ(append_journal_event(*journal, "writing", {{"form", "list"}}).error().message,
            "disk full");
  // The failing lambda returns before it reaches the atomic writer, so the file must match the
  // first text byte for byte.
  EXPECT_EQ(read_text(journal->path), first);
  append_journal_event_best_effort(*journal, "verifying", {{"send", json::object()}});

  const std::string text = read_text(journal->path);
  EXPECT_EQ(text.back(), '}');
  const json document = json::parse(text);
  // nlohmann's default object sorts its keys, so parsing and dumping again gives the same text
  // only if the file was already sorted and indented by two.
  EXPECT_EQ(text, document.dump(2)) << "pretty, keys in byte order, no newline at the end";
  EXPECT_EQ(document["consent"], "");
  EXPECT_EQ(document["kind"], "arrangement");
  EXPECT_EQ(document["operationId"], id);
  EXPECT_EQ(document["state"], "verifying");
  // Two writes succeeded but three events are expected: the one at index 1 was held in memory by
  // the failed append and went out with the third.
  ASSERT_EQ(document["events"].size(), 3u);
  EXPECT_EQ(document["events"][1]["state"], "writing");
  EXPECT_EQ(document["events"][2]["state"], "verifying");
  // This count would also reveal a temporary file left beside the journal.
  EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 1)
      << "every append goes to the file named when the journal was opened";
}

TEST(Journal, RefusesADeviceReferenceThatIsNotInItsCheckedForm) {
  EXPECT_EQ(open_journal("../../etc", "arrangement", "").error().code, base::ErrorCode::Conflict);
}

}  // namespace
}  // namespace vt::writer
