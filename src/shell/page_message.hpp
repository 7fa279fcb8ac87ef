// Reading the text of a message the page posts to the bridge. The page may be hostile,
// so reading never recurses and stops at the first level deeper than the bridge takes:
// a value nested millions of levels deep costs no more than one at the limit.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vt::shell {

struct PageMessage {
  // The value, or when it is too deep what was read of it before the reader stopped:
  // the members and items that came before the array or object that went too deep.
  nlohmann::json value;
  bool too_deep = false;
};

// The JSON value of the text, or nullopt when it is not JSON. Levels of arrays and
// objects are counted from 1 for the outermost; reading stops at an array or object that
// would open level max_depth + 1. Text that is not valid UTF-8, and lone UTF-16
// surrogates (which JSON.stringify writes as escapes), become U+FFFD, as they would in
// any text the program writes.
std::optional<PageMessage> read_page_message(std::string text, std::size_t max_depth);

// The same text with each escaped lone surrogate ("\ud800") replaced by "\ufffd";
// escaped pairs and every other character are kept as they are.
void repair_lone_surrogates(std::string& json_text);

}  // namespace vt::shell
