// The Windows host software as the application builds it: the programs at their system
// paths (the runner puts stand-ins there; sc.exe is Wine's own), LOCALAPPDATA, and the
// device service asked over Winsock. Also the hand-over of an update's installer.
#include <gtest/gtest.h>
#include <windows.h>

#include <fstream>
#include <nlohmann/json.hpp>
#include <thread>

#include "../../tests/support/windows_test_support.hpp"
#include "app/host_software.hpp"
#include "app/installer_handover.hpp"
#include "platform/files.hpp"
#include "platform/windows_system.hpp"
#include "store/atomic_file.hpp"

namespace vt::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using nlohmann::json;
using testing::ScopedEnv;
using testing::WinTempDir;

constexpr wchar_t kServiceName[] = L"Apple Mobile Device Service";

class NativeWindowsHost : public ::testing::Test {
 protected:
  // Waits for the stand-ins to have logged `count` calls; detached ones log late.
  std::vector<json> calls(std::size_t count) const {
    std::vector<json> lines;
    // Reads the whole log again up to 100 times, 50 ms apart, so it gives up after about 5
    // seconds. It then returns what is there, which is why callers assert the size before
    // indexing. A log that does not exist yet reads as no lines, and a count of 0 returns after
    // the first read.
    for (int i = 0; i < 100; ++i) {
      lines.clear();
      std::ifstream in(log_);
      for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
      if (lines.size() >= count) break;
      std::this_thread::sleep_for(50ms);
    }
    return lines;
  }

  WinTempDir dir_;
  fs::path log_ = dir_.path() / "calls.jsonl";
  ScopedEnv log_env_{L"VT_STANDIN_LOG", log_.native()};
  ScopedEnv output_{L"VT_STANDIN_OUTPUT", std::nullopt};
  ScopedEnv exit_{L"VT_STANDIN_EXIT", std::nullopt};
};

// Registers the service with the service manager, as Apple's installer does, without
// starting it; removes it again afterwards.
class ScopedService {
 public:
  ScopedService() {
    manager_ = ::OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    const auto program = fs::temp_directory_path() / "AppleMobileDeviceService.exe";
    // If the manager could not be opened, this fails as well and leaves service_ null, so
    // created() covers both steps. The program path is merely recorded, because a demand-start
    // service is not launched by being registered.
    service_ =
        ::CreateServiceW(manager_, kServiceName, kServiceName, SERVICE_ALL_ACCESS,
                         SERVICE_WIN32_OWN_PROCESS, SERVICE_DEMAND_START, SERVICE_ERROR_IGNORE,
                         program.c_str(), nullptr, nullptr, nullptr, nullptr, nullptr);
  }
  ~ScopedService() {
    // The service manager removes a service marked for deletion once its open handles are closed,
    // so closing this handle is part of the removal.
    if (service_ != nullptr) {
      ::DeleteService(service_);
      ::CloseServiceHandle(service_);
    }
    if (manager_ != nullptr) ::CloseServiceHandle(manager_);
  }
  bool created() const { return service_ != nullptr; }

 private:
  SC_HANDLE manager_ = nullptr;
  SC_HANDLE service_ = nullptr;
};

TEST_F(NativeWindowsHost, StatusComesFromTheServiceItselfOrFromScExe) {
  // The runner's simulated phone is the device service.
  EXPECT_EQ(native_host_software()->software_status(), SoftwareStatus::Running);
  EXPECT_TRUE(calls(0).empty());

  // Nothing listens at 127.0.0.1:27015: sc.exe is asked about the installed service.
  const ScopedEnv no_service(L"USBMUXD_SOCKET_ADDRESS", std::nullopt);
  // Registered but not started, the service makes sc.exe exit with 0 and print a state other than
  // RUNNING, which is read as Stopped. Without the registration the query would end in 1060 and
  // the package folder would decide.
  const ScopedService service;
  ASSERT_TRUE(service.created());
  const auto status = native_host_software()->software_status();
  EXPECT_EQ(status, SoftwareStatus::Stopped) << (status ? "" : status.error().message);
}

