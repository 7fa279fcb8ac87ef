#include "app/host_software.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <utility>

#include "../../tests/support/standins.hpp"
#include "app/host_software_linux.hpp"
#include "app/site_pages.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

base::AppError error_of(const base::Status& status) {
  return status ? base::AppError{} : status.error();
}

TEST(ParseProgressPercent, FindsTheRightMostPercentageUpTo100) {
  struct Case {
    std::string_view text;
    std::optional<int> expected;
  };
  const std::vector<Case> cases = {
      {"45%", 45},
      {"  ██████▌   1.2 MB / 3.4 MB  45%", 45},
      {"100%", 100},
      {"0%", 0},
      {"007%", 7},             // leading zeros
      {"150%", std::nullopt},  // above 100
      {"12% then 150%", 12},   // a value too large is passed over for one to its left
      {"12% 256%", 12},        // too large for a byte
      {"99999999999999999999%", std::nullopt},
      {"12% then 50 %", 12},  // no digit right before this "%"
      {"%", std::nullopt},
      {"%45", std::nullopt},
      {"50%%", 50},
      {"%%", std::nullopt},
      {"no numbers here", std::nullopt},
      {"", std::nullopt},
      {"3%5%", 5},
      {"\xff\xfe"
       "30%",
       30},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_progress_percent(c.text), c.expected) << c.text;
}

TEST(SoftwareStatus, SerializesAsTheStateObject) {
  const auto windows = [](SoftwareStatus status) {
    return serialize_software_status(status, HostSystem::Windows);
  };
  EXPECT_EQ(windows(SoftwareStatus::Running), json({{"state", "running"}, {"system", "windows"}}));
  EXPECT_EQ(windows(SoftwareStatus::Stopped), json({{"state", "stopped"}, {"system", "windows"}}));
  EXPECT_EQ(windows(SoftwareStatus::NotStarted),
            json({{"state", "notStarted"}, {"system", "windows"}}));
  EXPECT_EQ(windows(SoftwareStatus::Missing), json({{"state", "missing"}, {"system", "windows"}}));
  EXPECT_EQ(serialize_software_status(SoftwareStatus::Missing, HostSystem::Linux),
            json({{"state", "missing"}, {"system", "linux"}}));
}

TEST(ApplePackage, IsFoundByItsCaseSensitivePrefix) {
  testing::TempDir local;
  EXPECT_FALSE(apple_app_package_present(std::nullopt));
  EXPECT_FALSE(apple_app_package_present(local.path()));  // no Packages folder
  std::filesystem::create_directories(local.path() / "Packages" / "AppleInc.AppleDevices");
  std::filesystem::create_directories(local.path() / "Packages" / "appleinc.itunes_x");
  EXPECT_FALSE(apple_app_package_present(local.path()));
  std::filesystem::create_directories(local.path() / "Packages" / "AppleInc.iTunes_nzyj5cx40ttqa");
  EXPECT_TRUE(apple_app_package_present(local.path()));
}

class LinuxHost : public ::testing::Test {
 protected:
  std::unique_ptr<HostSoftware> host(std::string search_path) {
    return make_linux_host_software({.service_answers = [this](auto) { return service_running_; },
                                     .usbmuxd_programs = {standins_.root() / "sbin" / "usbmuxd"},
                                     .system_socket = system_socket_,
                                     .search_path = std::move(search_path)});
  }

  testing::Standins standins_;
  bool service_running_ = false;
  std::optional<std::filesystem::path> system_socket_;
};

TEST_F(LinuxHost, StatusComesFromTheServiceAndTheInstalledDaemon) {
  const auto bin = standins_.root() / "bin";
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Missing);
  standins_.install(standins_.root() / "sbin" / "usbmuxd");
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Stopped);
  service_running_ = true;
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Running);
  EXPECT_TRUE(standins_.calls().empty());  // the daemon is looked at, never run
}

