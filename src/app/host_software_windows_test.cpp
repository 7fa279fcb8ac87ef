// The Windows logic run for real through the process layer, against stand-in
// programs laid out as on a Windows PC.
#include "app/host_software_windows.hpp"

#include <gtest/gtest.h>

#include "../../tests/support/standins.hpp"
#include "app/site_pages.hpp"

namespace vt::app {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::StandinAct;

// A second copy, because the original is local to its source file. Changing the script means
// changing it in both places.
constexpr std::string_view kScript =
    "$apps = Get-StartApps; ('Apple Devices', 'iTunes' | ForEach-Object { $n = $_; $apps | "
    "Where-Object { $_.Name -eq $n } } | Select-Object -First 1).AppID";

class WindowsHost : public ::testing::Test {
 protected:
  WindowsHost() {
    programs_ = windows_programs(standins_.root() / "Windows", local_app_data());
    // All five programs exist at the start, so a test for an absent one removes just that file.
    for (const auto* program : {&programs_.sc, &programs_.powershell, &programs_.explorer,
                                &programs_.rundll32, &programs_.winget})
      standins_.install(*program);
  }

  std::filesystem::path local_app_data() const { return standins_.root() / "Local"; }

  // The probe and the runner pointer both refer to this fixture, so a host must not outlive it.
  // Since the probe reads service_running_ at the time of the call, a test may set it before or
  // after making the host.
  std::unique_ptr<HostSoftware> host(WindowsTimeLimits limits = {}) {
    return make_windows_host_software({.programs = programs_,
                                       .local_app_data = local_app_data(),
                                       .service_answers =
                                           [this](std::chrono::milliseconds limit) {
                                             // Checks on every probe that the host passes on its
                                             // half-second limit, which keeps a silent service
                                             // from holding up the page.
                                             EXPECT_EQ(limit, 500ms);
                                             ++probes_;
                                             return service_running_
                                                        ? device::UsbmuxAnswer::kAnswers
                                                        : device::UsbmuxAnswer::kUnreachable;
                                           },
                                       .limits = limits,
                                       .runner = &runner_});
  }

  void act(const std::filesystem::path& program, const StandinAct& what) {
    standins_.set_act(program, what);
  }

  // The package check looks at folder names, so an empty folder is enough to stand for an
  // installed app.
  void add_package(const std::string& name) {
    std::filesystem::create_directories(local_app_data() / "Packages" / name);
  }

