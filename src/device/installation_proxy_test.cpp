// The installation proxy: how Browse and Uninstall replies are read, and each way the
// phone can end an Uninstall, over real sockets and TLS against the simulated phone.
#include "device/installation_proxy.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../tests/support/phone_sim.hpp"
#include "base/utf8.hpp"
#include "device/discovery.hpp"
#include "device/time_limits.hpp"
#include "plist/to_json.hpp"

namespace vt::device {

// GoogleTest finds this printer by argument-dependent lookup through the variant's own
// alternatives, so it has to stand in vt::device itself. Inside the unnamed namespace below, the
// lookup would pass it by and a failed comparison would print the variant in a generic form.
void PrintTo(const UninstallAttempt& attempt, std::ostream* out) {
  if (std::holds_alternative<UninstallRequested>(attempt)) *out << "requested";
  if (auto* refused = std::get_if<UninstallRefused>(&attempt))
    *out << "refused \"" << refused->message << "\"";
  if (auto* error = std::get_if<base::AppError>(&attempt)) base::PrintTo(*error, out);
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";

// Sets the entries in the order given. The values are copied out, since the elements of an
// initializer list are const.
plist::Dict reply_of(std::initializer_list<std::pair<const char*, plist::Value>> entries) {
  plist::Dict reply;
  for (const auto& [key, value] : entries) reply.set(key, value);
  return reply;
}

// Each row feeds one reply to an empty listing. The three outcomes are true (the listing ended),
// false (more replies are to come) and an unexpected response. A list that is missing or is not an
// array passes only beside the exact text "Complete".
TEST(TakeBrowseReply, OnlyACompleteReplyMayEndTheListing) {
  const plist::Array two{plist::Value("a"), plist::Value("b")};
  const struct {
    const char* name;
    plist::Dict reply;
    std::optional<bool> complete;  // none: an unexpected response
    // Rows that expect a failure have 0 here, so a rejected reply must leave the listing without
    // new records.
    std::size_t records;
    // Rows that leave this out expect no total. That includes the totals of -1 and "5": they are
    // ignored, and the reply's two records still count.
    std::optional<std::uint64_t> total = std::nullopt;
  } cases[] = {
      {"list and progress", reply_of({{"CurrentList", two}, {"Status", "BrowsingApplications"}}),
       false, 2},
      {"list without status", reply_of({{"CurrentList", two}}), false, 2},
      {"status not a string", reply_of({{"CurrentList", two}, {"Status", 1}}), false, 2},
      {"list and complete", reply_of({{"CurrentList", two}, {"Status", "Complete"}}), true, 2},
      {"complete alone", reply_of({{"Status", "Complete"}}), true, 0},
      {"list not an array but complete", reply_of({{"CurrentList", "x"}, {"Status", "Complete"}}),
       true, 0},
      {"no list, still browsing", reply_of({{"Status", "BrowsingApplications"}}), std::nullopt, 0},
      {"no list, no status", plist::Dict(), std::nullopt, 0},
      {"complete in another case", reply_of({{"Status", "complete"}}), std::nullopt, 0},
      {"list not an array, no status", reply_of({{"CurrentList", plist::Dict{}}}), std::nullopt, 0},
      {"a total", reply_of({{"CurrentList", two}, {"Total", 5}}), false, 2, 5},
      {"a total on the last reply", reply_of({{"Status", "Complete"}, {"Total", 3}}), true, 0, 3},
      {"a negative total", reply_of({{"CurrentList", two}, {"Total", -1}}), false, 2},
      {"a total that is text", reply_of({{"CurrentList", two}, {"Total", "5"}}), false, 2},
  };
  for (const auto& c : cases) {
    BrowseListing listing;
    const auto taken = take_browse_reply(c.reply, listing);
    if (c.complete) {
      ASSERT_TRUE(taken) << c.name;
      EXPECT_EQ(*taken, *c.complete) << c.name;
    } else {
      ASSERT_FALSE(taken) << c.name;
      EXPECT_EQ(taken.error().kind, DeviceErrorKind::kUnexpectedResponse) << c.name;
    }
    EXPECT_EQ(listing.records.size(), c.records) << c.name;
    EXPECT_EQ(listing.total, c.total) << c.name;
  }
}

// An empty CurrentList is still a list, so both replies are accepted without "Complete". The
// totals arrive as 4 and then 2, and the later, smaller one must not replace the first.
TEST(TakeBrowseReply, TheListingKeepsTheLargestTotalItWasTold) {
  BrowseListing listing;
  ASSERT_TRUE(
      take_browse_reply(reply_of({{"CurrentList", plist::Array{}}, {"Total", 4}}), listing));
  ASSERT_TRUE(
      take_browse_reply(reply_of({{"CurrentList", plist::Array{}}, {"Total", 2}}), listing));
  EXPECT_EQ(listing.total, 4u);
}

// In byte order 'C' (0x43) comes before 'c' (0x63), so "Com.z" leads the identifiers, and "com.a"
// comes before "com.a.x" because it is its prefix. The two "com.b" records differ only in n, so 1
// before 3 shows that equal keys keep their input order. The same holds for the three records
// without a string identifier, one of which is not even a dictionary.
TEST(AppInventory, SortsByIdentifierInByteOrderWithRecordsWithoutOneFirst) {
  const std::vector<plist::Value> records = {
      reply_of({{"CFBundleIdentifier", "com.b"}, {"n", 1}}),
      reply_of({{"CFBundleIdentifier", "com.a.x"}}),
      reply_of({{"CFBundleIdentifier", "Com.z"}}),
      reply_of({{"n", 2}}),
      reply_of({{"CFBundleIdentifier", "com.a"}}),
      reply_of({{"CFBundleIdentifier", "com.b"}, {"n", 3}}),
      plist::Value("not a record"),
      reply_of({{"CFBundleIdentifier", 5}}),
  };
  EXPECT_EQ(plist::plist_to_json(app_inventory(records)),
            (json{{"apps",
                   {
                       {{"n", 2}},
                       "not a record",
                       {{"CFBundleIdentifier", 5}},
                       {{"CFBundleIdentifier", "Com.z"}},
                       {{"CFBundleIdentifier", "com.a"}},
                       {{"CFBundleIdentifier", "com.a.x"}},
                       {{"CFBundleIdentifier", "com.b"}, {"n", 1}},
                       {{"CFBundleIdentifier", "com.b"}, {"n", 3}},
                   }}}));
}

TEST(BrowseRequest, AsksForEveryAppWithTheEightAttributes) {
  // nlohmann::json keeps object keys sorted, so "ClientOptions" stands before "Command" in this
  // text whatever order the request has. The dump therefore checks names and values, while the
  // array of attributes does keep its order.
  EXPECT_EQ(
      plist::plist_to_json(plist::Value(browse_request())).dump(),
      R"({"ClientOptions":{"ApplicationType":"Any","ReturnAttributes":["CFBundleIdentifier",)"
      R"("CFBundleDisplayName","CFBundleName","ApplicationType","CFBundleShortVersionString",)"
      R"("CFBundleVersion","IsPlaceholder","IsDemotedApp"],"ShowPlaceholders":true},)"
      R"("Command":"Browse"})");
  const plist::Dict request = browse_request();
  // The order of the keys is checked on the plist itself, since the JSON text above cannot show
  // it: Command comes first, and ReturnAttributes is the third option.
  EXPECT_EQ(request.entry(0).key, "Command");
  EXPECT_EQ(request.find("ClientOptions")->as_dict()->entry(2).key, "ReturnAttributes");
}

// Both kinds of bad news are covered: a refusal comes back as a value, because the service did
// answer, while an "Error" alone comes back as a failed result. The table then holds replies that
// are neither.
TEST(UninstallReply, ADescriptionIsARefusalEvenBesideAnError) {
  const auto refused = classify_uninstall_reply(
      reply_of({{"Error", "APIInternalError"}, {"ErrorDescription", "Could not remove"}}));
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(std::get<UninstallRefused>(*refused).message,
            "installation proxy operation failed: Could not remove");

  const auto failed = classify_uninstall_reply(reply_of({{"Error", "APIInternalError"}}));
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error().kind, DeviceErrorKind::kUnknownDeviceError);

  const struct {
    const char* name;
    plist::Dict reply;
    bool complete;
  } progress[] = {
      {"complete", reply_of({{"Status", "Complete"}}), true},
      {"progress", reply_of({{"PercentComplete", 40}, {"Status", "RemovingApplication"}}), false},
      {"a description that is not text", reply_of({{"ErrorDescription", 7}}), false},
  };
  for (const auto& c : progress) {
    const auto read = classify_uninstall_reply(c.reply);
    ASSERT_TRUE(read.has_value()) << c.name;
    EXPECT_EQ(std::holds_alternative<UninstallComplete>(*read), c.complete) << c.name;
    EXPECT_FALSE(std::holds_alternative<UninstallRefused>(*read)) << c.name;
  }
}

// The limit counts characters, not bytes, and includes the fixed prefix. The prefix has 37
// characters, so 163 of the description's 200 remain: 81 pairs and one more é, or 407 bytes.
TEST(UninstallReply, ARefusalIsCutAfterItsTwoHundredthCharacter) {
  const std::string prefix = "installation proxy operation failed: ";
  EXPECT_EQ(refusal_message("short"), prefix + "short");
  std::string long_text;
  // One pair is 2 + 3 bytes, which makes 200 characters in 500 bytes. A cut at 200 bytes would
  // leave 163 bytes of this text, ending inside a €, and the UTF-8 check below would catch it.
  for (int i = 0; i < 100; ++i) long_text += "\xc3\xa9\xe2\x82\xac";  // é€
  const std::string message = refusal_message(long_text);
  EXPECT_EQ(base::count_code_points(message), kMaxRefusalChars);
  EXPECT_TRUE(base::is_valid_utf8(message));
  EXPECT_EQ(message, prefix + std::string(base::first_code_points(long_text, 200 - prefix.size())));
}

// A scenario with one USB phone and two apps. update() replaces whole top-level keys and does not
// merge them, so an extra {"devices": []} takes the phone away and leaves the apps as they are.
json phone_with(json extra) {
  json scenario = {
      {"devices", {{{"udid", kUdid}, {"device_id", 7}, {"connection", "USB"}}}},
      {"apps",
       {{{"CFBundleIdentifier", "com.example.a"}}, {{"CFBundleIdentifier", "com.example.b"}}}}};
  scenario.update(extra);
  return scenario;
}

// Looks the phone up again and reads a full listing, so the answer comes from the simulated
// phone's state after the request and not from what uninstall_app reported. A PhoneSim that offers
// kUdid must be alive.
bool still_installed(std::string_view bundle_id) {
  const auto endpoint = find_usb_device(kUdid);
  EXPECT_TRUE(endpoint.has_value());
  const auto listed = list_installed_apps(*endpoint);
  EXPECT_TRUE(listed.has_value());
  for (const plist::Value& app : *listed->find("apps")->as_array()) {
    const plist::Value* id = app.find("CFBundleIdentifier");
    if (id != nullptr && id->is_string() && *id->as_string() == bundle_id) return true;
  }
  return false;
}

// Each row gives the phone's behaviour, the result uninstall_app must report and whether the app
// is really gone. The last two are separate because they can disagree: "complete but kept" reports
// success with the app still there, and "deleting silently" times out although the app was
// removed.
TEST(UninstallApp, EachWayARequestEnds) {
  TimeLimits limits;
  // Kept short because the silent rows end only when this limit runs out.
  limits.uninstall_request = 400ms;
  limits.list_devices = 2s;
  const ScopedTimeLimits scoped(limits);
  const base::AppError dropped =
      base::make_error(base::ErrorCode::Disconnected, "The connection to the iPhone dropped");
  // Builds a fault tied to Uninstall requests for com.example.a. The Browse that still_installed
  // sends afterwards does not match it, so the check of the outcome can still get its answer.
  const auto on_a = [](json fields) {
    fields["match"] = "installation_proxy:Uninstall";
    fields["app"] = "com.example.a";
    return json{{"faults", {fields}}};
  };
  const struct {
    const char* name;
    json scenario;
    UninstallAttempt attempt;
    bool gone;
  } cases[] = {
      {"complete", json::object(), UninstallRequested{}, true},
      {"complete but kept",
       {{"uninstall", {{"com.example.a", "complete_kept"}}}},
       UninstallRequested{},
       false},
      {"a fault on another app", on_a({{"action", "close"}}), UninstallRequested{}, true},
      {"refused", on_a({{"action", "error"}, {"error", "APIInternalError"}, {"description", "No"}}),
       UninstallRefused{"installation proxy operation failed: No"}, false},
      {"an error alone", on_a({{"action", "error"}, {"error", "APIInternalError"}}),
       base::make_error(base::ErrorCode::Unsupported,
                        "iPhone communication failed: unknown error `APIInternalError` returned "
                        "from device"),
       false},
      {"closed", on_a({{"action", "close"}}), dropped, false},
      {"dropped mid frame", on_a({{"action", "drop_mid_frame"}}), dropped, false},
      {"silent", on_a({{"action", "silent"}}),
       base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone"), false},
      {"deleting silently",
       {{"uninstall", {{"com.example.a", "silent_deleting"}}}},
       base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone"),
       true},
      {"unplugged",
       {{"devices", json::array()}},
       base::make_error(base::ErrorCode::Disconnected, "No matching iPhone is connected by USB"),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This row puts the fault on com.example.a but removes com.example.b, so the fault must not
    // fire and the request completes.
    const bool other_app = std::string_view(c.name) == "a fault on another app";
    const std::string_view target = other_app ? "com.example.b" : "com.example.a";
    // The simulated phone is made anew for each row, so an app removed in one row is back in the
    // next. It must exist before uninstall_app looks for the device and must outlast the checks
    // below.
    const testing::PhoneSim sim(phone_with(c.scenario));
    EXPECT_EQ(uninstall_app(kUdid, target), c.attempt);
    // Only the unplugged row sets "devices". With no phone to find there is nothing to list and no
    // request to count, so its `gone` value is not checked.
    if (c.scenario.contains("devices")) continue;
    EXPECT_EQ(!still_installed(target), c.gone);
    std::size_t sent = 0;
    for (const json& request : sim.requests()) sent += request["request"] == "Uninstall";
    // Exactly one Uninstall may reach the phone, also in the rows where the connection dropped or
    // timed out. A retry would show up here as 2.
    EXPECT_EQ(sent, 1u);
  }
}

// The total is compared once the phone says "Complete". One record against a Total of 2 is an
// incomplete read, one against 1 is a full listing, and without a Total there is nothing to
// compare, so the listing stands.
TEST(ListInstalledApps, AListingShorterThanItsTotalIsAReadThatBrokeOff) {
  const json one = {{"CFBundleIdentifier", "com.example.a"}};
  // Makes the simulated phone answer Browse with the given reply in place of its own listing, so
  // the phone's two apps do not matter in these rows.
  const auto browse_answers = [](json reply) {
    return json{{"faults",
                 {{{"match", "installation_proxy:Browse"},
                   {"action", "reply"},
                   {"reply", std::move(reply)}}}}};
  };
  const base::AppError broke_off = base::make_error(
      base::ErrorCode::IncompleteRead, "The iPhone's app list ended before every app was read");
  const struct {
    const char* name;
    json scenario;
    std::optional<base::AppError> error;
  } cases[] = {
      {"every chunk, as the phone sends them", json::object(), std::nullopt},
      {"one of two", browse_answers({{"CurrentList", {one}}, {"Status", "Complete"}, {"Total", 2}}),
       broke_off},
      {"all it said",
       browse_answers({{"CurrentList", {one}}, {"Status", "Complete"}, {"Total", 1}}),
       std::nullopt},
      {"no total", browse_answers({{"CurrentList", {one}}, {"Status", "Complete"}}), std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::PhoneSim sim(phone_with(c.scenario));
    const auto endpoint = find_usb_device(kUdid);
    ASSERT_TRUE(endpoint.has_value());
    const auto listed = list_installed_apps(*endpoint);
    if (c.error) {
      ASSERT_FALSE(listed.has_value());
      EXPECT_EQ(listed.error(), *c.error);
    } else {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a successful result.
      EXPECT_TRUE(listed.has_value()) << listed.error().message;
    }
  }
}

}  // namespace
}  // namespace vt::device
