/*
 * Holds read_json_events to nlohmann's parser as the reference. Trace writes the events it
 * receives as one line of text, and NlohmannTrace feeds nlohmann's callbacks into a Trace of its
 * own, so the two readers can be compared as strings. expect_as_nlohmann runs both on one
 * document; a fixed list and a run of random mutations go through it. The last two tests use Trace
 * alone, for early stopping and deep nesting.
 */
#include "base/json_events.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <vector>

namespace vt::base {
namespace {

using nlohmann::json;

// The events as one line of text, the same for both readers: texts in JSON quoting,
// numbers and booleans as "#".
class Trace final : public JsonEvents {
 public:
  std::string text;
  int stop_after = -1;  // events to take before stopping; -1 for all

  bool begin_object() override { return add("{"); }
  bool end_object() override { return add("}"); }
  bool begin_array() override { return add("["); }
  bool end_array() override { return add("]"); }
  // The k and s prefixes keep a key apart from a string value with the same text.
  bool key(std::string_view name) override { return add("k" + json(std::string(name)).dump()); }
  bool string(std::string_view value) override {
    return add("s" + json(std::string(value)).dump());
  }
  bool null() override { return add("n"); }
  bool other_scalar() override { return add("#"); }

 private:
  bool add(const std::string& event) {
    text += event + " ";
    // The event is recorded before the count is checked, so the one that stops the reading shows
    // in the text too.
    return stop_after < 0 || --stop_after >= 0;
  }
};

// Booleans and all three number callbacks become other_scalar, because JsonEvents does not tell
// them apart.
class NlohmannTrace final : public json::json_sax_t {
 public:
  Trace trace;