  testing::Standins standins_;
  testing::StandinRunner runner_;
  WindowsPrograms programs_;
  bool service_running_ = false;
  int probes_ = 0;
};

// A command that succeeds gives an empty AppError, which equals no expected failure; the exit code
// table also uses it as the expected value for success.
base::AppError error_of(const base::Status& status) {
  return status ? base::AppError{} : status.error();
}

TEST_F(WindowsHost, ProgramsLiveAtTheirSystemPaths) {
  const auto p = windows_programs("C:/Windows", "C:/Users/u/AppData/Local");
  EXPECT_EQ(p.sc, "C:/Windows/System32/sc.exe");
  EXPECT_EQ(p.powershell, "C:/Windows/System32/WindowsPowerShell/v1.0/powershell.exe");
  EXPECT_EQ(p.explorer, "C:/Windows/explorer.exe");
  EXPECT_EQ(p.rundll32, "C:/Windows/System32/rundll32.exe");
  EXPECT_EQ(p.winget, "C:/Users/u/AppData/Local/Microsoft/WindowsApps/winget.exe");
}

// One probe and an empty call log together show that the answer was taken at once, with no process
// started.
TEST_F(WindowsHost, ARunningServiceNeedsNoServiceQuery) {
  service_running_ = true;
  EXPECT_EQ(host()->software_status(), SoftwareStatus::Running);
  EXPECT_EQ(probes_, 1);
  EXPECT_TRUE(standins_.calls().empty());
}

TEST_F(WindowsHost, StatusFollowsTheServiceQueryAndThePackages) {
  struct Case {
    std::string output;
    std::uint32_t exit_code;
    std::string package;
    base::Result<SoftwareStatus> expected;
  };
  const auto check_failed =
      base::fail(base::ErrorCode::Host, "Could not check for Apple's iPhone software");
  // The rows with code 0 test the search for the upper-case word, and those with 1060 test the
  // package prefixes, where lower case does not match. In the last two rows another code fails the
  // check, even when the output says RUNNING.
  const std::vector<Case> cases = {
      {"        STATE              : 4  RUNNING\r\n", 0, "", SoftwareStatus::Running},
      {"        STATE              : 1  STOPPED\r\n", 0, "", SoftwareStatus::Stopped},
      {"state: running\r\n", 0, "", SoftwareStatus::Stopped},  // the word is upper case
      {"\xff\xfe RUNNING", 0, "", SoftwareStatus::Running},    // not valid UTF-8 around it
      {"[SC] OpenService FAILED 1060", 1060, "AppleInc.AppleDevices_8wekyb3d8bbwe",
       SoftwareStatus::NotStarted},
      {"", 1060, "AppleInc.iTunes_nzyj5cx40ttqa", SoftwareStatus::NotStarted},
      {"", 1060, "appleinc.appledevices_8wekyb3d8bbwe", SoftwareStatus::Missing},
      {"", 1060, "Microsoft.WindowsStore_8wekyb3d8bbwe", SoftwareStatus::Missing},
      {"", 5, "", check_failed},
      {"RUNNING", 1, "", check_failed},
  };
  for (const Case& c : cases) {
    // Clears the package of the row before. Otherwise the Microsoft.WindowsStore row could find an
    // app left by an earlier one and give NotStarted.
    std::filesystem::remove_all(local_app_data() / "Packages");
    if (!c.package.empty()) add_package(c.package);
    act(programs_.sc, {.pieces = {c.output}, .exit_code = c.exit_code});
    EXPECT_EQ(host()->software_status(), c.expected) << c.output << " / " << c.exit_code;
  }
  const auto calls = standins_.calls();
  // The service flag stays false, so each row must have led to exactly one sc.exe call.
  ASSERT_EQ(calls.size(), cases.size());
  EXPECT_EQ(calls[0],
            json({{"program", "sc.exe"}, {"args", {"query", "Apple Mobile Device Service"}}}));
  // The query spec names no flags, so this checks the default, which keeps a console window from
  // flashing up.
  EXPECT_EQ(runner_.specs()[0].windows_creation_flags, platform::kCreateNoWindow);
}

TEST_F(WindowsHost, AServiceQueryThatCannotRunOrHangsFailsTheCheck) {
  const auto check_failed =
      base::fail(base::ErrorCode::Host, "Could not check for Apple's iPhone software");
  act(programs_.sc, {.hang = true});
  EXPECT_EQ(host({.service_query = 200ms})->software_status(), check_failed);
  // With its file gone, sc.exe fails to start at all. That has to give the same error as the
  // timeout, and not a status of Missing.
  std::filesystem::remove(programs_.sc);
  EXPECT_EQ(host()->software_status(), check_failed);
}

TEST_F(WindowsHost, OpensTheAppByItsStartMenuIdentifier) {
  // Exit code 1 is deliberate: a usable identifier opens the app even if PowerShell reports a
  // failure.
  act(programs_.powershell,
      {.pieces = {"Microsoft.AppleDevices_8wekyb3d8bbwe!App\r\n"}, .exit_code = 1});
  EXPECT_TRUE(host()->open_apple_devices());
  // PowerShell has finished by now, but explorer.exe was started detached, so its log entry may
  // still be on its way.
  const auto calls = standins_.await_calls(2);
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0], json({{"program", "powershell.exe"},
                            {"args", {"-NoProfile", "-NonInteractive", "-Command", kScript}}}));
  // The length is pinned as well, so an edit that changes the size of both copies of the script
  // still fails here.
  EXPECT_EQ(kScript.size(), 151u);
  EXPECT_EQ(calls[1],
            json({{"program", "explorer.exe"},
                  {"args", {"shell:AppsFolder\\Microsoft.AppleDevices_8wekyb3d8bbwe!App"}}}));
  const auto specs = runner_.specs();
  EXPECT_EQ(specs[0].windows_creation_flags, platform::kCreateNoWindow);
  EXPECT_EQ(specs[1].windows_creation_flags, 0u);  // explorer is an ordinary windowed start
}

