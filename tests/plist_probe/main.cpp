// plist-probe: lets the cross-check tests compare our codecs with other
// implementations. Each value is described as typed JSON that both sides can build.
//   plist-probe write DIR     our fixtures as DIR/NAME.bin, DIR/NAME.xml and DIR/NAME.json
//   plist-probe describe FILE the typed description of what our reader makes of FILE
#include <cstdio>
#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "../support/plist_fixtures.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace {

using vt::plist::Value;
using Json = nlohmann::ordered_json;

// Writes two lower-case digits per byte, high half first: 0xa7 gives 10 and 7, hence "a7". The
// bytes are unsigned, so the shift brings in no sign bits.
std::string hex_of(const std::uint8_t* bytes, std::size_t size) {
  std::string out;
  static constexpr char kDigits[] = "0123456789abcdef";
  for (std::size_t i = 0; i < size; ++i) {
    out += kDigits[bytes[i] >> 4];
    out += kDigits[bytes[i] & 15];
  }
  return out;
}

// Each value turns into an object whose single key names its type, so true, the integer 1 and the
// real 1.0 stay distinct. Arrays and dictionaries call this again for their contents.
Json describe(const Value& value) {
  return value.visit([](const auto& held) -> Json {
    using T = std::decay_t<decltype(held)>;
    if constexpr (std::is_same_v<T, bool>) {
      return {{"bool", held}};
    } else if constexpr (std::is_same_v<T, std::int64_t> || std::is_same_v<T, std::uint64_t>) {
      // Decimal text carries the full 64-bit range, even through a JSON reader that holds numbers
      // as doubles and loses exactness above 2^53.
      return {{"integer", std::to_string(held)}};
    } else if constexpr (std::is_same_v<T, double>) {
      // Sixteen hex digits and the closing null. The bit pattern is written instead of a decimal,
      // so 1.0 becomes "3ff0000000000000" and -0.0 differs from 0.0.
      char bits[17];
      std::snprintf(bits, sizeof bits, "%016llx",
                    static_cast<unsigned long long>(std::bit_cast<std::uint64_t>(held)));
      return {{"real", bits}};
    } else if constexpr (std::is_same_v<T, vt::plist::String>) {
      return {{"string", held.str()}};
    } else if constexpr (std::is_same_v<T, vt::plist::Data>) {
      return {{"data", hex_of(held.data(), held.size())}};
    } else if constexpr (std::is_same_v<T, vt::plist::Date>) {
      return {{"date", held.seconds()}};
    } else if constexpr (std::is_same_v<T, vt::plist::Uid>) {
      return {{"uid", held.value}};
    } else if constexpr (std::is_same_v<T, vt::plist::Array>) {
      Json out = Json::array();
      for (const Value& element : held) out.push_back(describe(element));
      return {{"array", out}};
    } else {
      // Dictionaries end up here, as a list of pairs that keeps the order of the entries: one
      // entry a = true gives {"dict":[["a",{"bool":true}]]}.
      Json out = Json::array();
      for (const auto& entry : held)
        out.push_back(Json::array({entry.key.str(), describe(entry.value)}));
      return {{"dict", out}};
    }
  });
}

void save(const std::string& path, std::string_view bytes) {
  // Binary mode keeps the encoded bytes as they are, with no line-end conversion on any platform.
  std::ofstream(path, std::ios::binary)
      .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

int write_fixtures(const std::string& dir) {
  for (const auto& fixture : vt::testing::plist_fixtures()) {
    const std::string base = dir + "/" + fixture.name;
    save(base + ".bin", vt::plist::write_binary(fixture.value));
    // The flag decides which fixtures get an XML file; a flagged one must be expressible in XML,
    // because the result is dereferenced directly.
    if (fixture.xml) save(base + ".xml", *vt::plist::write_xml(fixture.value));
    save(base + ".json", describe(fixture.value).dump());
  }
  return 0;
}

int describe_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  const auto value = vt::plist::read_plist(bytes.str());
  // A file the reader rejects gives its message on stderr and exit code 1, with nothing on stdout
  // that could pass for a description.
  if (!value) {
    std::cerr << value.error().message << "\n";
    return 1;
  }
  std::cout << describe(*value).dump() << "\n";
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  // Both commands take exactly one argument. With any other count the command stays empty, matches
  // neither name and ends in the usage text with exit code 2, so argv[2] is read only when it
  // exists.
  const std::string command = argc == 3 ? argv[1] : "";
  if (command == "write") return write_fixtures(argv[2]);
  if (command == "describe") return describe_file(argv[2]);
  std::cerr << "usage: plist-probe write DIR | describe FILE\n";
  return 2;
}
