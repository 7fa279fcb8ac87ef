/*
 * Builds a real folder tree with a sibling folder and a symlink, points the data folder at it
 * through an environment variable, and checks which paths are accepted.
 */
#include "store/path_check.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/temp_dir.hpp"

namespace vt::store {
namespace {

namespace fs = std::filesystem;

TEST(EnsureInsideDataDir, OnlyExistingPathsStrictlyInside) {
  testing::TempDir root;
  const fs::path data = root.path() / "Vellumtide";
  // Four levels below the data folder, so four ".." steps reach the folder itself and five leave
  // it.
  const fs::path snapshot = data / "devices" / "dev-0123456789ab" / "snapshots" / "s1";
  fs::create_directories(snapshot);
  fs::create_directories(root.path() / "Vellumtide2" / "x");
  // A link inside the data folder to the sibling: data/escape/x looks inside as text but resolves
  // to Vellumtide2/x.
  fs::create_symlink(root.path() / "Vellumtide2", data / "escape");
  ::setenv("QEL_LAB_DATA_DIR", data.c_str(), 1);

  const struct {
    std::string path;
    bool inside;
  } cases[] = {
      {snapshot.string(), true},
      {(snapshot / ".." / ".." / ".." / ".." / "..").string(), false},
      {(snapshot / ".." / ".." / ".." / "..").string(), false},  // the data folder itself
      {data.string(), false},
      {(root.path() / "Vellumtide2" / "x").string(), false},
      {(data / "escape" / "x").string(), false},
      {(data / "missing").string(), false},
      {"", false},
  };
  for (const auto& c : cases) {
    const auto result = ensure_inside_data_dir(c.path);
    EXPECT_EQ(result.has_value(), c.inside) << c.path;
    if (!c.inside) {
      EXPECT_EQ(result.error(), base::make_error(base::ErrorCode::Conflict,
                                                 "Path is outside the app's data folder"));
    }
  }
  // An accepted path comes back resolved, without its "..".
  EXPECT_EQ(ensure_inside_data_dir((snapshot / ".." / "s1").string()).value(),
            fs::canonical(snapshot));
  ::unsetenv("QEL_LAB_DATA_DIR");
}

}  // namespace
}  // namespace vt::store
