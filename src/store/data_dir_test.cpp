/*
 * Checks the environment override and the choice between the new and the older default folder. The
 * move is tested through default_data_dir_in with a fresh base each time, because data_dir keeps
 * its first default for the whole process.
 */
#include "store/data_dir.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "../../tests/support/temp_dir.hpp"

namespace vt::store {
namespace {

namespace fs = std::filesystem;

TEST(DataDir, OverrideIsTakenAsItStandsAndEmptyCountsAsUnset) {
  ::setenv("QEL_LAB_DATA_DIR", "relative/folder", 1);
  EXPECT_EQ(data_dir(), fs::path("relative/folder"));
  ::setenv("QEL_LAB_DATA_DIR", "", 1);
  EXPECT_NE(data_dir(), fs::path(""));
  ::unsetenv("QEL_LAB_DATA_DIR");
}

TEST(DefaultDataDir, MovesTheLegacyFolderOnlyWhenTheNewOneIsMissing) {
  {
    testing::TempDir base;
    EXPECT_EQ(default_data_dir_in(base.path()), base.path() / "Vellumtide");
    EXPECT_FALSE(fs::exists(base.path() / "Vellumtide"));  // never created here
  }
  {
    testing::TempDir base;
    fs::create_directory(base.path() / "OmbreluneLab");
    std::ofstream(base.path() / "OmbreluneLab" / "kept") << "x";
    // The call itself performs the move, so the checks after it look for the kept file under the
    // new name.
    EXPECT_EQ(default_data_dir_in(base.path()), base.path() / "Vellumtide");
    EXPECT_TRUE(fs::exists(base.path() / "Vellumtide" / "kept"));
    EXPECT_FALSE(fs::exists(base.path() / "OmbreluneLab"));
  }
  {
    testing::TempDir base;
    fs::create_directory(base.path() / "OmbreluneLab");
    // Even a plain file with the new name wins, and the older folder stays where it is.
    std::ofstream(base.path() / "Vellumtide") << "a file counts as present";
    EXPECT_EQ(default_data_dir_in(base.path()), base.path() / "Vellumtide");
    EXPECT_TRUE(fs::exists(base.path() / "OmbreluneLab"));
  }
}

}  // namespace
}  // namespace vt::store
