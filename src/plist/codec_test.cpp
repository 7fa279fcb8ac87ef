/*
 * Checks the property-list readers and writers by round trips, by exact expected output and by
 * hand-built input that must be accepted or refused. Shared fixtures go through the binary form
 * and, where they allow it, the XML form. The other tests each pin a narrower behaviour, such as
 * byte layout, escaping, the choice of reader or the limits of numbers. They keep no state between
 * them, so their order does not matter.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../../tests/support/plist_fixtures.hpp"
#include "plist/read.hpp"
#include "plist/write.hpp"

namespace vt::plist {
namespace {

using testing::plist_dict;
using testing::plist_fixtures;
using testing::plist_identical;

TEST(PlistCodec, EveryFixtureSurvivesBothWritersWithItsOrder) {
  for (const auto& fixture : plist_fixtures()) {
    const std::string binary = write_binary(fixture.value);
    const auto from_binary = read_plist(binary);
    ASSERT_TRUE(from_binary) << fixture.name << ": " << from_binary.error().message;
    EXPECT_TRUE(plist_identical(*from_binary, fixture.value)) << fixture.name;
    // Writing what was read gives the same bytes again.
    EXPECT_EQ(write_binary(*from_binary), binary) << fixture.name;
    // A fixture without the xml flag holds something that is tested in the binary form only, so
    // the XML half is skipped instead of failing.
    if (!fixture.xml) continue;
    const auto xml = write_xml(fixture.value);
    ASSERT_TRUE(xml) << fixture.name << ": " << xml.error().message;
    const auto from_xml = read_plist(*xml);
    ASSERT_TRUE(from_xml) << fixture.name << ": " << from_xml.error().message;
    EXPECT_TRUE(plist_identical(*from_xml, fixture.value)) << fixture.name;
  }
}

TEST(PlistCodec, DatesAndNaNKeepTheirBitsThroughTheBinaryForm) {
  const std::uint64_t date_bits = 0x41c69ee5f1c0ab12;  // a date with a fraction of a second
  // A quiet NaN with payload 0x123. Both values are compared as 64-bit patterns below, because a
  // NaN never equals itself as a double and a changed payload would otherwise go unseen.
  const std::uint64_t nan_bits = 0x7ff8000000000123;
  const Value value(Array{Date{date_bits}, std::bit_cast<double>(nan_bits)});
  const auto read = read_binary(write_binary(value));
  ASSERT_TRUE(read);
  EXPECT_EQ((*read->as_array())[0].as_date()->bits, date_bits);
  EXPECT_EQ(std::bit_cast<std::uint64_t>(*(*read->as_array())[1].as_real()), nan_bits);
}

TEST(PlistCodec, BinaryWriterSharesEqualScalarsButNotContainers) {
  const Value value(Array{"a", "a", Array{}, Array{}, 1, 1u});
  // Objects are numbered in the order written: the root is 0, "a" is 1, the two empty arrays are 2
  // and 3, and the integer is 4. The root takes 7 bytes from offset 8, so "a" starts at 0x0f, and
  // the offset table follows the last object at 0x15. The explicit length is needed because the
  // trailer holds NUL bytes, at which a plain C string would end. "\x51" and "a" are separate
  // literals because the a would otherwise be read as another hex digit.
  const std::string expected(
      "bplist00"
      "\xa6\x01\x01\x02\x03\x04\x04"  // the array: refs to 1, 1, 2, 3, 4, 4
      "\x51"
      "a"  // one "a"
      "\xa0"
      "\xa0"
      "\x10\x01"              // one 1 for both integer kinds
      "\x08\x0f\x11\x12\x13"  // offsets
      "\0\0\0\0\0\0\x01\x01"
      "\0\0\0\0\0\0\0\x05"
      "\0\0\0\0\0\0\0\0"
      "\0\0\0\0\0\0\0\x15",
      8 + 7 + 2 + 1 + 1 + 2 + 5 + 32);
  EXPECT_EQ(write_binary(value), expected);
}

// The writers share each key text among the dictionaries that hold it, as keys move
// between positions from one dictionary to the next; the empty key sorts first.
TEST(PlistCodec, SharedKeysReadBackUnderTheirOwnValues) {
  const Value value(Array{plist_dict({{"", 1}}), plist_dict({{"b", 2}, {"a", 3}}),
                          plist_dict({{"b", 4}}), plist_dict({{"a", 5}, {"", 6}})});
  // The canonical writer is expected to sort keys inside each dictionary, so {b, a} becomes {a,
  // b}, while the array elements stay in place. The plain writer is compared with the unsorted
  // value.
  const Value sorted(Array{plist_dict({{"", 1}}), plist_dict({{"a", 3}, {"b", 2}}),
                           plist_dict({{"b", 4}}), plist_dict({{"", 6}, {"a", 5}})});
  for (const auto& [bytes, expected] : {std::pair{write_binary(value), &value},
                                        std::pair{write_binary_canonical(value), &sorted}}) {
    const auto read = read_binary(bytes);
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_TRUE(plist_identical(*read, *expected));
  }
}

TEST(PlistCodec, XmlWriterUsesAppleLayoutWithOneTabPerLevel) {
  const Value value(plist_dict({{"name", "A & B"},
                                {"list", Array{1, Array{}, true}},
                                {"raw", Data{'h', 'i'}},
                                {"when", Date::from_seconds(1.75)}}));
  // The whole text is compared, so any change of white space fails here. The top dictionary has no
  // indent, its keys have one tab and the elements of the inner array two. The empty array
  // collapses to one tag, and the date 1.75 loses its fraction and becomes second 01.
  EXPECT_EQ(*write_xml(value),
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
            "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
            "<plist version=\"1.0\">\n"
            "<dict>\n"
            "\t<key>name</key>\n"
            "\t<string>A &amp; B</string>\n"
            "\t<key>list</key>\n"
            "\t<array>\n"
            "\t\t<integer>1</integer>\n"
            "\t\t<array/>\n"
            "\t\t<true/>\n"
            "\t</array>\n"
            "\t<key>raw</key>\n"
            "\t<data>aGk=</data>\n"
            "\t<key>when</key>\n"
            "\t<date>2001-01-01T00:00:01Z</date>\n"
            "</dict>\n"
            "</plist>\n");
}

// Text between the markup escapes and the CR, and every other character, UTF-8 beyond
// ASCII included, kept as it stands; dates at both ends of the years a date may hold.
TEST(PlistCodec, XmlWriterEscapesOnlyMarkupAndCarriageReturns) {
  const struct {
    Value value;
    std::string_view element;
  } cases[] = {
      {Value("a<b>&c\r\n\td"), "<string>a&lt;b&gt;&amp;c&#13;\n\td</string>"},
      {Value("Caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"'"),
       "<string>Caf\xc3\xa9 \xf0\x9f\x98\x80 \x7f\"'</string>"},
      {Value("&&"), "<string>&amp;&amp;</string>"},
      {Value(Date::from_seconds(-63113904000.0)), "<date>0001-01-01T00:00:00Z</date>"},
      {Value(Date::from_seconds(252423993599.5)), "<date>9999-12-31T23:59:59Z</date>"},
      {Value(Date::from_seconds(-0.5)), "<date>2000-12-31T23:59:59Z</date>"},
  };
  for (const auto& c : cases) {
    const auto xml = write_xml(c.value);
    ASSERT_TRUE(xml) << c.element;
    // Searching for the element together with the closing plist tag ties the match to the end of
    // the document and leaves the header out of the comparison. The -0.5 case shows rounding down:
    // it gives the last second of 2000, not the first of 2001.
    EXPECT_NE(xml->find(std::string(c.element) + "\n</plist>"), std::string::npos) << *xml;
  }
}

TEST(PlistCodec, XmlWriterRefusesWhatXmlCannotCarry) {
  // In turn: a control character, a byte that is not valid UTF-8, a date that is not a number, a
  // date past the year 9999 (which ends at about 2.5e11 seconds), and a control character in a key
  // instead of a value.
  const Value cases[] = {
      Value("bell\x07"),
      Value("bad \xff utf-8"),
      Value(Date::from_seconds(std::numeric_limits<double>::quiet_NaN())),
      Value(Date::from_seconds(1e12)),
      Value(plist_dict({{"key\x01", 1}})),
  };
  for (const auto& value : cases) EXPECT_FALSE(write_xml(value)) << kind_name(value.kind());
}

TEST(PlistCodec, FormIsPickedFromTheBytes) {
  // The third row opens with "<" yet is data in the text form, since only hex digits and spaces
  // come before ">". In rows that are not readable, kind is never looked at. "bplist00" alone is
  // exactly 8 bytes, so it passes the length check and fails in the binary reader.
  const struct {
    std::string_view bytes;
    bool readable;
    Kind kind;
  } cases[] = {
      {"\xef\xbb\xbf  <?xml version=\"1.0\"?><plist><array/></plist>", true, Kind::Array},
      {"\n<plist version=\"1.0\"><string>x</string></plist>", true, Kind::String},
      {"<0a0b 0c0d>    ", true, Kind::Data},
      {"  { a = b; }  ", true, Kind::Dict},
      {"(a)", false, Kind::Array},  // fewer than 8 bytes
      {"bplist00", false, Kind::Dict},
      {"bplist00 and then rubbish that is not a trailer", false, Kind::Dict},
  };
  for (const auto& c : cases) {
    const auto value = read_plist(c.bytes);
    ASSERT_EQ(value.has_value(), c.readable) << c.bytes;
    if (value) {
      EXPECT_EQ(value->kind(), c.kind) << c.bytes;
    } else {
      EXPECT_EQ(value.error().code, base::ErrorCode::IncompleteRead);
    }
  }
}

TEST(PlistCodec, XmlReaderAcceptsWhatAppleAndOthersWrite) {
  const std::string_view xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
      "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" "
      "\"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
      "<plist version=\"1.0\"><array>\n"
      "  <integer> 0x1F </integer><integer>-9223372036854775808</integer>\n"
      "  <real>nan</real><real>-infinity</real><real>+1.5e3</real>\n"
      "  <data>\n    aGVs\n    bG8=\n  </data>\n"
      "  <dict><key>CF$UID</key><integer>7</integer></dict>\n"
      "  <string>&#x1F600;&lt;&#13;</string><string/>\n"
      "</array></plist>";
  const auto value = read_xml(xml);
  ASSERT_TRUE(value) << value.error().message;
  const Array& items = *value->as_array();
  // The size is asserted first because the indexing below relies on nine elements. The dictionary
  // whose only key is CF$UID counts as one of them and comes back as a Uid, not as a Dict.
  ASSERT_EQ(items.size(), 9u);
  EXPECT_EQ(items[0], Value(31));
  EXPECT_EQ(items[1], Value(std::numeric_limits<std::int64_t>::min()));
  EXPECT_TRUE(std::isnan(*items[2].as_real()));
  EXPECT_EQ(items[3], Value(-std::numeric_limits<double>::infinity()));
  EXPECT_EQ(items[4], Value(1500.0));
  EXPECT_EQ(items[5], Value(Data{'h', 'e', 'l', 'l', 'o'}));
  EXPECT_EQ(items[6], Value(Uid{7}));
  EXPECT_EQ(items[7], Value("\xf0\x9f\x98\x80<\r"));
  EXPECT_EQ(items[8], Value(""));
}

TEST(PlistCodec, XmlRealsOutOfRangeSaturate) {
  const auto value = read_xml(
      "<plist version=\"1.0\"><array><real>1e400</real><real>-1e400</real>"
      "<real>1e-400</real><real>-1e-400</real></array></plist>");
  ASSERT_TRUE(value) << value.error().message;
  const Array& items = *value->as_array();
  ASSERT_EQ(items.size(), 4u);
  constexpr double kInf = std::numeric_limits<double>::infinity();
  EXPECT_EQ(*items[0].as_real(), kInf);
  EXPECT_EQ(*items[1].as_real(), -kInf);
  EXPECT_EQ(*items[2].as_real(), 0.0);
  // 0.0 and -0.0 compare equal, so the sign bit is checked separately: an underflow must keep the
  // sign of its text.
  EXPECT_FALSE(std::signbit(*items[2].as_real()));
  EXPECT_EQ(*items[3].as_real(), 0.0);
  EXPECT_TRUE(std::signbit(*items[3].as_real()));
}

TEST(PlistCodec, TextReaderReadsTheOldForm) {
  const auto value = read_text(
      "// a comment\n"
      "{\n"
      "  name = \"Tab\\there \\\"quoted\\\" \\U00e9\\ud83d\\ude00 \\101\";\n"
      "  bare = com.example.app-1_2/x:y$;\n"
      "  list = (one, 'two', (), <00ff 10>,);\n"
      "  /* block */ empty = {};\n"
      "}\n");
  ASSERT_TRUE(value) << value.error().message;
  const Value expected(plist_dict({
      {"name", "Tab\there \"quoted\" \xc3\xa9\xf0\x9f\x98\x80 A"},
      {"bare", "com.example.app-1_2/x:y$"},
      {"list", Array{"one", "two", Array{}, Data{0x00, 0xff, 0x10}}},
      {"empty", Dict{}},
  }));
  EXPECT_TRUE(plist_identical(*value, expected));
}

