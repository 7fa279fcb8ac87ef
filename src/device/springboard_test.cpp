// SpringBoard's requests, the building of a setIconState message, and each way a send
// of one ends, over real sockets and TLS against the simulated phone.
#include "device/springboard.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "../../tests/support/phone_sim.hpp"
#include "../../tests/support/xml_plist.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::device {

// GoogleTest finds this through argument-dependent lookup. IconStateSend is a std::variant, and
// its alternatives bring in vt::device, so the function must stand in that namespace; inside the
// unnamed one below it would not be found and failures would lose this readable form.
void PrintTo(const IconStateSend& send, std::ostream* out) {
  if (const auto* not_sent = std::get_if<IconStateNotSent>(&send)) {
    *out << "not sent: ";
    base::PrintTo(not_sent->error, out);
  } else if (const auto* interrupted = std::get_if<IconStateInterrupted>(&send)) {
    *out << "interrupted: ";
    base::PrintTo(interrupted->error, out);
  } else {
    // Only IconStateSent is left here. The reply prints as its number: 0 Received, 1 NoneInTime, 2
    // Failed.
    const auto& sent = std::get<IconStateSent>(send);
    *out << "sent " << sent.sent_bytes << " bytes, reply " << static_cast<int>(sent.reply) << " of "
         << sent.reply_bytes << " bytes";
  }
}

namespace {

using namespace std::chrono_literals;
using nlohmann::json;

// Highest byte first: 258 becomes 00 00 01 02. It gives the expected length prefix when a built
// message is decoded.
std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// Compares the whole XML text, so the order of the keys is checked along with their names and
// values, and formatVersion must be a string and not an integer.
TEST(SpringBoardRequests, GoldenBytes) {
  const std::pair<plist::Dict, std::string> cases[] = {
      {get_icon_state_request(),
       "\t<key>command</key>\n\t<string>getIconState</string>\n"
       "\t<key>formatVersion</key>\n\t<string>2</string>\n"},
      {get_icon_metrics_request(),
       "\t<key>command</key>\n\t<string>getHomeScreenIconMetrics</string>\n"},
      {get_icon_png_request("com.apple.Maps"),
       "\t<key>command</key>\n\t<string>getIconPNGData</string>\n"
       "\t<key>bundleId</key>\n\t<string>com.apple.Maps</string>\n"},
  };
  for (const auto& [request, entries] : cases) {
    EXPECT_EQ(plist::write_xml(plist::Value(request)),
              testing::xml_plist_document("<dict>\n" + entries + "</dict>\n"));
  }
}

// Makes one container as the builder expects it: an array with one dictionary per id. The same
// shape serves for the Dock and for pages.
plist::Value page(std::initializer_list<const char*> ids) {
  plist::Array icons;
  for (const char* id : ids) {
    plist::Dict icon;
    icon.set("bundleIdentifier", id);
    icons.emplace_back(std::move(icon));
  }
  return icons;
}

TEST(BuildSetIconStateRequest, RefusesLayoutsThatWouldDamageTheHomeScreen) {
  const std::vector<plist::Value> one = {page({"a"})};
  // The second container is a dictionary, so the count is right but the type is not.
  const std::vector<plist::Value> dict_page = {page({"a"}), plist::Dict()};
  const std::vector<plist::Value> good = {page({"a"}), page({"b"})};
  const std::vector<std::string> empty_list;
  const std::vector<std::string> empty_text = {"com.x", ""};
  struct Case {
    const std::vector<plist::Value>* containers;
    // Null means that no App Library is passed, which differs from passing an empty one.
    const std::vector<std::string>* library;
    const char* refusal;
  };
  // The third case is wrong in both the layout and the library and expects the layout's message,
  // which pins the order of the checks. An empty library is refused, and so is one with a single
  // empty text among good ones.
  const Case cases[] = {
      {&one, nullptr, "Refusing to send an incomplete layout"},
      {&dict_page, nullptr, "Refusing to send an incomplete layout"},
      {&dict_page, &empty_list, "Refusing to send an incomplete layout"},
      {&good, &empty_list, "Refusing to send an empty or malformed App Library list"},
      {&good, &empty_text, "Refusing to send an empty or malformed App Library list"},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const std::string>> library;
    // The span only refers to the vector, which outlives the call.
    if (c.library) library = *c.library;
    const auto built = build_set_icon_state_request(*c.containers, library);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), base::make_error(base::ErrorCode::Conflict, c.refusal));
  }
}