TEST_F(WindowsHost, RefusesAnythingButAPlainIdentifier) {
  const auto not_found =
      base::AppError{base::ErrorCode::AppleDevicesNotFound, "Apple Devices isn't installed yet."};
  // The first two outputs are empty after trimming. The others each hold a character outside the
  // allowed set: a space, a slash, a backslash or a quote.
  for (const std::string output : {"", "  \r\n", "Apple Devices", "a/b!App", "a\\b!App", "x\"y"}) {
    act(programs_.powershell, {.pieces = {output}});
    EXPECT_EQ(error_of(host()->open_apple_devices()), not_found) << output;
  }
  // A PowerShell that hangs and one that cannot start are reported like an app that is not found,
  // so the page can offer to install it in each case.
  act(programs_.powershell, {.hang = true});
  EXPECT_EQ(error_of(host({.start_apps_query = 200ms})->open_apple_devices()), not_found);
  std::filesystem::remove(programs_.powershell);
  EXPECT_EQ(error_of(host()->open_apple_devices()), not_found);
  // The order matters as much as the error: the identifier must be refused before explorer.exe is
  // started, not after.
  for (const auto& call : standins_.calls()) EXPECT_NE(call["program"], "explorer.exe");
}

// The identifier is valid here, so the failure belongs to the second step and has its own HOST
// error instead of the one for an app that is not installed.
TEST_F(WindowsHost, AMissingExplorerCannotOpenTheApp) {
  act(programs_.powershell, {.pieces = {"Apple.Devices!App"}});
  std::filesystem::remove(programs_.explorer);
  EXPECT_EQ(error_of(host()->open_apple_devices()),
            (base::AppError{base::ErrorCode::Host, "Could not open Apple Devices"}));
}

TEST_F(WindowsHost, InstallRunsWingetAndReportsEachNewPercentage) {
  // The pause between pieces makes it likely that they arrive one by one, so that the repeated 45%
  // reaches the check for duplicates.
  act(programs_.winget, {.pieces = {"  45%", "  45%", "  100%"}, .pause_seconds = 0.05});
  std::vector<int> sent;
  EXPECT_TRUE(host()->install_apple_devices([&](int p) { sent.push_back(p); }));
  // Pieces may merge in the pipe, which can hide a percentage but never repeats one.
  ASSERT_FALSE(sent.empty());
  // The last percentage is certain even if pieces merge, because the right-most number in a piece
  // wins: "  45%  100%" gives 100.
  EXPECT_EQ(sent.back(), 100);
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_NE(sent[i], sent[i - 1]);
  EXPECT_EQ(standins_.calls().at(0),
            json({{"program", "winget.exe"},
                  {"args",
                   {"install", "--id", "9NP83LWLPZ9K", "--source", "msstore", "--exact",
                    "--accept-package-agreements", "--accept-source-agreements",
                    "--disable-interactivity", "--silent"}}}));
  EXPECT_EQ(runner_.specs()[0].windows_creation_flags, platform::kCreateNoWindow);
}

