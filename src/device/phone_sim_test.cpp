// The device protocols over real sockets and real TLS, against the simulated phone.
#include "../../tests/support/phone_sim.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <nlohmann/json.hpp>

#include "../../tests/support/unix_socket_file.hpp"
#include "device/discovery.hpp"
#include "device/lockdown.hpp"
#include "device/springboard.hpp"
#include "device/time_limits.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::device {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;
using testing::PhoneSim;

// Both the one_phone() scenarios and located() use this value, so the lookup finds the simulated
// phone.
constexpr const char* kUdid = "00008030-001A2B3C4D5E6F70";

// One USB phone with device id 7. `extra` is merged at the top level only: "faults" or "values"
// land beside "devices", while an `extra` with its own "devices" would replace the whole list.
json one_phone(json extra = json::object()) {
  json scenario = {{"devices", {{{"udid", kUdid}, {"device_id", 7}, {"connection", "USB"}}}}};
  scenario.update(extra);
  return scenario;
}

// Adds the match to a copy of the fields: fault("usbmux:Connect", {{"action", "silent"}}) gives an
// object with "action" and "match".
json fault(const char* match, json fields) {
  fields["match"] = match;
  return fields;
}

// Looks the phone up through usbmux, so a PhoneSim with kUdid must be alive. When the lookup fails
// the test is marked failed and goes on with an empty endpoint, as a function that returns a value
// cannot use ASSERT.
DeviceEndpoint located() {
  auto endpoint = find_usb_device(kUdid);
  EXPECT_TRUE(endpoint.has_value()) << endpoint.error().message;
  return endpoint.value_or(DeviceEndpoint{});
}

// Limits short enough that a silent phone costs a test a fraction of a second.
TimeLimits short_limits() {
  TimeLimits limits;
  // Pointers, so that the loop writes into `limits` itself. A limit that is not listed keeps its
  // default.
  for (Duration* limit : {&limits.usbmux_connect, &limits.read_pair_record, &limits.list_devices,
                          &limits.lockdown_connect, &limits.start_session, &limits.get_value,
                          &limits.springboard_connect}) {
    *limit = 300ms;
  }
  return limits;
}

const base::AppError kTimeout =
    base::make_error(base::ErrorCode::Timeout, "Timed out waiting for the iPhone");
const base::AppError kDropped =
    base::make_error(base::ErrorCode::Disconnected, "The connection to the iPhone dropped");
// Expected both when the phone refuses the host and when open_lockdown_session() cannot get a pair
// record at all.
const base::AppError kUntrusted =
    base::make_error(base::ErrorCode::TrustRequired, "This PC is not trusted by the iPhone");
// Shares its code with kDropped; only the text tells a phone that is absent from one whose
// connection broke.
const base::AppError kNoPhone =
    base::make_error(base::ErrorCode::Disconnected, "No matching iPhone is connected by USB");
const base::AppError kUnavailable = base::make_error(
    base::ErrorCode::AppleServiceUnavailable, "Cannot reach usbmuxd, the iPhone service");

TEST(Discovery, ListsPhonesInOrderAndLocatesOnlyAnExactUsbMatch) {
  // Two entries share a udid over USB and two share one over the network, of which only the first
  // has an address. That covers duplicates, the connection type and the dropped entry in one list.
  const PhoneSim sim(json::parse(R"({"devices": [
      {"udid": "net-only", "device_id": 1, "connection": "Network",
       "network_address": "EAJ+8sCoAQIAAAAAAAAAAA=="},
      {"udid": "abcdef-0001", "device_id": 2, "connection": "USB"},
      {"udid": "abcdef-0001", "device_id": 3, "connection": "USB"},
      {"udid": "net-only", "device_id": 4, "connection": "Network"}]})"));
  const auto devices = discover_usbmux_devices();
  ASSERT_TRUE(devices.has_value()) << devices.error().message;
  const auto listed = discovered_devices_to_json(*devices);
  ASSERT_EQ(listed.size(), 3u);  // the network entry without an address is dropped
  // The network phone comes first, as in the scenario: listing neither sorts nor filters by
  // connection type. keep_usb_devices() does the filtering, and it keeps both entries of the
  // doubled udid.
  EXPECT_EQ(listed[0], (json{{"connectionType", "Network"}, {"udid", "net-only"}}));
  EXPECT_EQ(keep_usb_devices(listed),
            (std::vector<json>{{{"connectionType", "USB"}, {"udid", "abcdef-0001"}},
                               {{"connectionType", "USB"}, {"udid", "abcdef-0001"}}}));

  const auto first = find_usb_device("abcdef-0001");
  ASSERT_TRUE(first.has_value());
  // Of the two USB entries with this udid the first one wins, so the id is 2 and not 3.
  EXPECT_EQ(first->device_id, 2u);
  EXPECT_EQ(first->tag, 2u);
  EXPECT_EQ(first->label, "qel-desktop");
  // Another letter case, a phone seen only over the network and a udid one character short must
  // each miss.
  EXPECT_EQ(find_usb_device("ABCDEF-0001").error(), kNoPhone);
  EXPECT_EQ(find_usb_device("net-only").error(), kNoPhone);
  EXPECT_EQ(find_usb_device("abcdef-000").error(), kNoPhone);
}