TEST(PlistCodec, WideIntegersFitOrAreRefused) {
  // Wraps one encoded object in a minimal binary plist: header, object at offset 8, a one-byte
  // offset table and a 32-byte trailer. The last trailer byte is where the table starts, so a
  // 17-byte object gives 8 + 17 = 25.
  const auto binary_int = [](std::string_view object) {
    std::string out = "bplist00";
    out.append(object);
    out.push_back('\x08');  // offset of object 0
    out.append("\0\0\0\0\0\0\x01\x01", 8);
    out.append("\0\0\0\0\0\0\0\x01", 8);
    out.append("\0\0\0\0\0\0\0\0", 8);
    out.append(7, '\0');
    out.push_back(static_cast<char>(8 + object.size()));
    return out;
  };
  const std::string zero8(8, '\0'), ones8(8, '\xff');
  // Marker 0x14 announces a 16-byte integer, high bytes first. A value that fits in 64 bits is
  // accepted in spite of its width, and all ones reads as -1.
  const auto small = read_binary(binary_int("\x14" + zero8 + std::string(7, '\0') + "\x05"));
  ASSERT_TRUE(small);
  EXPECT_EQ(small->kind(), Kind::UInt);
  EXPECT_EQ(small->as_uint64(), 5u);
  const auto negative = read_binary(binary_int("\x14" + ones8 + ones8));
  ASSERT_TRUE(negative);
  EXPECT_EQ(*negative, Value(-1));
  // These are 2^64, -2^64 and a 32-byte integer. The last is refused for its width alone, as its
  // value is zero.
  for (const std::string& object :
       {"\x14" + std::string(7, '\0') + "\x01" + zero8, "\x14" + ones8 + zero8,
        "\x15" + zero8 + zero8 + zero8 + zero8}) {
    const auto wide = read_binary(binary_int(object));
    ASSERT_FALSE(wide);
    EXPECT_NE(wide.error().message.find("wider than 64 bits"), std::string::npos);
  }
  // One above the largest unsigned and one below the smallest signed 64-bit integer.
  EXPECT_FALSE(read_xml("<plist><integer>18446744073709551616</integer></plist>"));
  EXPECT_FALSE(read_xml("<plist><integer>-9223372036854775809</integer></plist>"));
}

}  // namespace
}  // namespace vt::plist
