/*
 * Pins down the icon file names, the limits on accepted bytes and the choice between keeping,
 * skipping and stopping. The tests work on paths and byte vectors in memory and touch no files.
 */
#include "device/icon_cache.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace vt::device {
namespace {

TEST(IconFileStem, KeepsLettersDigitsAndThreeMarksOfAnyScript) {
  // The id with a NUL is built with an explicit length of 8, since a plain literal would end at
  // the NUL and lose "byte". The emoji takes four bytes in UTF-8 but becomes a single underscore.
  const struct {
    std::string id;
    std::string stem;
  } cases[] = {
      {"com.apple.mobilesafari", "com.apple.mobilesafari"},
      {"com.example.my-app_2", "com.example.my-app_2"},
      {"a b/c\\d:e*f?g\"h<i>j|k~l+m", "a_b_c_d_e_f_g_h_i_j_k_l_m"},
      {"../../etc/passwd", ".._.._etc_passwd"},
      {"jp.co.\u30a2\u30d7\u30ea", "jp.co.\u30a2\u30d7\u30ea"},
      {"ru.\u043f\u0440\u0438\u043c\u0435\u0440", "ru.\u043f\u0440\u0438\u043c\u0435\u0440"},
      // Arabic-Indic digits (Nd), a Roman numeral (Nl), a superscript two (No).
      {"n\u0661\u0662\u216b\u00b2", "n\u0661\u0662\u216b\u00b2"},
      {"smile\U0001F600.app", "smile_.app"},
      {std::string("nul\0byte", 8), "nul_byte"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(icon_file_stem(c.id), c.stem) << c.id;
}

TEST(IconFileStem, CutsAfter200CharactersNotBytes) {
  EXPECT_EQ(icon_file_stem(std::string(201, 'a')), std::string(200, 'a'));
  // These are 199 letters plus a two-byte character: 200 characters in 201 bytes. A cut by bytes
  // would leave half of the last one.
  const std::string accented = std::string(199, 'a') + "\u00e9" + "zzz";
  EXPECT_EQ(icon_file_stem(accented), std::string(199, 'a') + "\u00e9");
  // The ids differ only in character 201, so they share a stem.
  EXPECT_EQ(icon_file_stem(std::string(200, 'b') + "1"),
            icon_file_stem(std::string(200, 'b') + "2"));
}

TEST(IconFileStem, NamesTheFileInsideTheIconsFolder) {
  const std::filesystem::path folder = "/data/devices/dev-0123456789ab/icons";
  EXPECT_EQ(icon_file_path(folder, "a b"), folder / "a_b.png");
  EXPECT_EQ(icon_file_path(folder, "a b"), icon_file_path(folder, "a_b"));
  EXPECT_EQ(icon_file_path(folder, ""), folder / ".png");
  // Appending an absolute path with operator/ would discard the folder. Turning the leading slash
  // into an underscore gives "_etc_x.png", which stays inside.
  EXPECT_EQ(icon_file_path(folder, "/etc/x").parent_path(), folder);
}

// Sizes below 4 get only as much of the signature as fits; the rest of a larger vector is zeros.
std::vector<std::uint8_t> png_of_size(std::size_t size) {
  std::vector<std::uint8_t> bytes(size, 0);
  const std::uint8_t start[] = {0x89, 0x50, 0x4e, 0x47};
  std::copy_n(start, std::min<std::size_t>(size, 4), bytes.begin());
  return bytes;
}

TEST(IsAcceptedIcon, SignatureStartAndSizeBounds) {
  EXPECT_FALSE(is_accepted_icon(png_of_size(0)));
  // All three bytes are right here, so it is the length alone that fails.
  EXPECT_FALSE(is_accepted_icon(png_of_size(3)));
  EXPECT_TRUE(is_accepted_icon(png_of_size(4)));
  EXPECT_TRUE(is_accepted_icon(png_of_size(1'999'999)));
  EXPECT_FALSE(is_accepted_icon(png_of_size(2'000'000)));
  const std::vector<std::uint8_t> jpeg = {0xff, 0xd8, 0xff, 0xe0, 0x00};
  EXPECT_FALSE(is_accepted_icon(jpeg));
}

TEST(ClassifyIconAnswer, DroppedOrSilentPhoneStopsTheFetch) {
  using K = DeviceErrorKind;
  // The GIF is a successful answer with the wrong content, and is skipped like a refused id. Only
  // the three connection failures stop the fetch.
  const struct {
    DeviceResult<plist::Data> answer;
    IconAnswer expected;
  } cases[] = {
      {png_of_size(100), IconAnswer::Keep},
      {plist::Data{'G', 'I', 'F', '8', '9'}, IconAnswer::Skip},
      {device_fail(K::kOperationTimeout), IconAnswer::Stop},
      {device_fail(K::kSocketIo), IconAnswer::Stop},
      {device_fail(K::kNoEstablishedConnection), IconAnswer::Stop},
      {unexpected_response("missing pngData in icon response"), IconAnswer::Skip},
      {device_fail(K::kUnknownDeviceError, "NotFound"), IconAnswer::Skip},
      {device_fail(K::kIoOnPlist), IconAnswer::Skip},
  };
  for (const auto& c : cases) EXPECT_EQ(classify_icon_answer(c.answer), c.expected);
}

}  // namespace
}  // namespace vt::device
