#include "device/springboard.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "../../tests/support/xml_plist.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;

std::string be32(std::uint32_t n) {
  return {static_cast<char>(n >> 24), static_cast<char>(n >> 16), static_cast<char>(n >> 8),
          static_cast<char>(n)};
}

// A service connection whose phone end the test drives.
struct Pipe {
  std::optional<ServiceConnection> ours;
  int phone = -1;

  Pipe() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, fds), 0);
    ours.emplace(platform::Socket(fds[0]));
    phone = fds[1];
    ::fcntl(phone, F_SETFL, 0);  // the phone's end blocks
  }
  ~Pipe() { hang_up(); }
  void hang_up() {
    if (phone >= 0) ::close(phone);
    phone = -1;
  }
  void send(const std::string& bytes) const {
    for (std::size_t done = 0; done < bytes.size();) {
      const ssize_t n = ::write(phone, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return;
      done += static_cast<std::size_t>(n);
    }
  }
  std::string receive(std::size_t count) const {
    std::string out(count, '\0');
    for (std::size_t done = 0; done < count;) {
      const ssize_t n = ::read(phone, out.data() + done, count - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    return out;
  }
};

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

TEST(ExchangeFramedPlist, SendsOneFrameAndAnswersTheReplyUnparsed) {
  Pipe pipe;
  std::thread phone([&] {
    const std::string length = pipe.receive(4);
    const auto n = (std::uint32_t(std::uint8_t(length[0])) << 24) |
                   (std::uint32_t(std::uint8_t(length[1])) << 16) |
                   (std::uint32_t(std::uint8_t(length[2])) << 8) | std::uint8_t(length[3]);
    const std::string body = pipe.receive(n);
    EXPECT_EQ(body, *plist::write_xml(plist::Value(get_icon_state_request())));
    pipe.send(be32(5) + "bytes" + "trailing");
  });
  const auto reply =
      exchange_framed_plist(*pipe.ours, get_icon_state_request(), base::Deadline::after(5s));
  phone.join();
  ASSERT_TRUE(reply.has_value()) << reply.error().description();
  EXPECT_EQ(*reply, "bytes");
}

TEST(FramedReaders, SixtyFourMebibytesIsTheLineBetweenReadingAndRefusing) {
  const std::string body(kMaxFrameBytes, 'p');
  {
    Pipe pipe;
    std::thread phone([&] { pipe.send(be32(kMaxFrameBytes) + body); });
    const auto reply = read_frame(pipe.ours->stream(), base::Deadline::after(30s));
    phone.join();
    ASSERT_TRUE(reply.has_value());
    EXPECT_EQ(reply->size(), kMaxFrameBytes);
  }
  {
    Pipe pipe;
    pipe.send(be32(kMaxFrameBytes + 1));
    const auto reply =
        exchange_framed_plist(*pipe.ours, get_icon_state_request(), base::Deadline::after(5s));
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error(),
              (DeviceError{DeviceErrorKind::kUnexpectedResponse, "reply too large"}));
  }
  {
    // The writer's reader keeps the first 64 MiB of a longer reply instead.
    Pipe pipe;
    std::thread phone([&] { pipe.send(be32(kMaxFrameBytes + 1) + body + "!"); });
    const auto reply = receive_framed_reply(*pipe.ours, 30s);
    phone.join();
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ((*reply)->size(), kMaxFrameBytes);
  }
}

TEST(ReceiveFramedReply, OutcomesOfWaitingForTheReply) {
  {
    Pipe pipe;
    pipe.send(be32(0));
    const auto reply = receive_framed_reply(*pipe.ours, 1s);
    ASSERT_TRUE(reply.has_value() && reply->has_value());
    EXPECT_EQ(**reply, "");
  }
  {
    Pipe pipe;  // silent phone
    const auto reply = receive_framed_reply(*pipe.ours, 50ms);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
  }
  {
    Pipe pipe;  // half a reply, then silence
    pipe.send(be32(10) + "abc");
    const auto reply = receive_framed_reply(*pipe.ours, 50ms);
    ASSERT_TRUE(reply.has_value());
    EXPECT_FALSE(reply->has_value());
  }
  {
    Pipe pipe;  // half a reply, then the phone hangs up
    pipe.send(be32(10) + "abc");
    pipe.hang_up();
    const auto reply = receive_framed_reply(*pipe.ours, 1s);
    ASSERT_FALSE(reply.has_value());
    EXPECT_EQ(reply.error().kind, DeviceErrorKind::kSocketIo);
  }
}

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
  const std::vector<plist::Value> dict_page = {page({"a"}), plist::Dict()};
  const std::vector<plist::Value> good = {page({"a"}), page({"b"})};
  const std::vector<std::string> empty_list;
  const std::vector<std::string> empty_text = {"com.x", ""};
  struct Case {
    const std::vector<plist::Value>* containers;
    const std::vector<std::string>* library;
    const char* refusal;
  };
  const Case cases[] = {
      {&one, nullptr, "Refusing to send an incomplete layout"},
      {&dict_page, nullptr, "Refusing to send an incomplete layout"},
      {&dict_page, &empty_list, "Refusing to send an incomplete layout"},
      {&good, &empty_list, "Refusing to send an empty or malformed App Library list"},
      {&good, &empty_text, "Refusing to send an empty or malformed App Library list"},
  };
  for (const Case& c : cases) {
    std::optional<std::span<const std::string>> library;
    if (c.library) library = *c.library;
    const auto built = build_set_icon_state_request(*c.containers, library);
    ASSERT_FALSE(built.has_value());
    EXPECT_EQ(built.error(), c.refusal);
  }
}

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
    ASSERT_EQ(message.as_dict()->size(), 2u);
    EXPECT_EQ(message.as_dict()->entry(0).key, "command");
    EXPECT_EQ(*message.as_dict()->entry(0).value.as_string(), "setIconState");
    EXPECT_EQ(message.as_dict()->entry(1).key, "iconState");
    EXPECT_EQ(message.as_dict()->entry(1).value, plist::Value(plist::Array(layout)));
  }
  {
    const std::vector<std::string> library = {"com.b", "com.a", "com.b"};
    const auto built = build_set_icon_state_request(layout, library);
    ASSERT_TRUE(built.has_value());
    const plist::Value message = decode_message(*built);
    const plist::Dict& state = *message.find("iconState")->as_dict();
    ASSERT_EQ(state.size(), 3u);
    EXPECT_EQ(state.entry(0).key, "buttonBar");
    EXPECT_EQ(state.entry(0).value, layout[0]);
    EXPECT_EQ(state.entry(1).key, "iconLists");
    EXPECT_EQ(state.entry(1).value, plist::Value(plist::Array{layout[1], layout[2]}));
    EXPECT_EQ(state.entry(2).key, "ignored");
    EXPECT_EQ(state.entry(2).value, plist::Value(strings_to_plist_array(library)));
  }
}

