// Hostile input for every reader: each case must be refused with an error, never
// crash, hang or exhaust memory. Files that the fuzzers found are kept under
// fuzz/crashes/ and replayed at the end.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../tests/support/plist_fixtures.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

// A binary property list from raw objects: 1-byte offsets and references unless told.
struct Binary {
  // Each string is one complete encoded object, marker byte included, and its position in the list
  // is the number that references use.
  std::vector<std::string> objects = {};
  std::uint64_t top = 0;
  std::optional<std::uint64_t> count = std::nullopt;      // the trailer's object count
  std::optional<std::uint64_t> table = std::nullopt;      // the trailer's offset-table offset
  std::optional<std::uint8_t> bad_offset = std::nullopt;  // replaces the offset of object 0
  // Goes into the trailer only. The references inside the objects must already be encoded at this
  // width, as bytes() copies objects unchanged.
  std::uint8_t ref_width = 1;

  // Lays out the header, the objects, their offset table and a 32-byte trailer: six zeros, two
  // widths and three eight-byte numbers. An override changes one field and leaves the rest well
  // formed, so that a case breaks only what it means to break.
  std::string bytes() const {
    std::string out = "bplist00";
    std::vector<std::size_t> offsets;
    for (const auto& object : objects) {
      // Taken before the append, so that it points at the marker byte; the first object lands at
      // 8, right after the header.
      offsets.push_back(out.size());
      out += object;
    }
    const std::size_t table_at = out.size();
    // One byte reaches offsets up to 255. The chain of 513 arrays takes 8 + 512 * 3 + 1 = 1545
    // bytes and needs two. Objects past 64 KiB would need a third byte, which this builder does
    // not write.
    const unsigned width = out.size() > 255 ? 2 : 1;
    for (std::size_t i = 0; i < offsets.size(); ++i) {
      const std::size_t offset = i == 0 && bad_offset ? *bad_offset : offsets[i];
      if (width == 2) out.push_back(static_cast<char>(offset >> 8));
      out.push_back(static_cast<char>(offset & 0xff));
    }
    out.append(6, '\0');
    out.push_back(static_cast<char>(width));
    out.push_back(static_cast<char>(ref_width));
    // Big-endian, highest byte first; the cast keeps the low eight bits of each shift.
    const auto be8 = [&](std::uint64_t v) {
      for (int shift = 56; shift >= 0; shift -= 8) out.push_back(static_cast<char>(v >> shift));
    };
    be8(count.value_or(objects.size()));
    be8(top);
    be8(table.value_or(table_at));
    return out;
  }
};

// Object i is an array holding `refs`.
std::string array_of(std::initializer_list<std::uint8_t> refs) {
  // The low four bits of the marker hold the count, so two references give 0xa2. At most 14 fit,
  // as 15 announces that a separate count follows.
  std::string out(1, static_cast<char>(0xa0 | refs.size()));
  for (const auto ref : refs) out.push_back(static_cast<char>(ref));
  return out;
}

// Object i holds object i + 1 and the last array is empty, so `length` arrays nest exactly
// `length` deep. The length must be at least 1, or there is no top object.
std::string chain_of_arrays(int length) {
  Binary binary;
  for (int i = 0; i < length; ++i) {
    // Two-byte references, so the chain may be longer than 255.
    std::string object = "\xa1";
    // For the last object this names the object itself, but that encoding is dropped below in
    // favour of the empty array, so the chain has no cycle.
    const int next = i + 1 < length ? i + 1 : i;
    object.push_back(static_cast<char>(next >> 8));
    object.push_back(static_cast<char>(next & 0xff));
    binary.objects.push_back(i + 1 < length ? object : std::string("\xa0"));
  }
  // Must match the two bytes pushed for each reference; at width 1 the high byte alone would be
  // read as the reference.
  binary.ref_width = 2;
  return binary.bytes();
}

// Each of 40 arrays holds the next one twice: 2^40 values from a few hundred bytes.
std::string doubling_arrays() {
  // Forty levels are far below the depth limit and nothing refers back, so neither of those checks
  // can refuse this input; it takes the limit on expansion. The objects come to 8 + 39 * 3 + 1 =
  // 126 bytes with the header, so one-byte offsets suffice.
  Binary binary;
  for (std::uint8_t i = 0; i < 40; ++i) {
    binary.objects.push_back(
        i + 1 < 40 ? array_of({static_cast<std::uint8_t>(i + 1), static_cast<std::uint8_t>(i + 1)})
                   : array_of({}));
  }
  return binary.bytes();
}

