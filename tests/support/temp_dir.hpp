// A fresh folder for one test, removed afterwards, optionally set as the data folder.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

namespace vt::testing {

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "vt-test-XXXXXX").string();
    path_ = ::mkdtemp(pattern.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Points QEL_LAB_DATA_DIR at a fresh folder for the lifetime of the object.
class ScopedDataDir {
 public:
  ScopedDataDir() { ::setenv("QEL_LAB_DATA_DIR", dir_.path().c_str(), 1); }
  ~ScopedDataDir() { ::unsetenv("QEL_LAB_DATA_DIR"); }
  const std::filesystem::path& path() const { return dir_.path(); }

 private:
  TempDir dir_;
};

}  // namespace vt::testing