// usbmuxd runs only while a phone is plugged in: a UNIX socket that nobody listens on,
// wherever it is, means that no phone is connected.
TEST(Discovery, AUnixSocketNobodyListensOnMeansNoPhone) {
  using State = testing::UnixSocketFile::State;
  const testing::TempDir dir;
  struct Case {
    const char* name;
    std::filesystem::path path;
    // Empty when nothing is to be created at the path.
    std::optional<State> file;
  };
  const Case cases[] = {
      {"no socket", dir.path() / "usbmuxd", std::nullopt},
      {"no folder for the socket", dir.path() / "run" / "usbmuxd", std::nullopt},
      {"a socket a killed daemon left behind", dir.path() / "stale", State::kLeftBehind},
      {"a socket bound but not listened on", dir.path() / "bound", State::kNotListening},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Declared outside the `if`, so that the socket file is still there while the three queries
    // below run.
    std::optional<testing::UnixSocketFile> file;
    if (c.file) file.emplace(c.path, *c.file);
    ::setenv("USBMUXD_SOCKET_ADDRESS", ("UNIX:" + c.path.string()).c_str(), 1);
    const auto devices = discover_usbmux_devices();
    // For the listing, no phone is a success with an empty list; only the lookup of a particular
    // udid turns it into an error.
    ASSERT_TRUE(devices.has_value()) << devices.error().message;
    EXPECT_TRUE(devices->empty());
    EXPECT_EQ(find_usb_device(kUdid).error(), kNoPhone);
    EXPECT_EQ(how_usbmux_answers(base::Deadline::after(1s)), UsbmuxAnswer::kNoPhone);
  }
  ::unsetenv("USBMUXD_SOCKET_ADDRESS");
}