// Checks the frame and parses its body. The length must leave out its own four bytes: a framed
// message of 104 bytes announces 100. EXPECT is used because ASSERT cannot return from a function
// that yields a value; after a failed parse the test is already marked failed and a plain false is
// returned.
plist::Value decode_message(const std::string& framed) {
  EXPECT_EQ(framed.substr(0, 4), be32(static_cast<std::uint32_t>(framed.size() - 4)));
  EXPECT_TRUE(framed.substr(4).starts_with("bplist00"));
  auto value = plist::read_binary(framed.substr(4));
  EXPECT_TRUE(value.has_value());
  return value ? *value : plist::Value(false);
}

TEST(BuildSetIconStateRequest, PlainListWithoutAppLibraryElseTheSplitForm) {
  const std::vector<plist::Value> layout = {page({"dock"}), page({"p1"}), page({"p2"})};
  {
    const auto built = build_set_icon_state_request(layout, std::nullopt);
    ASSERT_TRUE(built.has_value());
    const plist::Value message = decode_message(*built);
    // Exactly two entries, so nothing about the App Library may slip into the plain form.
    ASSERT_EQ(message.as_dict()->size(), 2u);
    EXPECT_EQ(message.as_dict()->entry(0).key, "command");
    EXPECT_EQ(*message.as_dict()->entry(0).value.as_string(), "setIconState");
    EXPECT_EQ(message.as_dict()->entry(1).key, "iconState");
    EXPECT_EQ(message.as_dict()->entry(1).value, plist::Value(plist::Array(layout)));
  }
  {
    // Unsorted and with a repeat, so the comparison below fails if the builder sorts the ids or
    // drops duplicates.
    const std::vector<std::string> library = {"com.b", "com.a", "com.b"};
    const auto built = build_set_icon_state_request(layout, library);
    ASSERT_TRUE(built.has_value());
    const plist::Value message = decode_message(*built);
    const plist::Dict& state = *message.find("iconState")->as_dict();
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(state.entry(0).key, "buttonBar");
    EXPECT_EQ(state.entry(0).value, layout[0]);
    EXPECT_EQ(state.entry(1).key, "iconLists");
    // The pages keep their order, and the Dock must not appear among them.
    EXPECT_EQ(state.entry(1).value, plist::Value(plist::Array{layout[1], layout[2]}));
    EXPECT_EQ(state.entry(2).key, "ignored");
    EXPECT_EQ(state.entry(2).value, plist::Value(strings_to_plist_array(library)));
  }
}

// Places dates at three depths: directly on a page, on a folder, and on an app inside a folder's
// own page. A cut that stopped at an outer level would miss the deeper ones.
TEST(BuildSetIconStateRequest, SendsEveryDateCutToTheWholeSecond) {
  const auto at = [](double seconds) { return plist::Value(plist::Date::from_seconds(seconds)); };
  plist::Dict app;
  app.set("bundleIdentifier", "com.example.a");
  app.set("iconModDate", at(738'000'000.75));
  plist::Dict folder;
  folder.set("listType", "folder");
  // A folder's iconLists is a list of pages, each again a list of icons, hence the doubled array.
  folder.set("iconLists", plist::Array{plist::Array{plist::Value(app)}});
  folder.set("created", at(-0.25));  // before 2001: the second it falls in is -1
  const std::vector<plist::Value> layout = {plist::Array{plist::Value(app)},
                                            plist::Array{plist::Value(folder), at(12.0)}};
  // A copy taken before building, compared at the end to show that neither build changed the
  // caller's containers.
  const std::vector<plist::Value> untouched = layout;
  // Without a fractional date going in, the check on the sent message would pass for no reason.
  ASSERT_TRUE(has_fractional_dates(plist::Value(plist::Array(layout))));

  for (const bool with_library : {false, true}) {
    const std::vector<std::string> library = {"com.example.a"};
    const auto built = build_set_icon_state_request(
        layout, with_library ? std::optional<std::span<const std::string>>(library) : std::nullopt);
    ASSERT_TRUE(built.has_value());
    // Copies the state out, because the decoded message is a temporary that is gone after this
    // statement.
    const plist::Value sent = *decode_message(*built).find("iconState");
    EXPECT_FALSE(has_fractional_dates(sent));
    // The plain form starts with the Dock and the split form's iconLists does not, but the page
    // with the folder is last in both, so back() finds it either way.
    const plist::Array& pages =
        with_library ? *sent.find("iconLists")->as_array() : *sent.as_array();
    const plist::Dict& sent_folder = *pages.back().as_array()->front().as_dict();
    // Rounding toward zero would give 0 here; rounding down gives -1.
    EXPECT_EQ(sent_folder.find("created")->as_date()->seconds(), -1.0);
    EXPECT_EQ(sent_folder.find("iconLists")
                  ->as_array()
                  ->front()
                  .as_array()
                  ->front()
                  .find("iconModDate")
                  ->as_date()
                  ->seconds(),
              738'000'000.0);
    // A date already on a whole second must come through unchanged.
    EXPECT_EQ(pages.back().as_array()->back().as_date()->seconds(), 12.0);
  }
  EXPECT_EQ(layout, untouched);
}