// All openers come first, then all closers, with nothing in the middle. With "{a=" and ";}" the
// innermost dictionary therefore lacks a value, which does not matter at depth 513, where its
// opening brace is already refused.
std::string nested_text(std::string_view open, std::string_view close, int depth) {
  std::string out;
  for (int i = 0; i < depth; ++i) out += open;
  for (int i = 0; i < depth; ++i) out += close;
  return out;
}

// One byte over the limit, behind a header that makes read_plist pick the binary reader.
std::string oversized() {
  std::string out = "bplist00";
  out.resize(kMaxInputBytes + 1, ' ');
  return out;
}

// Each row names a fragment that the error message must contain, which proves that the input was
// refused for the intended reason and not by some other check. In the binary rows a length of 15
// in the marker means that an integer object follows with the real one: 5f 10 ff declares 255
// characters where the string supplies three.
TEST(PlistSafety, HostileInputIsRefusedByEveryReader) {
  const struct {
    std::string_view name;
    std::string bytes;
    std::string_view message;
  } cases[] = {
      {"array holding itself", Binary{.objects = {array_of({0})}}.bytes(), "reference cycle"},
      {"cycle through two arrays", Binary{.objects = {array_of({1}), array_of({0})}}.bytes(),
       "reference cycle"},
      {"dictionary value that is the dictionary",
       Binary{.objects = {std::string("\xd1\x01\x00", 3), "\x51k"}}.bytes(), "reference cycle"},
      {"nesting of 513 arrays", chain_of_arrays(513), "nesting deeper than 512"},
      {"shared arrays that double at each level", doubling_arrays(), "expand beyond"},
      {"object count beyond the input", Binary{.objects = {"\x08"}, .count = 1000}.bytes(),
       "object count"},
      {"offset table beyond the input", Binary{.objects = {"\x08"}, .table = 4000}.bytes(),
       "offset table"},
      {"object offset beyond the table", Binary{.objects = {"\x08"}, .bad_offset = 200}.bytes(),
       "object offset"},
      {"object offset inside the header", Binary{.objects = {"\x08"}, .bad_offset = 2}.bytes(),
       "object offset"},
      {"top object out of range", Binary{.objects = {"\x08"}, .top = 5}.bytes(), "top object"},
      {"reference out of range", Binary{.objects = {array_of({9})}}.bytes(),
       "reference out of range"},
      {"string longer than the input",
       Binary{.objects = {"\x5f\x10\xff"
                          "abc"}}
           .bytes(),
       "beyond the input"},
      {"data length of 2^64-1",
       Binary{.objects = {std::string("\x4f\x13") + std::string(8, '\xff')}}.bytes(),
       "beyond the input"},
      {"array count beyond the input", Binary{.objects = {"\xaf\x12\x7f\xff\xff\xff"}}.bytes(),
       "beyond the input"},
      {"count that is not an integer",
       Binary{.objects = {"\xaf\x51"
                          "a"}}
           .bytes(),
       "malformed count"},
      {"reference width of nine", Binary{.objects = {"\x08"}, .ref_width = 9}.bytes(), "width"},
      {"key that is not a string", Binary{.objects = {"\xd1\x01\x01", "\x10\x01"}}.bytes(), "key"},
      {"uid wider than 64 bits",
       Binary{.objects = {std::string("\x88") + std::string(9, '\1')}}.bytes(), "uid"},
      {"unknown object type", Binary{.objects = {"\x70"}}.bytes(), "unsupported object"},
      {"date cut short", Binary{.objects = {"\x33\x00"}}.bytes(), "date"},
      {"binary over 64 MiB", oversized(), "64 MiB"},
      {"XML nesting of 513 arrays",
       "<plist>" + nested_text("<array>", "</array>", 513) + "</plist>", "nesting deeper"},
      {"XML entity expansion",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY a \"aaaaaaaaaa\">"
       "<!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">]><plist><string>&b;</string></plist>",
       "entity"},
      {"XML external entity",
       "<?xml version=\"1.0\"?><!DOCTYPE plist [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
       "<plist><string>&x;</string></plist>",
       "entity"},
      {"XML key without a value", "<plist><dict><key>a</key></dict></plist>", "without a value"},
      {"XML value without a key", "<plist><dict><string>a</string></dict></plist>",
       "without a key"},
      {"XML unknown element", "<plist><set/></plist>", "unknown element"},
      {"XML cut short", "<plist><array><string>abc", "XML"},
      {"XML two values", "<plist><true/><false/></plist>", "more than one"},
      {"XML bad base64", "<plist><data>a*b=</data></plist>", "data"},
      {"XML bad date", "<plist><date>2024-02-30T00:00:00Z</date></plist>", "date"},
      {"XML over 64 MiB", "<plist>" + std::string(kMaxInputBytes, ' ') + "</plist>", "64 MiB"},
      {"text nesting of 513 lists", nested_text("(", ")", 513), "nesting deeper"},
      {"text nesting of 513 dictionaries", nested_text("{a=", ";}", 513), "nesting deeper"},
      {"text unterminated string", "{ a = \"open ; }", "unterminated"},
      {"text odd data", "( <0a0> )      ", "malformed data"},
      {"text missing semicolon", "{ a = b }       ", "expected ';'"},
      {"text over 64 MiB", "(" + std::string(kMaxInputBytes, ' ') + ")", "64 MiB"},
  };
  for (const auto& c : cases) {
    const auto value = read_plist(c.bytes);
    // An ASSERT leaves the test at the first row that is wrongly accepted, because error() below
    // may be called only on a failed result.
    ASSERT_FALSE(value) << c.name;
    EXPECT_EQ(value.error().code, base::ErrorCode::IncompleteRead) << c.name;
    EXPECT_NE(value.error().message.find(c.message), std::string::npos)
        << c.name << ": " << value.error().message;
  }
}