TEST_F(NativeWindowsHost, OpensTheAppThroughPowerShellAndExplorer) {
  // The line end is what PowerShell would print after the identifier. It has to be trimmed before
  // the identifier check, which refuses \r and \n.
  const ScopedEnv id(L"VT_STANDIN_OUTPUT", L"AppleInc.AppleDevices_nzyj5cx40ttqa!App\r\n");
  ASSERT_TRUE(native_host_software()->open_apple_devices());
  // Two calls are awaited because explorer.exe is started detached and may log after
  // open_apple_devices has returned.
  const auto log = calls(2);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0]["program"], "powershell.exe");
  EXPECT_EQ(log[0]["args"].size(), 4u);
  EXPECT_EQ(log[0]["args"][2], "-Command");
  EXPECT_EQ(log[1],
            json({{"program", "explorer.exe"},
                  {"args", {"shell:AppsFolder\\AppleInc.AppleDevices_nzyj5cx40ttqa!App"}}}));
}

TEST_F(NativeWindowsHost, InstallsThroughWingetInTheUsersAppFolder) {
  const ScopedEnv output(L"VT_STANDIN_OUTPUT", L"  \u2588\u2588  45%");
  // The variable carries the exit code in decimal, here 2316632107. It is the code for a package
  // that is already installed, so the install below has to succeed although the code is not 0.
  const ScopedEnv code(L"VT_STANDIN_EXIT", std::to_wstring(0x8A15002Bu));
  std::vector<int> sent;
  EXPECT_TRUE(native_host_software()->install_apple_devices([&](int p) { sent.push_back(p); }));
  EXPECT_EQ(sent, std::vector<int>{45});
  const auto log = calls(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0]["program"], "winget.exe");
  EXPECT_EQ(log[0]["args"][2], "9NP83LWLPZ9K");
}

TEST_F(NativeWindowsHost, HandsLinksToRundll32AsOneArgument) {
  // The space, the quotes and the final backslash each need care when a Windows command line is
  // built and split again. The program must still receive the link unchanged, as one argument.
  const std::string url = "https://example.com/a b?q=\"x\"&r=\\";
  ASSERT_TRUE(native_host_software()->open_url_in_browser(url));
  const auto log = calls(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0],
            json({{"program", "rundll32.exe"}, {"args", {"url.dll,FileProtocolHandler", url}}}));
}

TEST_F(NativeWindowsHost, HandsTheVerifiedInstallerToWindowsInstallerInPassiveMode) {
  // The folder name has a letter outside ASCII, so the path must survive the way to the command
  // line and into the log as UTF-8.
  const WinTempDir folder(L"upd\u00e4te");
  // The length is given because the bytes contain a zero, at which a plain literal would end after
  // "MSI".
  const std::string package("MSI\0\x01\xff package", 14);
  const InstallerHandover handover{
      .msiexec = *platform::windows_directory() / "System32" / "msiexec.exe",
      .folder = folder.path()};
  ASSERT_TRUE(hand_installer_to_windows(handover, package));
  const fs::path installer = folder.path() / "Vellumtide-update.msi";
  EXPECT_EQ(store::read_whole_file(installer), package);
  const auto log = calls(1);
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0], json({{"program", "msiexec.exe"},
                          {"args", {"/i", platform::path_to_utf8(installer), "/passive"}}}));

  // The folder "gone" was never created, so the package cannot be written there, and msiexec must
  // not be started for a file that does not exist.
  const InstallerHandover nowhere{.msiexec = handover.msiexec, .folder = folder.path() / "gone"};
  EXPECT_FALSE(hand_installer_to_windows(nowhere, package));
  EXPECT_EQ(calls(1).size(), 1u);  // nothing more was started
}

}  // namespace
}  // namespace vt::app