// Used both for the simulated phone's device entry and for the send, so the lookup by identifier
// can match.
constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";

// The Dock and one page holding an app with 2 MiB of notes: more than the phone's socket
// takes while it does not read.
std::vector<plist::Value> large_layout() {
  // 2 << 20 is 2,097,152 bytes. The Dock is an empty array, which the builder accepts: it asks for
  // a list, not for icons in it.
  plist::Dict app;
  app.set("bundleIdentifier", "com.example.a");
  app.set("notes", std::string(2 << 20, 'x'));
  return {plist::Array{}, plist::Array{plist::Value(std::move(app))}};
}

// The phone answers in binary; only the sizes of the request and of its answer are kept.
TEST(SendIconState, EachWayASendEnds) {
  // Each of these shortens a single step to 300 ms and leaves the other limits at their defaults,
  // so the timeout seen comes from the step under test.
  TimeLimits short_send;
  short_send.set_icon_state_send = 300ms;
  TimeLimits short_reply;
  short_reply.set_icon_state_reply = 300ms;
  const std::vector<plist::Value> layout = large_layout();
  // The builder's result depends only on its arguments, so the size measured here is the one the
  // send must report, length bytes included.
  const std::size_t request_bytes = build_set_icon_state_request(layout, std::nullopt)->size();
  // Describes a fault for the setIconState request only. The layout's request, at over 2 MiB, is
  // well above the 1 MiB given as min_bytes.
  const auto mid_request = [](const char* action) {
    return json{{"faults",
                 {{{"match", "springboard:setIconState"},
                   {"action", action},
                   {"min_bytes", 1 << 20},
                   {"after_bytes", 1000}}}}};
  };
  plist::Dict answer;
  answer.set("Status", "Done");
  // The size of the encoded body alone: reply_bytes does not count the reply's four length bytes.
  const std::size_t answer_bytes = plist::write_binary(plist::Value(answer)).size();
  using Reply = IconStateSent::Reply;
  // The first two cases end before any connection, the next two part way through the request, and
  // the last three after all of it has left, which is why those carry request_bytes. Empty limits
  // mean the defaults.
  const struct {
    const char* name;
    json scenario;
    std::vector<plist::Value> containers;
    IconStateSend send;
    TimeLimits limits;
  } cases[] = {
      {"refused here",
       json::object(),
       {layout[1]},
       IconStateNotSent{
           base::make_error(base::ErrorCode::Conflict, "Refusing to send an incomplete layout")},
       {}},
      {"no phone",
       {{"devices", json::array()}},
       layout,
       IconStateNotSent{base::make_error(base::ErrorCode::Disconnected,
                                         "No matching iPhone is connected by USB")},
       {}},
      {"dropped mid request",
       mid_request("drop_mid_request"),
       layout,
       IconStateInterrupted{
           base::make_error(base::ErrorCode::Disconnected, "The connection to the iPhone dropped")},
       {}},
      {"stalled mid request", mid_request("stall_mid_request"), layout,
       IconStateInterrupted{
           base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone")},
       short_send},
      {"no answer", json::object(), layout, IconStateSent{request_bytes, Reply::NoneInTime, 0},
       short_reply},
      {"answered",
       {{"set_icon_state_reply", {{"Status", "Done"}}}},
       layout,
       IconStateSent{request_bytes, Reply::Received, answer_bytes},
       {}},
      {"closed after the request",
       {{"faults", {{{"match", "springboard:setIconState"}, {"action", "close"}}}}},
       layout,
       IconStateSent{request_bytes, Reply::Failed, 0},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts from one phone on USB. The update replaces whole top-level keys, so "no phone" swaps
    // the device list for an empty one, while the other cases keep the phone and at most add a
    // key.
    json scenario = {{"devices", {{{"udid", kUdid}, {"device_id", 7}, {"connection", "USB"}}}}};
    scenario.update(c.scenario);
    const testing::PhoneSim sim(scenario, true);
    // Must be in place before the send, which reads the limits as it goes; the former ones return
    // at the end of each round.
    const ScopedTimeLimits scoped(c.limits);
    EXPECT_EQ(send_icon_state(kUdid, c.containers, std::nullopt), c.send);
    // An unsent layout must also leave no trace at the phone: no service may have been asked for.
    if (std::holds_alternative<IconStateNotSent>(c.send)) {
      EXPECT_FALSE(std::ranges::any_of(
          sim.requests(), [](const json& r) { return r["request"] == "StartService"; }));
    }
  }
}

}  // namespace
}  // namespace vt::device