// Sharing costs nothing in the input but everything in the tree: each reference to a
// string is a copy of it, and the copies may come to 256 times the input. 2 x 4096
// copies of 16 KiB are 128 MiB from 25 KiB.
TEST(PlistSafety, SharedStringsAreChargedAtEveryReference) {
  // About 25 KiB of input allows roughly 6 MiB of output, far less than the 128 MiB that the
  // copies would take.
  const auto refused = read_plist(vt::testing::shared_string_bplist(4096, 16384));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().code, base::ErrorCode::IncompleteRead);
  EXPECT_NE(refused.error().message.find("expand beyond 256 times the input"), std::string::npos)
      << refused.error().message;
  // Within the budget the same shape reads, every copy whole.
  const auto read = read_plist(vt::testing::shared_string_bplist(100, 16384));
  // 2 x 100 copies of 16 KiB are about 3.1 MiB, under the budget of at least 4 MiB that the 16 KiB
  // string alone earns.
  ASSERT_TRUE(read) << read.error().message;
  // The last copy in the second array, the one that would suffer first if the budget ran out
  // midway.
  EXPECT_EQ(read->as_array()->at(1).as_array()->at(99).as_string()->size(), 16384u);
}

// A byte above 0x7f in an ASCII string reads as U+FFFD, three bytes for one, and is
// charged as such: 2 x 50 copies of 16 KiB of them are 1.6 MiB as sent, 4.7 MiB read,
// over the 4.0 MiB budget of a 16 KiB input.
TEST(PlistSafety, RepairedStringsAreChargedAtTheirRepairedSize) {
  const auto refused = read_plist(vt::testing::shared_string_bplist(50, 16384, '\xe9'));
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message.find("expand beyond 256 times the input"), std::string::npos)
      << refused.error().message;
  // 2 x 20 copies at three times 16 KiB are about 1.9 MiB, within the budget even at the repaired
  // size.
  const auto read = read_plist(vt::testing::shared_string_bplist(20, 16384, '\xe9'));
  ASSERT_TRUE(read) << read.error().message;
  // A view into the tree that `read` owns, so it is valid only while `read` lives.
  const std::string_view copy = *read->as_array()->at(0).as_array()->at(19).as_string();
  ASSERT_EQ(copy.size(), 3u * 16384);
  EXPECT_EQ(copy.substr(0, 6), "\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(PlistSafety, NestingOf512IsAcceptedEverywhere) {
  // Together with the refusals at 513 above, this pins the limit to exactly kMaxDepth.
  EXPECT_TRUE(read_plist(chain_of_arrays(512)));
  // The enclosing plist element does not count as a level.
  EXPECT_TRUE(read_plist("<plist>" + nested_text("<array>", "</array>", 512) + "</plist>"));
  // Lists only: nested_text cannot build an acceptable dictionary, as its innermost key would have
  // no value.
  EXPECT_TRUE(read_plist(nested_text("(", ")", 512)));
}