  bool null() override { return trace.null(); }
  bool boolean(bool) override { return trace.other_scalar(); }
  bool number_integer(number_integer_t) override { return trace.other_scalar(); }
  bool number_unsigned(number_unsigned_t) override { return trace.other_scalar(); }
  bool number_float(number_float_t, const string_t&) override { return trace.other_scalar(); }
  bool string(string_t& value) override { return trace.string(value); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return trace.begin_object(); }
  bool key(string_t& name) override { return trace.key(name); }
  bool end_object() override { return trace.end_object(); }
  bool start_array(std::size_t) override { return trace.begin_array(); }
  bool end_array() override { return trace.end_array(); }
  // Returning false makes sax_parse report a refusal as its result instead of throwing.
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override {
    return false;
  }
};

// Both readers accept or refuse `text` alike, and an accepted one gives the same events.
void expect_as_nlohmann(const std::string& text) {
  NlohmannTrace theirs;
  const bool they_accept = json::sax_parse(text, &theirs);
  Trace ours;
  const bool we_accept = read_json_events(text, ours);
  // The document is shown as a list of byte values, because it may hold invalid UTF-8, which
  // dump() would throw on.
  ASSERT_EQ(we_accept, they_accept)
      << json(json::binary_t(std::vector<std::uint8_t>(text.begin(), text.end()))).dump();
  // Events are compared only for accepted documents; for a refused one, just the refusal has to
  // agree.
  if (we_accept) {
    EXPECT_EQ(ours.text, theirs.trace.text) << text;
  }
}

TEST(JsonEvents, AcceptsAndRefusesWhatNlohmannDoes) {
  // Some number cases sit around the limits of a double: 1e308 fits and 1.8e308 does not. The runs
  // of 299 nines and 310 sevens lie on either side of the 300-digit length from which the reader
  // converts a number without an exponent to check that it is finite.
  const std::vector<std::string> cases = {
      // Values at the top, with and without space and a byte order mark.
      "{}", "[]", "0", "-0", "1.5e+3", "\"\"", "null", "true", "false", " \t\r\n[ ] \n",
      "\xef\xbb\xbf{}", "\xef\xbb{}", "\xef", "", "   ", "[] []", "{} x", "nul", "truex", "[true1]",
      // Structure.
      "{\"a\":1}", "{\"a\":1,}", "{,}", "{\"a\"}", "{\"a\":}", "{\"a\" 1}", "{1:2}", "[1,]", "[,1]",
      "[1 2]", "[[[]]]", "[[]", "]", "{\"a\":[{\"b\":null}],\"a\":{}}", "[1,[2,[3,{\"x\":[]}]]]",
      // Numbers.
      "01", "-", "-01", "1.", ".5", "+1", "1e", "1e+", "1E-7", "-0.0e0", "Infinity", "NaN",
      "123456789012345678901234567890", "-9223372036854775809", "[1.5,-2,3e2]", "1e308", "1.8e308",
      "-1e400", "1e400", "1E+400", "1e-400", "-0.0001e-400", "0e99999999999999999999", "0.00e400",
      "1e99999999999999999999", "123.456e306", "0.0001e312", std::string(310, '7'),
      std::string(299, '9'), "0." + std::string(400, '0') + "1e90",
      // Texts: escapes, surrogate pairs, control characters, UTF-8.
      "\"a\\\"b\\\\c\\/d\\b\\f\\n\\r\\t\"", "\"\\u0041\\u00e9\\u20ac\"", "\"\\ud83d\\ude00\"",
      "\"\\ud83d\"", "\"\\ud83dx\"", "\"\\ud83d\\u0041\"", "\"\\ude00\"", "\"\\u12\"",
      "\"\\u12g4\"", "\"\\x\"", "\"\\u0000\"", "\"a\tb\"", "\"a\nb\"", std::string("\"a\0b\"", 5),
      "\"abc", "\"\\", "\"caf\xc3\xa9\"", "\"\xe2\x82\xac \xf0\x9f\x98\x80\"", "\"\xc3\"",
      "\"\xc0\xaf\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xff\"", "\"\x80\"",
      "\"ab\xe2\x82\"", "{\"k\\u00e9y\":\"v\"}",
      "{\"caf\xc3\xa9\":[\"long text well past eight bytes\"]}"};
  for (const std::string& text : cases) expect_as_nlohmann(text);
}

// Bytes of a document changed at random, many times over: every result as nlohmann's.
TEST(JsonEvents, MutatedDocumentsReadAsNlohmannReadsThem) {
  const std::string seed =
      "{\"apps\": [{\"ApplicationType\": \"User\", \"CFBundleIdentifier\": \"com.ex.a\", "
      "\"n\": -12.5e3, \"ok\": true, \"name\": \"Caf\xc3\xa9 \\u00e9\\ud83d\\ude00\\n\"},\n"
      "  {\"x\": [null, false, 0, {}], \"\": \"\\\\\\\"\"}]}";
  // The second part needs its length of 12 spelled out, since its first byte is a zero that would
  // otherwise end the string.
  const std::string alphabet = std::string("{}[]\":,\\/ \t\n0123456789-+.eEuUdDabfnrtx") +
                               std::string("\x00\x1f\x7f\x80\xbf\xc3\xe2\xed\xef\xf0\xf4\xff", 12);
  // A fixed seed makes each run try the same documents, so a failure can be repeated.
  std::mt19937 random(20261217);
  for (int round = 0; round < 4000; ++round) {
    std::string text = seed;
    // One to three changes keep the text close to valid JSON, so the readers get well into it.
    // They also cannot empty it, which keeps the modulo by text.size() below valid.
    const int changes = 1 + static_cast<int>(random() % 3);
    for (int c = 0; c < changes; ++c) {
      const std::size_t at = random() % text.size();
      switch (random() % 3) {
        case 0:
          text[at] = alphabet[random() % alphabet.size()];
          break;
        case 1:
          text.erase(at, 1);
          break;
        default:
          text.insert(at, 1, alphabet[random() % alphabet.size()]);
          break;
      }
    }
    expect_as_nlohmann(text);
    // An ASSERT in the helper returns only from the helper, so the loop has to check for failure
    // itself; otherwise later rounds would go on.
    if (testing::Test::HasFailure()) return;
  }
}

TEST(JsonEvents, AReaderThatStopsEndsTheReadingThere) {
  Trace trace;
  trace.stop_after = 2;
  EXPECT_FALSE(read_json_events("[1, 2, 3]", trace));
  // With stop_after at 2, the bracket leaves 1, the first number 0, and the second makes it -1 and
  // is refused, so 3 is never read.
  EXPECT_EQ(trace.text, "[ # # ");
}

TEST(JsonEvents, NestingAsDeepAsTheInputAllows) {
  // Open containers are kept in a vector rather than in recursive calls, so this depth does not
  // use up the call stack.
  const std::string deep = std::string(100000, '[') + std::string(100000, ']');
  Trace trace;
  EXPECT_TRUE(read_json_events(deep, trace));
  EXPECT_FALSE(read_json_events(std::string(100000, '['), trace));
}

}  // namespace
}  // namespace vt::base
