#include "app/host_software.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/standins.hpp"
#include "app/host_software_linux.hpp"
#include "app/site_pages.hpp"

namespace vt::app {
namespace {

using nlohmann::json;

// Success becomes an empty AppError, so comparing with an expected error fails when the command
// unexpectedly succeeds.
base::AppError error_of(const base::Status& status) {
  return status ? base::AppError{} : status.error();
}

TEST(ParseProgressPercent, FindsTheRightMostPercentageUpTo100) {
  struct Case {
    std::string_view text;
    std::optional<int> expected;
  };
  // The twenty nines exceed even an unsigned 64-bit number, so overflow must count as too large
  // and not wrap into the range; 256 would wrap to 0 in a byte. In "50%%" the last sign has no
  // digit before it, so the search moves on to the one at its left. The last text is split into
  // two literals because the escape \xfe would otherwise take the digits 3 and 0 as part of
  // itself.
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
  // Fixes the system so that the four states differ in one word alone; the last check then changes
  // the system instead.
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
  // Neither folder may count: the first lacks the underscore that follows the app's name in a
  // package folder, and the second has the underscore but is in lower case.
  std::filesystem::create_directories(local.path() / "Packages" / "AppleInc.AppleDevices");
  std::filesystem::create_directories(local.path() / "Packages" / "appleinc.itunes_x");
  EXPECT_FALSE(apple_app_package_present(local.path()));
  std::filesystem::create_directories(local.path() / "Packages" / "AppleInc.iTunes_nzyj5cx40ttqa");
  EXPECT_TRUE(apple_app_package_present(local.path()));
}

class LinuxHost : public ::testing::Test {
 protected:
  // The probe reads answer_ when it is called, so a test can change it even after making a host.
  // system_address_ is copied into the setup here and must be set beforehand.
  std::unique_ptr<HostSoftware> host(std::string search_path) {
    return make_linux_host_software({.service_answers = [this](auto) { return answer_; },
                                     .usbmuxd_programs = {standins_.root() / "sbin" / "usbmuxd"},
                                     .system_address = system_address_,
                                     .search_path = std::move(search_path)});
  }

  testing::Standins standins_;
  device::UsbmuxAnswer answer_ = device::UsbmuxAnswer::kUnreachable;
  bool system_address_ = true;
};

// The same fixture is moved through three states. Unreachable without a daemon file gives Missing,
// adding the file gives Stopped, and an answering service gives Running.
TEST_F(LinuxHost, StatusComesFromTheServiceAndTheInstalledDaemon) {
  const auto bin = standins_.root() / "bin";
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Missing);
  standins_.install(standins_.root() / "sbin" / "usbmuxd");
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Stopped);
  answer_ = device::UsbmuxAnswer::kAnswers;
  EXPECT_EQ(host(bin)->software_status(), SoftwareStatus::Running);
  EXPECT_TRUE(standins_.calls().empty());  // the daemon is looked at, never run
}

// usbmuxd runs only while a phone is plugged in: when nobody listens on its socket the
// software is there and running as it should. The usbmuxd program is looked for only
// behind the system's own address.
TEST_F(LinuxHost, AServiceNotStartedForWantOfAPhoneIsRunningSoftware) {
  using device::UsbmuxAnswer;
  struct Case {
    const char* name;
    UsbmuxAnswer answer;
    bool installed;
    bool system_address;
    SoftwareStatus status;
  };
  // Each row sets the three inputs of the decision. With kNoPhone and no daemon, the system's
  // address gives Missing, but an explicit address skips the disk check and gives Running. The
  // last row shows that an answer outweighs an absent program.
  const Case cases[] = {
      {"not started, installed", UsbmuxAnswer::kNoPhone, true, true, SoftwareStatus::Running},
      {"not started, not installed", UsbmuxAnswer::kNoPhone, false, true, SoftwareStatus::Missing},
      {"not started at an explicit address", UsbmuxAnswer::kNoPhone, false, false,
       SoftwareStatus::Running},
      {"unreachable, installed", UsbmuxAnswer::kUnreachable, true, true, SoftwareStatus::Stopped},
      {"unreachable at an explicit address", UsbmuxAnswer::kUnreachable, false, false,
       SoftwareStatus::Stopped},
      {"answers, not installed", UsbmuxAnswer::kAnswers, false, true, SoftwareStatus::Running},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the daemon that an earlier row installed, which would otherwise turn an expected
    // Missing into Running.
    std::filesystem::remove_all(standins_.root() / "sbin");
    if (c.installed) standins_.install(standins_.root() / "sbin" / "usbmuxd");
    answer_ = c.answer;
    system_address_ = c.system_address;
    // The host is made after both members are set. Its search path can be empty because a status
    // check does not use it.
    EXPECT_EQ(host("")->software_status(), c.status);
  }
}

TEST_F(LinuxHost, WindowsOnlyCommandsAnswerAsWithoutTheirProgram) {
  auto h = host("");
  EXPECT_EQ(error_of(h->open_apple_devices()),
            (base::AppError{base::ErrorCode::AppleDevicesNotFound,
                            "Apple Devices isn't installed yet."}));
  // The sink fails the test if it is called, since an install that cannot begin has no percentage
  // to report.
  EXPECT_EQ(error_of(h->install_apple_devices([](int) { FAIL(); })),
            (base::AppError{base::ErrorCode::WingetMissing,
                            "This PC can't install apps automatically."}));
  EXPECT_EQ(error_of(h->open_store_page()),
            (base::AppError{base::ErrorCode::Host, "Could not open the Microsoft Store"}));
}

TEST_F(LinuxHost, LinksOpenThroughXdgOpenFoundOnAbsolutePathEntries) {
  const auto bin = standins_.root() / "bin";
  standins_.install(bin / "xdg-open");
  // The relative entry comes first, so the lookup has to pass over it and go on to the absolute
  // folder instead of giving up.
  EXPECT_TRUE(open_site_page_by_key(*host("relative:" + bin.string()), "support"));
  // The opener runs detached, so its call is awaited and not read at once.
  EXPECT_EQ(standins_.await_calls(1),
            std::vector<json>{
                json({{"program", "xdg-open"}, {"args", {"https://vellumtide.app/support/"}}})});

  // A relative entry names the current folder, which is not ours to run programs from.
  const auto cwd = std::filesystem::current_path();
  // With bin as the current folder, "." does lead to an executable xdg-open. The failure below
  // therefore comes from refusing relative entries and not from an absent file.
  std::filesystem::current_path(bin);
  EXPECT_EQ(error_of(host(".:bin")->open_url_in_browser("https://vellumtide.app/")),
            (base::AppError{base::ErrorCode::Host, "Could not open the link"}));
  // The current folder belongs to the whole process, so it is put back for the tests that follow.
  std::filesystem::current_path(cwd);
}

}  // namespace
}  // namespace vt::app
