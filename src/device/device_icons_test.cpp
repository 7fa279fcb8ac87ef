// The icon fetch against the simulated phone: what is cached is served without it,
// what is missing is asked of it one id at a time.
#include "device/device_icons.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/temp_dir.hpp"
#include "base/base64.hpp"
#include "device/busy_lock.hpp"
#include "device/icon_cache.hpp"
#include "device/time_limits.hpp"
#include "layout/testing/layout_builder.hpp"
#include "plist/read.hpp"
#include "store/device_ref.hpp"

namespace vt::device {
namespace {

namespace fs = std::filesystem;
using layout::testing::app;
using layout::testing::folder;
using layout::testing::layout;
using layout::testing::web_clip;
using layout::testing::widget;
using nlohmann::json;

// Both the simulated phone and the cache folder's name come from this id, so they belong together.
constexpr std::string_view kUdid = "00008110-000A1B2C3D4E5F60";

std::string device_ref() {
  return store::make_device_ref(kUdid);
}

// The eight signature bytes, the tag, then 'x' up to the size: png("a") is 9 bytes padded to 64.
// Taking the larger size keeps a long tag from being cut. The tag makes pictures tell apart.
std::string png(std::string_view tag, std::size_t size = 64) {
  std::string bytes = "\x89PNG\r\n\x1a\n" + std::string(tag);
  bytes.resize(std::max(size, bytes.size()), 'x');
  return bytes;
}

std::string base64(std::string_view bytes) {
  return base::base64_encode(
      std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

// A phone whose SpringBoard answers getIconPNGData from `icons`.
json scenario(const std::map<std::string, std::string>& icons, json faults = json::array()) {
  // The pictures are binary, which JSON strings cannot carry as they are, so they go in as Base64.
  json encoded = json::object();
  for (const auto& [id, bytes] : icons) encoded[id] = base64(bytes);
  return {{"devices", {{{"udid", kUdid}, {"device_id", 7}, {"connection", "USB"}}}},
          {"icons", encoded},
          {"faults", std::move(faults)}};
}

// The bundle ids of the getIconPNGData requests the phone received, in order.
std::vector<std::string> icons_asked(const testing::PhoneSim& phone) {
  // Undoes the phone log's hex form: two digits make one byte, and the plist begins after the
  // first four bytes of the message.
  std::vector<std::string> ids;
  for (const json& request : phone.requests()) {
    if (request["channel"] != "springboard" || request["request"] != "getIconPNGData") continue;
    const std::string hex = request["bytes"];
    std::string message;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
      message.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    const auto body = plist::read_plist(std::string_view(message).substr(4));
    const auto* id = body ? body->find("bundleId") : nullptr;
    // A request that cannot be read still adds an entry, so the number of requests stays right and
    // the comparison shows the odd one.
    ids.push_back(id != nullptr && id->is_string() ? id->as_string()->str() : "?");
  }
  return ids;
}

// Uses the same path functions as the code under test, so the file lies where the lookup expects
// it, whatever the id's file name becomes.
void put_cached(std::string_view id, std::string_view bytes) {
  const fs::path path = icon_file_path(icons_folder(device_ref()), id);
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

std::vector<std::string> cached_files() {
  std::vector<std::string> names;
  std::error_code ignored;
  // With an error code a missing folder gives an empty listing instead of an exception. The names
  // are sorted below because directory order is unspecified.
  for (const auto& entry : fs::directory_iterator(icons_folder(device_ref()), ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// "com.b.dock" stands in the dock and in the folder but comes out once, the folder itself adds
// nothing, and neither does the empty item. The web clip with an empty id does count, and sorts
// first.
TEST(LayoutIconIds, OneSortedIdPerAppWebClipAndWidgetApp) {
  const auto lists = layout({app("com.b.dock"), web_clip("com.apple.webapp.1")},
                            {{folder("Tools", {{app("com.z"), app("com.b.dock")}}),
                              widget("small", "com.a.weather"), layout::testing::dict({})},
                             {web_clip("")}});
  EXPECT_EQ(
      layout_icon_ids(lists),
      (std::vector<std::string>{"", "com.a.weather", "com.apple.webapp.1", "com.b.dock", "com.z"}));
  EXPECT_TRUE(layout_icon_ids(layout({}, {{folder("Empty", {{}})}})).empty());
}

TEST(DeviceIcons, AllCachedNeedsNoPhoneAndNoLock) {
  testing::ScopedDataDir data;
  ::setenv("USBMUXD_SOCKET_ADDRESS", "UNIX:/nonexistent/usbmuxd", 1);
  put_cached("com.a", png("a"));
  // Cached files are not checked for being a PNG; that happens to the phone's answers alone.
  put_cached("com.b", "not even a png: served as cached");
  // Held during the call: if the code asked for the lock, it would wait out its limit and fail
  // instead of answering.
  const auto held = try_acquire_device_lock();
  ASSERT_TRUE(held);

  const auto icons =
      icon_map_for_layout(kUdid, device_ref(), layout({app("com.a")}, {{app("com.b")}}));
  ::unsetenv("USBMUXD_SOCKET_ADDRESS");
  ASSERT_TRUE(icons) << icons.error().message;
  EXPECT_EQ(*icons, (json{{"com.a", base64(png("a"))},
                          {"com.b", base64("not even a png: served as cached")}}));
}

// With no ids nothing is missing, so neither the phone nor the cache folder is needed.
TEST(DeviceIcons, EmptyLayoutAnswersEmptyWithoutMakingTheFolder) {
  testing::ScopedDataDir data;
  const auto icons = icon_map_for_layout(kUdid, device_ref(), layout({}, {{}}));
  ASSERT_TRUE(icons);
  EXPECT_EQ(*icons, json::object());
  EXPECT_FALSE(fs::exists(icons_folder(device_ref())));
}

TEST(DeviceIcons, RefusesAnInvalidDeviceRefBeforeAnythingElse) {
  testing::ScopedDataDir data;
  // The layout has an icon that is not cached, so a check made too late would give a phone error
  // instead of this one.
  for (const std::string ref : {"", "dev-0123456789AB", "../../x"}) {
    const auto icons = icon_map_for_layout(kUdid, ref, layout({app("com.a")}, {{}}));
    ASSERT_FALSE(icons) << ref;
    EXPECT_EQ(icons.error(),
              base::make_error(base::ErrorCode::Conflict, "Invalid device reference"));
  }
}

TEST(DeviceIcons, FetchesOnlyMissingIdsAndRefusesWhatIsNoIcon) {
  testing::ScopedDataDir data;
  put_cached("com.cached", png("cached"));
  // The phone's "stale" bytes differ from the cached ones, so using them would show in the result.
  // "com.short" is a mere beginning of the signature. The two large pictures mark the size limit:
  // 1,999,999 bytes are kept and 2,000,000 are refused.
  testing::PhoneSim phone(scenario({
      {"com.cached", png("stale")},
      {"com.good", png("good")},
      {"com.jpeg", "\xff\xd8\xff\xe0 not a png"},
      {"com.short", "\x89PN"},
      {"com.huge", png("huge", 2'000'000)},
      {"com.limit", png("limit", 1'999'999)},
  }));
  // com.unknown is not on the phone: its answer has no pngData.
  const auto lists = layout(
      {app("com.cached"), app("com.good")},
      {{app("com.jpeg"), app("com.short"), app("com.huge"), app("com.unknown"), app("com.limit")}});

  const auto icons = icon_map_for_layout(kUdid, device_ref(), lists);
  ASSERT_TRUE(icons) << icons.error().message;
  EXPECT_EQ(*icons, (json{{"com.cached", base64(png("cached"))},
                          {"com.good", base64(png("good"))},
                          {"com.limit", base64(png("limit", 1'999'999))}}));
  // Asked in ascending id order, not in the order of the layout, and without "com.cached".
  EXPECT_EQ(icons_asked(phone),
            (std::vector<std::string>{"com.good", "com.huge", "com.jpeg", "com.limit", "com.short",
                                      "com.unknown"}));
  EXPECT_EQ(cached_files(),
            (std::vector<std::string>{"com.cached.png", "com.good.png", "com.limit.png"}));

  // The refused ones are asked for again; the stored ones never are.
  ASSERT_TRUE(icon_map_for_layout(kUdid, device_ref(), lists));
  // Six requests in the first call, then four more for com.huge, com.jpeg, com.short and
  // com.unknown, which left no file behind.
  EXPECT_EQ(icons_asked(phone).size(), 6u + 4u);
}

TEST(DeviceIcons, StopsAskingAtATimeOutAndKeepsWhatCameBefore) {
  testing::ScopedDataDir data;
  TimeLimits limits;
  // The silent answer costs this long, so the test would otherwise wait for the full default
  // limit.
  limits.icon_png = std::chrono::seconds(1);
  ScopedTimeLimits short_limits(limits);
  testing::PhoneSim phone(scenario(
      {{"id1", png("1")},
       {"id2", png("2")},
       {"id3", png("3")},
       {"id4", png("4")},
       {"id5", png("5")}},
      {{{"match", "springboard:getIconPNGData"}, {"bundleId", "id3"}, {"action", "silent"}}}));
  // Listed backwards, so the result also shows that asking follows the sorted ids.
  const auto lists = layout({}, {{app("id5"), app("id4"), app("id3"), app("id2"), app("id1")}});

  const auto icons = icon_map_for_layout(kUdid, device_ref(), lists);
  ASSERT_TRUE(icons) << icons.error().message;
  EXPECT_EQ(*icons, (json{{"id1", base64(png("1"))}, {"id2", base64(png("2"))}}));
  // id3 was asked and timed out, which ended the loop before id4 and id5. The call still succeeds
  // with the two icons that came first.
  EXPECT_EQ(icons_asked(phone), (std::vector<std::string>{"id1", "id2", "id3"}));
}

TEST(DeviceIcons, ReleasesTheBusyLockBeforeWritingAnyFile) {
  testing::ScopedDataDir data;
  testing::PhoneSim phone(scenario({{"com.a", png("a")}, {"com.b", png("b")}}));
  std::vector<bool> lock_free_at_write;
  store::AtomicWriteOps ops = store::AtomicWriteOps::real();
  const auto real_rename = ops.rename;
  // The rename puts a finished file in place, so probing here looks at the lock in the middle of a
  // write. The real rename still runs, or the read-back would find no files.
  ops.rename = [&](const fs::path& from, const fs::path& to) {
    // The guard is a temporary, dropped at the end of this line, so the probe does not get in the
    // way of the next one.
    lock_free_at_write.push_back(try_acquire_device_lock().has_value());
    return real_rename(from, to);
  };

  const auto icons =
      icon_map_for_layout(kUdid, device_ref(), layout({app("com.a")}, {{app("com.b")}}), ops);
  ASSERT_TRUE(icons) << icons.error().message;
  EXPECT_EQ(icons->size(), 2u);
  EXPECT_EQ(lock_free_at_write, (std::vector<bool>{true, true}));
}

// Both ids map to "a_b.png" and both are missing when checked, so both are fetched. The space
// sorts before the underscore, so "a b" is written first and "a_b" replaces it; reading back gives
// the underscore picture for both.
TEST(DeviceIcons, IdsSharingAStemShareTheFileWrittenLast) {
  testing::ScopedDataDir data;
  testing::PhoneSim phone(scenario({{"a b", png("space")}, {"a_b", png("underscore")}}));
  const auto icons =
      icon_map_for_layout(kUdid, device_ref(), layout({app("a_b"), app("a b")}, {{}}));
  ASSERT_TRUE(icons) << icons.error().message;
  EXPECT_EQ(*icons, (json{{"a b", base64(png("underscore"))}, {"a_b", base64(png("underscore"))}}));
  EXPECT_EQ(cached_files(), std::vector<std::string>{"a_b.png"});
}

TEST(DeviceIcons, MissingIconAndNoPhoneFailsAndWritesNothing) {
  testing::ScopedDataDir data;
  put_cached("com.cached", png("cached"));
  // A phone is connected, but with another id, so the lookup by id fails before any icon is asked
  // for.
  const json other_phone = {
      {"devices",
       {{{"udid", "00008110-0000000000000001"}, {"device_id", 1}, {"connection", "USB"}}}}};
  testing::PhoneSim phone(other_phone);
  const auto icons =
      icon_map_for_layout(kUdid, device_ref(), layout({app("com.cached")}, {{app("com.new")}}));
  // The cached icon does not rescue the call: a phone that cannot be found gives an error, not a
  // partial map.
  ASSERT_FALSE(icons);
  EXPECT_EQ(icons.error(), base::make_error(base::ErrorCode::Disconnected,
                                            "No matching iPhone is connected by USB"));
  EXPECT_EQ(cached_files(), std::vector<std::string>{"com.cached.png"});
}

}  // namespace
}  // namespace vt::device