TEST_F(WindowsHost, InstallOutcomeFollowsWingetsExitCode) {
  const base::AppError failed{base::ErrorCode::InstallFailed,
                              "Apple Devices couldn't be installed automatically."};
  struct Case {
    std::uint32_t exit_code;
    base::AppError expected;  // empty when the install succeeds
  };
  // Zero and 0x8A15002B, the code for an app already there, both count as success. The last row
  // has the same upper half as that code but still fails, so the whole number must be compared.
  for (const Case& c :
       std::vector<Case>{{0, {}}, {0x8A15002B, {}}, {1, failed}, {0x8A150011, failed}}) {
    act(programs_.winget, {.exit_code = c.exit_code});
    EXPECT_EQ(error_of(host()->install_apple_devices([](int) {})), c.expected) << c.exit_code;
  }
}

TEST_F(WindowsHost, InstallThatHangsIsStoppedAndOneThatCannotStartIsReported) {
  // Printing before hanging shows that percentages are passed on while winget runs, and not
  // collected until it ends.
  act(programs_.winget, {.pieces = {"12%"}, .hang = true});  // prints, then never ends
  std::vector<int> sent;
  EXPECT_EQ(
      error_of(host({.install = 2s})->install_apple_devices([&](int p) { sent.push_back(p); })),
      (base::AppError{base::ErrorCode::InstallFailed, "Installing Apple Devices took too long."}));
  EXPECT_EQ(sent, std::vector<int>{12});
  // A winget that cannot start gives WINGET_MISSING and not INSTALL_FAILED, so the page can tell a
  // PC without winget from an install that went wrong.
  std::filesystem::remove(programs_.winget);
  EXPECT_EQ(error_of(host()->install_apple_devices([](int) {})),
            (base::AppError{base::ErrorCode::WingetMissing,
                            "This PC can't install apps automatically."}));
}

TEST_F(WindowsHost, SitePagesOpenThroughRundll32WithFixedLinksOnly) {
  auto h = host();
  EXPECT_TRUE(open_site_page_by_key(*h, "home"));
  EXPECT_TRUE(open_site_page_by_key(*h, "refunds"));
  // Keys must match exactly, so a capital letter, a trailing space or a path added to a known key
  // is refused. None of these may start a program, which the count of three calls below confirms.
  for (const std::string_view key : {"Home", "home ", "", "https://evil.example/", "support/../"})
    EXPECT_EQ(error_of(open_site_page_by_key(*h, key)),
              (base::AppError{base::ErrorCode::Host, "Unknown page"}))
        << key;
  EXPECT_TRUE(h->open_store_page());

  // Two site pages and the Store page make three calls. All are detached, so they are awaited
  // together.
  const auto calls = standins_.await_calls(3);
  ASSERT_EQ(calls.size(), 3u);
  std::vector<std::string> links;
  for (const auto& call : calls) {
    EXPECT_EQ(call["program"], "rundll32.exe");
    EXPECT_EQ(call["args"][0], "url.dll,FileProtocolHandler");
    links.push_back(call["args"][1]);
  }
  // Detached programs may log in any order.
  std::sort(links.begin(), links.end());
  EXPECT_EQ(links,
            (std::vector<std::string>{"https://vellumtide.app/", "https://vellumtide.app/refunds/",
                                      "ms-windows-store://pdp/?ProductId=9NP83LWLPZ9K"}));
  // Unlike explorer.exe, rundll32.exe is started with the default flag for no console window, for
  // web links and the Store link alike.
  for (const auto& spec : runner_.specs())
    EXPECT_EQ(spec.windows_creation_flags, platform::kCreateNoWindow);
}

// Both commands fail at the same start of rundll32.exe, yet the Store page must give its own
// message and not pass on the one about the link.
TEST_F(WindowsHost, AMissingRundll32FailsLinksAndTheStorePage) {
  std::filesystem::remove(programs_.rundll32);
  auto h = host();
  EXPECT_EQ(error_of(open_site_page_by_key(*h, "terms")),
            (base::AppError{base::ErrorCode::Host, "Could not open the link"}));
  EXPECT_EQ(error_of(h->open_store_page()),
            (base::AppError{base::ErrorCode::Host, "Could not open the Microsoft Store"}));
}

}  // namespace
}  // namespace vt::app