TEST(BuildSetIconStateRequest, SendsEveryDateCutToTheWholeSecond) {
  const auto at = [](double seconds) { return plist::Value(plist::Date::from_seconds(seconds)); };
  plist::Dict app;
  app.set("bundleIdentifier", "com.example.a");
  app.set("iconModDate", at(738'000'000.75));
  plist::Dict folder;
  folder.set("listType", "folder");
  folder.set("iconLists", plist::Array{plist::Array{plist::Value(app)}});
  folder.set("created", at(-0.25));  // before 2001: the second it falls in is -1
  const std::vector<plist::Value> layout = {plist::Array{plist::Value(app)},
                                            plist::Array{plist::Value(folder), at(12.0)}};
  const std::vector<plist::Value> untouched = layout;
  ASSERT_TRUE(has_fractional_dates(plist::Value(plist::Array(layout))));

  for (const bool with_library : {false, true}) {
    const std::vector<std::string> library = {"com.example.a"};
    const auto built = build_set_icon_state_request(
        layout, with_library ? std::optional<std::span<const std::string>>(library) : std::nullopt);
    ASSERT_TRUE(built.has_value());
    const plist::Value sent = *decode_message(*built).find("iconState");
    EXPECT_FALSE(has_fractional_dates(sent));
    const plist::Array& pages =
        with_library ? *sent.find("iconLists")->as_array() : *sent.as_array();
    const plist::Dict& sent_folder = *pages.back().as_array()->front().as_dict();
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
    EXPECT_EQ(pages.back().as_array()->back().as_date()->seconds(), 12.0);
  }
  EXPECT_EQ(layout, untouched);
}

}  // namespace
}  // namespace vt::device
