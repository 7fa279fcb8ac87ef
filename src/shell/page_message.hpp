// Reading the text of a message the page posts to the bridge. The page may be hostile,
// so reading never recurses (any depth is safe to read and to free) and reports how
// deeply the value nests, for the bridge to refuse what no command could take.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace vt::shell {

struct PageMessage {
  nlohmann::json value;
  // Levels of arrays and objects: 0 for a scalar, 1 for {} or [], 2 for [[]] …
  int depth = 0;
};

// The JSON value of the text, or nullopt when it is not JSON. Text that is not valid
// UTF-8, and lone UTF-16 surrogates (which JSON.stringify writes as escapes), become
// U+FFFD, as they would in any text the program writes.
std::optional<PageMessage> read_page_message(std::string text);

// The same text with each escaped lone surrogate ("\ud800") replaced by "\ufffd";
// escaped pairs and every other character are kept as they are.
void repair_lone_surrogates(std::string& json_text);

}  // namespace vt::shell