// A UNIX socket bound at `path`; listened on, or closed at once as a killed daemon leaves it.
class UnixSocketFile {
 public:
  UnixSocketFile(const std::filesystem::path& path, bool listening)
      : fd_(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    if (listening) {
      EXPECT_EQ(::listen(fd_, 1), 0);
    } else {
      ::close(std::exchange(fd_, -1));
    }
  }
  ~UnixSocketFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  UnixSocketFile(const UnixSocketFile&) = delete;
  UnixSocketFile& operator=(const UnixSocketFile&) = delete;

 private:
  int fd_;
};

// usbmuxd runs only while a phone is plugged in, so its missing socket, or one it left
// behind that nobody listens on, means no phone; a socket that is listened on but
// silent, or an address given explicitly, does not.
TEST_F(LinuxHost, AnAbsentOrRefusedSystemSocketWithUsbmuxdInstalledMeansNoPhone) {
  const auto socket = standins_.root() / "run" / "usbmuxd";
  enum class SocketFile { None, LeftBehind, Listening };
  struct Case {
    const char* name;
    bool installed;
    bool system_address;
    SocketFile file;
    SoftwareStatus status;
    bool means_no_phone;
  };
  const Case cases[] = {
      {"absent socket, usbmuxd installed", true, true, SocketFile::None, SoftwareStatus::Running,
       true},
      {"a socket a stopped usbmuxd left behind", true, true, SocketFile::LeftBehind,
       SoftwareStatus::Running, true},
      {"a socket that is listened on but silent", true, true, SocketFile::Listening,
       SoftwareStatus::Stopped, false},
      {"an explicit address", true, false, SocketFile::None, SoftwareStatus::Stopped, false},
      {"usbmuxd not installed", false, true, SocketFile::LeftBehind, SoftwareStatus::Missing,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(standins_.root() / "sbin");
    std::filesystem::remove_all(socket.parent_path());
    if (c.installed) standins_.install(standins_.root() / "sbin" / "usbmuxd");
    std::optional<UnixSocketFile> file;
    if (c.file != SocketFile::None) {
      std::filesystem::create_directories(socket.parent_path());
      file.emplace(socket, c.file == SocketFile::Listening);
    }
    system_socket_ = c.system_address ? std::optional(socket) : std::nullopt;
    auto h = host("");
    EXPECT_EQ(h->software_status(), c.status);
    EXPECT_EQ(h->service_absent_means_no_phone(), c.means_no_phone);
  }
}

TEST_F(LinuxHost, WindowsOnlyCommandsAnswerAsWithoutTheirProgram) {
  auto h = host("");
  EXPECT_EQ(error_of(h->open_apple_devices()),
            (base::AppError{base::ErrorCode::AppleDevicesNotFound,
                            "Apple Devices isn't installed yet."}));
  EXPECT_EQ(error_of(h->install_apple_devices([](int) { FAIL(); })),
            (base::AppError{base::ErrorCode::WingetMissing,
                            "This PC can't install apps automatically."}));
  EXPECT_EQ(error_of(h->open_store_page()),
            (base::AppError{base::ErrorCode::Host, "Could not open the Microsoft Store"}));
}

TEST_F(LinuxHost, LinksOpenThroughXdgOpenFoundOnAbsolutePathEntries) {
  const auto bin = standins_.root() / "bin";
  standins_.install(bin / "xdg-open");
  EXPECT_TRUE(open_site_page_by_key(*host("relative:" + bin.string()), "support"));
  EXPECT_EQ(standins_.await_calls(1),
            std::vector<json>{
                json({{"program", "xdg-open"}, {"args", {"https://vellumtide.app/support/"}}})});

  // A relative entry names the current folder, which is not ours to run programs from.
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(bin);
  EXPECT_EQ(error_of(host(".:bin")->open_url_in_browser("https://vellumtide.app/")),
            (base::AppError{base::ErrorCode::Host, "Could not open the link"}));
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace vt::app
