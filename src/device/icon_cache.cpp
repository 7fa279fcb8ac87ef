/*
 * Decides what an icon's file is called and whether the phone's answer deserves to be stored.
 * Nothing is read or written here: the functions only compute names, paths and verdicts for a
 * caller that does the fetching.
 */
#include "device/icon_cache.hpp"

#include <unicode/uchar.h>

#include "base/utf8.hpp"
#include "store/data_dir.hpp"

namespace vt::device {

namespace {

constexpr std::size_t kStemCharacters = 200;

bool is_alphanumeric(char32_t c) {
  const auto code_point = static_cast<UChar32>(c);
  // Digits such as "7" are not alphabetic in Unicode, so the number categories are tested
  // separately.
  if (u_hasBinaryProperty(code_point, UCHAR_ALPHABETIC)) return true;
  const auto category = u_charType(code_point);
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

bool is_kept(char32_t c) {
  return c == '-' || c == '.' || c == '_' || is_alphanumeric(c);
}

}  // namespace

std::string icon_file_stem(std::string_view icon_id) {
  std::string stem;
  std::size_t pos = 0;
  // `count` counts characters while `pos` moves in bytes, so the limit never splits a multi-byte
  // character. Each character read adds exactly one to the stem: "a b/c" becomes "a_b_c".
  for (std::size_t count = 0; count < kStemCharacters && pos < icon_id.size(); ++count) {
    const char32_t c = base::next_code_point(icon_id, pos);
    base::append_utf8(stem, is_kept(c) ? c : U'_');
  }
  return stem;
}

std::filesystem::path icons_folder(std::string_view device_ref) {
  return store::device_dir(device_ref) / "icons";
}

std::filesystem::path icon_file_path(const std::filesystem::path& folder,
                                     std::string_view icon_id) {
  return folder / (icon_file_stem(icon_id) + ".png");
}

bool is_accepted_icon(std::span<const std::uint8_t> bytes) {
  static constexpr std::uint8_t kSignatureStart[] = {0x89, 0x50, 0x4e, 0x47};
  // The lower bound must come first, because std::equal reads four bytes whatever the span holds.
  if (bytes.size() < std::size(kSignatureStart) || bytes.size() > kMaxIconBytes) return false;
  return std::equal(std::begin(kSignatureStart), std::end(kSignatureStart), bytes.begin());
}

IconAnswer classify_icon_answer(const DeviceResult<plist::Data>& answer) {
  if (answer) return is_accepted_icon(*answer) ? IconAnswer::Keep : IconAnswer::Skip;
  switch (answer.error().kind) {
    case DeviceErrorKind::kOperationTimeout:
    case DeviceErrorKind::kSocketIo:
    case DeviceErrorKind::kNoEstablishedConnection:
      return IconAnswer::Stop;
    default:
      return IconAnswer::Skip;
  }
}

}  // namespace vt::device