// Over TCP nobody listening is the service missing; a service that is there but drops
// the request is a dropped connection, over either kind of socket.
TEST(Discovery, ServiceUnreachableIsToldApartFromAFailedList) {
  // Bound but never listened on: the kernel refuses connections to the port, and while the socket
  // is open no other program can take the port and answer in its place.
  const int bound = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(bound, reinterpret_cast<sockaddr*>(&address), length), 0);
  // The bind asked for port 0, which lets the kernel choose; this reads back the chosen port, in
  // network byte order.
  ASSERT_EQ(::getsockname(bound, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refused = fmt::format("127.0.0.1:{}", ntohs(address.sin_port));
  // An address that cannot be parsed gets the same answers as a port that refuses.
  for (const std::string& text : {refused, std::string("not an address")}) {
    SCOPED_TRACE(text);
    ::setenv("USBMUXD_SOCKET_ADDRESS", text.c_str(), 1);
    EXPECT_EQ(discover_usbmux_devices().error(), kUnavailable);
    EXPECT_EQ(find_usb_device(kUdid).error(), kUnavailable);
    EXPECT_EQ(how_usbmux_answers(base::Deadline::after(1s)), UsbmuxAnswer::kUnreachable);
  }
  ::close(bound);
  ::unsetenv("USBMUXD_SOCKET_ADDRESS");

  for (const bool unix_socket : {false, true}) {
    const PhoneSim sim(
        one_phone({{"faults", {fault("usbmux:ListDevices", {{"action", "close"}})}}}), unix_socket);
    EXPECT_EQ(discover_usbmux_devices().error(), kDropped);
    EXPECT_EQ(find_usb_device(kUdid).error(), kDropped);
  }

  // Set only now, because the silent case below is the first that has to wait for a limit to run
  // out.
  const ScopedTimeLimits limits(short_limits());
  struct Case {
    json fault;
    base::AppError error;
  };
  // Silence is a timeout, while a closed connection and a frame cut short are both a dropped one.
  // In the last case DeviceList is text instead of an array: the reply parses, but its wrong shape
  // is still reported as a plist error.
  const Case cases[] = {
      {fault("usbmux:ListDevices", {{"action", "silent"}}), kTimeout},
      {fault("usbmux:ListDevices", {{"action", "close"}}), kDropped},
      {fault("usbmux:ListDevices", {{"action", "drop_mid_frame"}}), kDropped},
      // A header announcing 8 bytes, shorter than itself.
      {fault("usbmux:ListDevices",
             {{"action", "raw"}, {"hex", "08000000010000000800000000000000"}}),
       base::make_error(base::ErrorCode::Unsupported,
                        "iPhone communication failed: unexpected response from device: usbmux "
                        "reply shorter than its header")},
      {fault("usbmux:ListDevices", {{"action", "reply"}, {"reply", {{"DeviceList", "none"}}}}),
       base::make_error(base::ErrorCode::Unsupported, "iPhone communication failed: io on plist")},
  };
  for (const Case& c : cases) {
    // A new simulator for each case, so that a fault meets only the listing it was written for.
    const PhoneSim sim(one_phone({{"faults", {c.fault}}}));
    EXPECT_EQ(discover_usbmux_devices().error(), c.error) << c.fault.dump();
  }
}

TEST(LockdownSession, StartsTlsWithThePairRecordAndReadsValues) {
  // The whole exchange runs once with each of the two certificate sets, as both have to pass the
  // handshake and the check against the pair record.
  for (const char* certificates : {"modern", "legacy"}) {
    const PhoneSim sim(
        one_phone({{"certificates", certificates},
                   {"values", {{"DeviceName", "Ada's iPhone"}}},
                   {"domains", {{"com.apple.mobile.chaperone", {{"DeviceIsChaperoned", true}}}}}}));
    auto session = open_lockdown_session(located());
    ASSERT_TRUE(session.has_value()) << certificates << ": " << session.error().message;
    EXPECT_TRUE(session->lockdown.connection.is_tls());

    // With neither key nor domain the answer is a dictionary of values, from which the name is
    // picked. The request below gives both and gets the bare value.
    const auto all =
        get_lockdown_value_with_timeout(session->lockdown, std::nullopt, std::nullopt, 5s);
    ASSERT_TRUE(all.has_value()) << all.error().message;
    EXPECT_EQ(*all->find("DeviceName")->as_string(), "Ada's iPhone");
    const auto chaperoned = get_lockdown_value_with_timeout(session->lockdown, "DeviceIsChaperoned",
                                                            "com.apple.mobile.chaperone", 5s);
    ASSERT_TRUE(chaperoned.has_value());
    EXPECT_EQ(chaperoned->as_bool(), true);

    // What went over the wire, in order; everything after StartSession inside TLS.
    std::vector<std::pair<std::string, bool>> seen;
    // The simulator also records usbmux requests, so only the lockdown channel is kept.
    for (const json& request : sim.requests()) {
      if (request["channel"] == "lockdown") seen.emplace_back(request["request"], request["tls"]);
    }
    // The first GetValue belongs to opening the session and goes out before TLS; the last two are
    // the reads made above. A read that slipped out in the clear would show as false here.
    EXPECT_EQ(
        seen,
        (std::vector<std::pair<std::string, bool>>{
            {"GetValue", false}, {"StartSession", false}, {"GetValue", true}, {"GetValue", true}}));
  }
}

TEST(LockdownSession, UntrustedPhonesAnswerTrustRequired) {
  {
    // Without a pair record the attempt must end before lockdown is contacted, hence no Connect
    // among the requests.
    const PhoneSim sim(one_phone({{"paired", false}}));
    EXPECT_EQ(open_lockdown_session(located()).error(), kUntrusted);
    for (const json& request : sim.requests()) EXPECT_NE(request["request"], "Connect");
  }
  {
    // Here the record is fine and the phone itself turns the host away.
    const PhoneSim sim(one_phone(
        {{"faults",
          {fault("lockdown:StartSession", {{"action", "error"}, {"error", "InvalidHostID"}})}}}));
    EXPECT_EQ(open_lockdown_session(located()).error(), kUntrusted);
  }
  {
    // usbmux does answer, but the reply holds no record, which counts like having none.
    const PhoneSim sim(one_phone(
        {{"faults",
          {fault("usbmux:ReadPairRecord", {{"action", "reply"}, {"reply", {{"Number", 0}}}})}}}));
    EXPECT_EQ(open_lockdown_session(located()).error(), kUntrusted);
  }
}

TEST(LockdownSession, RefusesAPhoneWhoseCertificateIsNotFromThePairRecord) {
  // The pair record is valid and only the certificate shown in the handshake differs. The answer
  // is a TLS error, not TRUST_REQUIRED, which would tell the user to pair again.
  const PhoneSim sim(
      one_phone({{"faults", {fault("tls:lockdown", {{"action", "foreign_certificate"}})}}}));
  const auto session = open_lockdown_session(located());
  ASSERT_FALSE(session.has_value());
  EXPECT_EQ(session.error(), base::make_error(base::ErrorCode::Unsupported,
                                              "iPhone communication failed: TLS error"));
}

// The sessions of one command share their pair record's TLS context, however often the
// record is read again, and every handshake still checks the phone's certificate.
TEST(TlsContexts, OnePerPairRecordAndThePhoneCheckedAtEveryHandshake) {
  // With skip 1 and times 1 the first handshake is genuine, the second shows the foreign
  // certificate and the third is genuine again.
  const PhoneSim sim(one_phone(
      {{"faults",
        {fault("tls:lockdown", {{"action", "foreign_certificate"}, {"skip", 1}, {"times", 1}})}}}));
  // One endpoint serves the whole test, because the endpoint carries the context cache that its
  // pair records share.
  const DeviceEndpoint endpoint = located();
  const auto first = fetch_pair_record(endpoint, base::Deadline::after(5s));
  const auto again = fetch_pair_record(endpoint, base::Deadline::after(5s));
  ASSERT_TRUE(first.has_value() && again.has_value());
  // Compares the pointers: both records must yield the very same context object, not two equal
  // ones.
  EXPECT_EQ(first->tls_context().value(), again->tls_context().value());

  EXPECT_TRUE(open_lockdown_session(endpoint).has_value());
  // The context is already cached by now, so this fails only if the phone's certificate is checked
  // in each handshake and not just when the context is made.
  const auto foreign = open_lockdown_session(endpoint);
  ASSERT_FALSE(foreign.has_value());
  EXPECT_EQ(foreign.error(), base::make_error(base::ErrorCode::Unsupported,
                                              "iPhone communication failed: TLS error"));
  // One refused handshake must not spoil the shared context for the next session.
  EXPECT_TRUE(open_lockdown_session(endpoint).has_value());
}

// A record with other certificates and key (the phone paired again) gets a context of
// its own, and one whose key cannot be decoded is a PEM failure, not the kept context.
TEST(TlsContexts, ARecordWithOtherCredentialsGetsItsOwnContext) {
  // This cache outlives both simulators. The second phone's record must push out the first one's
  // context, since a handshake with the old certificates would fail.
  const auto contexts = std::make_shared<TlsContextCache>();
  for (const char* certificates : {"modern", "legacy"}) {
    const PhoneSim sim(one_phone({{"certificates", certificates}}));
    DeviceEndpoint endpoint = located();
    // Set before the session opens, because a pair record takes its cache when it is parsed.
    endpoint.tls_contexts = contexts;
    const auto session = open_lockdown_session(endpoint);
    EXPECT_TRUE(session.has_value()) << certificates << ": " << session.error().message;
  }

  plist::Dict unreadable;
  unreadable.set("HostID", "HOST");
  unreadable.set("SystemBUID", "BUID");
  for (const char* key :
       {"HostCertificate", "HostPrivateKey", "DeviceCertificate", "RootCertificate"}) {
    // Three bytes are not empty, so parse() accepts them; they are no PEM, so decoding has to
    // fail.
    unreadable.set(key, plist::Data{'P', 'E', 'M'});
  }
  // Kept in a variable because the span passed to parse() points into its buffer.
  const std::string stored = plist::write_xml(plist::Value(unreadable)).value();
  const auto record = PairRecord::parse(
      {reinterpret_cast<const std::uint8_t*>(stored.data()), stored.size()}, contexts);
  // Parsing succeeds, which shows that the failure below comes from decoding the credentials.
  ASSERT_TRUE(record.has_value());
  const auto context = record->tls_context();
  // The cache still holds the context of the last session, so a wrong comparison of settings would
  // hand that one out here.
  ASSERT_FALSE(context.has_value());
  EXPECT_EQ(context.error().kind, DeviceErrorKind::kPemParse);
}

// The phone's own error replies, and connections that end badly, through the whole client.
// Only the faulted GetValue has a short limit: opening each session under sanitizers on a
// loaded machine may take longer.
TEST(LockdownErrors, ThePhonesRepliesMapToTheErrorTable) {
  struct Case {
    // Only the action and its details; the loop further down adds what the fault matches.
    json fault;
    base::AppError error;
  };
  const auto unsupported = [](const char* text) {
    return base::make_error(base::ErrorCode::Unsupported,
                            std::string("iPhone communication failed: ") + text);
  };
  // The error name may come as text in Error, or in ErrorString when Error is a number, as in the
  // second case. Error set to true is neither text nor a number and is told as an unexpected
  // response. A description, when there is one, is added in brackets to a name the client does not
  // know.
  const Case cases[] = {
      {{{"action", "error"}, {"error", "DeviceLocked"}},
       base::make_error(base::ErrorCode::DeviceLocked, "Unlock the iPhone and try again")},
      {{{"action", "reply"}, {"reply", {{"Error", 5}, {"ErrorString", "DeviceLocked"}}}},
       base::make_error(base::ErrorCode::DeviceLocked, "Unlock the iPhone and try again")},
      {{{"action", "error"}, {"error", "InvalidHostID"}}, kUntrusted},
      {{{"action", "error"}, {"error", "GetProhibited"}},
       unsupported("this request was prohibited")},
      {{{"action", "error"}, {"error", "SessionInactive"}},
       unsupported("no SSL session is active")},
      {{{"action", "error"}, {"error", "Mystery"}, {"description", "it broke"}},
       unsupported("unknown error `Mystery (it broke)` returned from device")},
      {{{"action", "error"}, {"error", "Mystery"}},
       unsupported("unknown error `Mystery` returned from device")},
      {{{"action", "reply"}, {"reply", {{"Error", true}}}},
       unsupported("unexpected response from device: error value is not a string or integer")},
      {{{"action", "reply"}, {"reply", {{"Request", "GetValue"}}}},
       unsupported("unexpected response from device: missing Value in GetValue response")},
      {{{"action", "close"}}, kDropped},
      // Inside TLS: the phone sends half of the record that carries the reply and hangs up.
      {{{"action", "drop_mid_frame"}}, kDropped},
      {{{"action", "silent"}}, kTimeout},
  };
  // One phone; each case opens its own session and meets the next fault.
  json faults = json::array();
  for (const Case& c : cases) {
    json f = c.fault;
    f["match"] = "lockdown:GetValue";
    // Limits the fault to the test's own read. Opening a session sends a GetValue as well, and
    // that one must not use up a fault.
    f["key"] = "DeviceName";
    // Each fault is spent after one use, so the n-th session meets the n-th fault and both loops
    // have to run through the cases in the same order.
    f["times"] = 1;
    faults.push_back(f);
  }
  const PhoneSim sim(one_phone({{"faults", faults}}));
  const DeviceEndpoint endpoint = located();
  for (const Case& c : cases) {
    // Opened anew for every case, as several faults leave the connection closed or stuck.
    auto session = open_lockdown_session(endpoint);
    ASSERT_TRUE(session.has_value()) << session.error().message;
    // The short limit is passed for this one call and not installed for the whole test, so the
    // session above keeps the default limits.
    const auto value = get_lockdown_value_with_timeout(session->lockdown, "DeviceName",
                                                       std::nullopt, short_limits().get_value);
    ASSERT_FALSE(value.has_value()) << c.fault.dump();
    EXPECT_EQ(value.error(), c.error) << c.fault.dump();
  }
}

TEST(TimeLimits, EveryStepOfTheRoadToAServiceEndsAtItsLimit) {
  const ScopedTimeLimits limits(short_limits());
  struct Case {
    const char* match;
    // Picks the road: false only opens a lockdown session, true goes on to the SpringBoard
    // service.
    bool through_springboard;
    base::AppError error;
  };
  // A silent ReadPairRecord appears twice with different answers: open_lockdown_session() reports
  // any failure there as TRUST_REQUIRED, while the road to SpringBoard keeps the timeout.
  const Case cases[] = {
      {"usbmux:Connect", false, kTimeout},          {"lockdown:StartSession", false, kTimeout},
      {"usbmux:ReadPairRecord", false, kUntrusted},  // any pair-record failure
      {"usbmux:ReadPairRecord", true, kTimeout},    {"lockdown:StartService", true, kTimeout},
      {"springboard:getIconState", true, kTimeout},
  };
  for (const Case& c : cases) {
    const PhoneSim sim(one_phone({{"faults", {fault(c.match, {{"action", "silent"}})}}}));
    const DeviceEndpoint endpoint = located();
    const auto start = std::chrono::steady_clock::now();
    base::AppError error;
    if (!c.through_springboard) {
      error = open_lockdown_session(endpoint).error();
    } else if (std::string_view(c.match).starts_with("springboard")) {
      // The silence starts only after the service is connected, so connecting gets ample time and
      // must succeed; the read alone has 300 ms.
      auto springboard = connect_springboard_with_timeout(endpoint, 5s);
      ASSERT_TRUE(springboard.has_value());
      error = to_app_result(read_icon_state(*springboard, base::Deadline::after(300ms))).error();
    } else {
      // One limit spans all the steps to the service, so a phone that falls silent at any of them
      // ends the call at the same time.
      error = connect_springboard_with_timeout(endpoint, time_limits().springboard_connect).error();
    }
    EXPECT_EQ(error, c.error) << c.match;
    // Ten times the 300 ms limit: enough room for a loaded machine, yet a step that ignored its
    // limit would still be caught.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s) << c.match;
  }
}

TEST(ServiceConnection, StartServiceAndUsbmuxConnectFailures) {
  struct Case {
    json fault;
    const char* text;
  };
  // The road uses Connect twice, first for lockdown and then for the service's port, so "skip" 1
  // lets the first through and refuses the second. Port -1 is negative and 70000 is above 65535,
  // the most a 16-bit port can hold, so both get the same text. A Number sent as the text "0"
  // counts as missing.
  const Case cases[] = {
      {fault("lockdown:StartService",
             {{"action", "reply"}, {"reply", {{"Request", "StartService"}}}}),
       "unexpected response from device: missing Port in StartService response"},
      {fault("lockdown:StartService", {{"action", "reply"}, {"reply", {{"Port", -1}}}}),
       "unexpected response from device: Port is not an unsigned integer in StartService response"},
      {fault("lockdown:StartService", {{"action", "reply"}, {"reply", {{"Port", 70000}}}}),
       "unexpected response from device: Port is not an unsigned integer in StartService response"},
      {fault("usbmux:Connect", {{"action", "refuse"}, {"number", 3}, {"skip", 1}}),
       "device refused connection"},
      {fault("usbmux:Connect", {{"action", "refuse"}, {"number", 6}, {"skip", 1}}),
       "usb bad version"},
      {fault("usbmux:Connect", {{"action", "refuse"}, {"number", 42}, {"skip", 1}}),
       "unexpected response from device: unknown usbmuxd connect error code"},
      {fault("usbmux:Connect", {{"action", "reply"}, {"reply", {{"Number", "0"}}}, {"skip", 1}}),
       "unexpected response from device: missing Number field in usbmuxd connect response"},
  };
  for (const Case& c : cases) {
    const PhoneSim sim(one_phone({{"faults", {c.fault}}}));
    // The limit is ample because each of these faults is answered at once; a timeout here would
    // mean that the reply was not recognized.
    EXPECT_EQ(connect_springboard_with_timeout(located(), 5s).error(),
              base::make_error(base::ErrorCode::Unsupported,
                               std::string("iPhone communication failed: ") + c.text))
        << c.fault.dump();
  }
}

// The id doubles as the display name, since the tests here compare no names.
json icon(const char* id) {
  return {{"bundleIdentifier", id}, {"displayName", id}};
}

TEST(SpringBoard, ReadsTheLayoutMetricsAndIconsAndWritesANewLayout) {
  // The first array is the Dock with one icon and the second a page with two, so swapping them
  // later gives a layout that clearly differs.
  const json layout = json::array({json::array({icon("com.apple.mobilephone")}),
                                   json::array({icon("com.apple.Maps"), icon("com.apple.news")})});
  const PhoneSim sim(one_phone({{"icon_state", layout},
                                {"icons", {{"com.apple.Maps", "iVBORw0KGgo="}}},
                                {"icon_metrics", {{"homeScreenIconRows", 6}}}}));
  TimeLimits limits;
  // The phone never answers a new layout, so send_icon_state() waits this long in full; the short
  // limit keeps the test quick.
  limits.set_icon_state_reply = 200ms;
  const ScopedTimeLimits scoped(limits);
  const DeviceEndpoint endpoint = located();
  auto springboard = connect_springboard_with_timeout(endpoint, 5s);
  ASSERT_TRUE(springboard.has_value()) << springboard.error().message;
  EXPECT_TRUE(springboard->is_tls());

  // A function, so that each call starts its own five seconds. A single stored deadline would be
  // used up by all the steps together.
  const auto soon = [] { return base::Deadline::after(5s); };
  // Comes back as the raw reply, so the test parses it itself.
  const auto state_bytes = read_icon_state(*springboard, soon());
  ASSERT_TRUE(state_bytes.has_value());
  const auto state = plist::read_plist(*state_bytes);
  ASSERT_TRUE(state.has_value() && state->is_array());
  EXPECT_EQ(state->as_array()->size(), 2u);

  const auto metrics = fetch_icon_metrics(*springboard, soon());
  ASSERT_TRUE(metrics.has_value());
  EXPECT_EQ(metrics->find("homeScreenIconRows")->as_int64(), 6);
  const auto png = fetch_icon_png(*springboard, "com.apple.Maps", soon());
  ASSERT_TRUE(png.has_value());
  // Twelve base64 characters, one of them padding, decode to 8 bytes.
  EXPECT_EQ(png->size(), 8u);
  // The phone has no icon for this app; the reply without pngData must become an error and not an
  // empty image.
  EXPECT_EQ(
      fetch_icon_png(*springboard, "com.example.none", soon()).error(),
      (DeviceError{DeviceErrorKind::kUnexpectedResponse, "missing pngData in icon response"}));

  // A new layout: the Dock and the pages swapped. The phone answers nothing.
  plist::Array containers = *state->as_array();
  std::swap(containers[0], containers[1]);
  // Takes the udid and not the connection held above, so it finds its own way to the phone.
  const auto send = send_icon_state(kUdid, containers, std::nullopt);
  ASSERT_TRUE(std::holds_alternative<IconStateSent>(send));
  // Silence still counts as sent; the reply field only records that nothing came back in time.
  EXPECT_EQ(std::get<IconStateSent>(send).reply, IconStateSent::Reply::NoneInTime);

  // Read back over a new connection, so the comparison below is with what the phone stored and not
  // with anything held on this side.
  auto again = connect_springboard_with_timeout(endpoint, 5s);
  ASSERT_TRUE(again.has_value());
  const auto written = read_icon_state(*again, soon());
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*plist::read_plist(*written), plist::Value(containers));
}