// The expected strings also fix how many replacement characters appear. In the XML row with three
// faults, the surrogate ed a0 80 gives three, the overlong c0 af gives two and the cut e2 82 gives
// one, while the letters between them survive.
TEST(PlistSafety, BrokenTextDecodesWithReplacementCharacters) {
  const std::string fffd = "\xef\xbf\xbd";
  const struct {
    std::string_view name;
    std::string bytes;
    std::string expected;
  } cases[] = {
      {"binary UTF-16 with a lone high surrogate",
       Binary{.objects = {std::string("\x62\xd8\x3d\x00\x41", 5)}}.bytes(), fffd + "A"},
      {"binary UTF-16 with a lone low surrogate",
       Binary{.objects = {std::string("\x62\x00\x41\xdc\x00", 5)}}.bytes(), "A" + fffd},
      {"binary ASCII string with a high byte",
       Binary{.objects = {"\x53"
                          "a\xff"
                          "b"}}
           .bytes(),
       "a" + fffd + "b"},
      {"XML with bytes that are not UTF-8",
       "<plist><string>a\xff\xfe"
       "b</string></plist>",
       "a" + fffd + fffd + "b"},
      {"XML declared UTF-8 with a UTF-8 surrogate, an overlong slash and a cut sequence",
       "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist><string>a\xed\xa0\x80"
       "b\xc0\xaf"
       "c\xe2\x82</string></plist>",
       "a" + fffd + fffd + fffd + "b" + fffd + fffd + "c" + fffd},
      {"text with bytes that are not UTF-8", "( \"a\xc3\" )    ", "a" + fffd},
      {"text \\U escape of a lone surrogate", "( \"\\UD800x\" )   ", fffd + "x"},
  };
  for (const auto& c : cases) {
    const auto value = read_plist(c.bytes);
    ASSERT_TRUE(value) << c.name << ": " << value.error().message;
    // The rows in the text form wrap their string in a list, and the others hold it at the top;
    // either way this points into `value`.
    const Value* text = value->as_array() ? &value->as_array()->at(0) : &*value;
    // Checked before the dereference below, since as_string() answers null for a value of another
    // type.
    ASSERT_TRUE(text->as_string()) << c.name;
    EXPECT_EQ(*text->as_string(), c.expected) << c.name;
  }
}

// Inputs on which a fuzzer once failed; each must now read or be refused cleanly.
TEST(PlistSafety, FuzzerFindingsStayFixed) {
  const char* source_dir = std::getenv("VT_SOURCE_DIR");
  // Has to stop the test here, because building a path from a null pointer is undefined.
  ASSERT_NE(source_dir, nullptr) << "run through ctest, which sets VT_SOURCE_DIR";
  const auto folder = std::filesystem::path(source_dir) / "fuzz" / "crashes";
  // A missing folder fails the test with a plain message instead of an exception from the
  // iterator. An empty folder passes.
  ASSERT_TRUE(std::filesystem::is_directory(folder));
  for (const auto& file : std::filesystem::directory_iterator(folder)) {
    // Binary mode keeps the bytes exactly as stored on platforms that translate line endings.
    std::ifstream in(file.path(), std::ios::binary);
    std::stringstream bytes;
    bytes << in.rdbuf();
    // Either outcome passes; what counts is that the call returns.
    const auto value = read_plist(bytes.str());
    // Whatever was read is also sent through both writers, so that odd but accepted trees are
    // tried there too. Their results do not matter.
    if (value) {
      (void)write_binary(*value);
      (void)write_xml(*value);
    }
  }
}

}  // namespace
}  // namespace vt::plist