// What later device services rely on the simulated phone for: the installation proxy's
// chunked Browse and Uninstall with progress, MCInstall, and SpringBoard dropping a
// layout whose dates carry fractions of a second, as a real phone does.
TEST(PhoneSimServices, BrowseUninstallCloudConfigurationAndFractionalDates) {
  const PhoneSim sim(one_phone(json::parse(R"({
      "apps": [{"CFBundleIdentifier": "com.a"}, {"CFBundleIdentifier": "com.b"},
               {"CFBundleIdentifier": "com.c"}],
      "browse_chunk": 2, "uninstall_steps": 2,
      "cloud_configuration": {"IsSupervised": true},
      "icon_state": [[], [{"bundleIdentifier": "com.b", "iconModDate": {"$date": "2024-05-01T10:00:00Z"}}]]
  })")));
  const DeviceEndpoint endpoint = located();
  const auto soon = [] { return base::Deadline::after(5s); };
  // Runs one request on a connection of its own and collects the status of every reply up to
  // "Complete".
  const auto statuses = [&](std::string_view service, const plist::Dict& request) {
    auto connection = connect_device_service(endpoint, service, soon());
    EXPECT_TRUE(connection.has_value());
    EXPECT_TRUE(send_service_request(*connection, request, soon()).has_value());
    std::vector<std::pair<std::string, std::size_t>> replies;  // status, list length
    for (;;) {
      auto reply = read_service_reply(*connection, soon());
      // A failed read ends the list without "Complete", so the comparison fails instead of the
      // loop running on.
      if (!reply) break;
      const plist::Value* list = reply->find("CurrentList");
      // A reply without CurrentList counts as 0, the same as an empty list.
      replies.emplace_back(*reply->find("Status")->as_string(),
                           list ? list->as_array()->size() : 0);
      if (replies.back().first == "Complete") break;
    }
    return replies;
  };
  plist::Dict browse;
  browse.set("Command", "Browse");
  using Replies = std::vector<std::pair<std::string, std::size_t>>;
  // Three apps in chunks of two come as 2 and then 1, and the closing "Complete" carries no list.
  EXPECT_EQ(statuses("com.apple.mobile.installation_proxy", browse),
            (Replies{{"BrowsingApplications", 2}, {"BrowsingApplications", 1}, {"Complete", 0}}));
  plist::Dict uninstall;
  uninstall.set("Command", "Uninstall");
  uninstall.set("ApplicationIdentifier", "com.b");
  // The two RemovingApplication replies come from "uninstall_steps": 2 in the scenario.
  EXPECT_EQ(statuses("com.apple.mobile.installation_proxy", uninstall),
            (Replies{{"RemovingApplication", 0}, {"RemovingApplication", 0}, {"Complete", 0}}));
  // With com.b gone the two remaining apps fit into one chunk, which shows that the uninstall
  // really took effect.
  EXPECT_EQ(statuses("com.apple.mobile.installation_proxy", browse),
            (Replies{{"BrowsingApplications", 2}, {"Complete", 0}}));

  plist::Dict cloud;
  cloud.set("RequestType", "GetCloudConfiguration");
  auto mcinstall = connect_device_service(endpoint, "com.apple.mobile.MCInstall", soon());
  ASSERT_TRUE(mcinstall.has_value());
  // The reply arrives as bytes and is parsed below, as read_cloud_configuration() does.
  const auto reply = exchange_framed_plist(*mcinstall, cloud, soon());
  ASSERT_TRUE(reply.has_value());
  const auto configuration = plist::read_plist(*reply);
  EXPECT_EQ(configuration->find("CloudConfiguration")->find("IsSupervised")->as_bool(), true);

  // The uninstall took the icon off the page too; a layout with a fractional date is dropped.
  auto springboard = connect_springboard_with_timeout(endpoint, 5s);
  ASSERT_TRUE(springboard.has_value());
  // Asks the phone again at every call, so that two results can show whether the layout changed.
  const auto read_layout = [&] {
    return *plist::read_plist(*read_icon_state(*springboard, soon()));
  };
  const plist::Value before = read_layout();
  EXPECT_EQ(before, plist::Value(plist::Array{plist::Array{}, plist::Array{}}));
  plist::Dict stamped;
  stamped.set("bundleIdentifier", "com.a");
  // A quarter of a second is exact in binary, so the fraction reaches the writer unrounded.
  stamped.set("iconModDate", plist::Date::from_seconds(737000000.25));
  // Built by hand: our own request would carry the date cut to the whole second.
  plist::Dict set;
  set.set("command", "setIconState");
  set.set("iconState", plist::Array{plist::Array{}, plist::Array{stamped}});
  ASSERT_TRUE(write_frame(springboard->stream(), plist::write_binary(plist::Value(set)), soon())
                  .has_value());
  // The outer result is that of the read, and the inner optional is empty when no reply came
  // within the 100 ms.
  EXPECT_FALSE(receive_framed_reply(*springboard, 100ms)->has_value());
  // As no reply reports the refusal, the unchanged layout is the only sign that the phone dropped
  // the new one. The read also shows that the connection still works.
  EXPECT_EQ(read_layout(), before);
}

}  // namespace
}  // namespace vt::device
