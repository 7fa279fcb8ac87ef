// A compact text form of icon states for tests, with a reader and a printer, so a test
// states a layout in a line per container and a failure shows one the same way:
//
//   dock: com.mail com.safari
//   page: com.notes folder(Work: com.a com.b | com.c) clip:c1@https://a.example/
//   page: widget:small:com.weather:forecast#w1 stack:medium[com.a:w1,com.b:w2] unknown:card#u1
//   page:
//
// The first line is the Dock, each further line a page ("page:" alone an empty one,
// "page!" a container that is not a list). Items, separated by spaces:
//   ID                      an app, bundleIdentifier ID
//   clip:ID@URL             a web clip (displayIdentifier ID) with webClipURL URL
//   clip:ID#CLIP            a web clip with webClipIdentifier CLIP and no URL
//   clip:ID                 a web clip with neither (its iconLists makes it one)
//   widget:SIZE:APP[:KIND]  a widget: gridSize SIZE ("-" for none), containerBundleIdentifier
//                           APP, widgetIdentifier KIND (default "widget")
//   stack:SIZE[APP:KIND,..] a widget stack with one element per APP:KIND
//   unknown:TYPE            an element whose elementType is TYPE
//   folder(NAME: a b | c)   a folder with pages [a, b] and [c]; "folder(NAME:)" has one
//                           empty page, "folder(NAME)" none
//   <list>                  an empty list standing among the items
// Widgets, stacks and unknown elements take "#ID" for a displayIdentifier. Every item
// takes a trailing "{key=value,...}" of extra string keys, where v stands for
// bundleVersion, m for iconModDate (seconds, a date) and d for displayIdentifier; a
// token that is only "{...}" is a dictionary of those keys alone.
#pragma once

#include <algorithm>
#include <cctype>
#include <optional>
#include <span>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "layout/icon_state.hpp"
#include "plist/value.hpp"

namespace vt::layout::testing {

namespace text_detail {

inline constexpr std::string_view kStops = " \t{}()|[],#@:";

inline std::string attr_key(std::string_view key) {
  if (key == "v") return "bundleVersion";
  if (key == "m") return "iconModDate";
  if (key == "d") return "displayIdentifier";
  return std::string(key);
}

class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {}

  IconState layout() {
    IconState lists;
    while (pos_ < text_.size()) {
      skip_blank_lines();
      if (pos_ >= text_.size()) break;
      lists.push_back(container(lists.empty()));
    }
    return lists;
  }

 private:
  [[noreturn]] void error(std::string_view what) const {
    throw std::invalid_argument("layout text at " + std::to_string(pos_) + ": " +
                                std::string(what));
  }

  char peek() const { return pos_ < text_.size() ? text_[pos_] : '\0'; }
  bool at_line_end() const { return pos_ >= text_.size() || text_[pos_] == '\n'; }
  void skip_spaces() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t')) ++pos_;
  }
  void skip_blank_lines() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
  }
  bool take(std::string_view prefix) {
    if (text_.substr(pos_, prefix.size()) != prefix) return false;
    pos_ += prefix.size();
    return true;
  }
  void expect(char c) {
    if (peek() != c) error(std::string("expected '") + c + "'");
    ++pos_;
  }
  // A run of characters up to one of `stops` or white space.
  std::string word(std::string_view stops = kStops) {
    const std::size_t start = pos_;
    while (pos_ < text_.size() && stops.find(text_[pos_]) == std::string_view::npos &&
           !std::isspace(static_cast<unsigned char>(text_[pos_]))) {
      ++pos_;
    }
    return std::string(text_.substr(start, pos_ - start));
  }

  plist::Value container(bool is_dock) {
    if (!take(is_dock ? "dock" : "page")) error(is_dock ? "expected dock" : "expected page");
    if (take("!")) {
      if (!at_line_end()) error("nothing may follow 'page!'");
      return plist::Dict{};
    }
    expect(':');
    plist::Array items;
    while (true) {
      skip_spaces();
      if (at_line_end()) break;
      items.push_back(item());
    }
    return items;
  }

  plist::Value item() {
    if (take("<list>")) return plist::Array{};
    if (take("folder(")) return folder();
    plist::Dict out;
    if (take("clip:")) {
      out.set("displayIdentifier", word());
      if (take("@")) {
        out.set("webClipURL", word(" \t{}()|"));
      } else if (take("#")) {
        out.set("webClipIdentifier", word());
      } else {
        out.set("iconLists", plist::Array{});
        out.set("iconType", "webclip");
      }
    } else if (take("widget:")) {
      const std::string size = word();
      expect(':');
      out.set("containerBundleIdentifier", word());
      out.set("elementType", "widget");
      if (size != "-") out.set("gridSize", size);
      out.set("widgetIdentifier", take(":") ? word() : std::string("widget"));
      identity_suffix(out);
    } else if (take("stack:")) {
      const std::string size = word();
      expect('[');
      plist::Array elements;
      while (peek() != ']') {
        plist::Dict element;
        element.set("containerBundleIdentifier", word());
        expect(':');
        element.set("widgetIdentifier", word());
        elements.emplace_back(std::move(element));
        if (!take(",") && peek() != ']') error("expected ',' or ']'");
      }
      expect(']');
      out.set("elementType", "widget");
      out.set("elements", std::move(elements));
      if (size != "-") out.set("gridSize", size);
      identity_suffix(out);
    } else if (take("unknown:")) {
      out.set("elementType", word());
      identity_suffix(out);
    } else if (peek() != '{') {
      std::string id = word();
      if (id.empty()) error("expected an item");
      out.set("bundleIdentifier", std::move(id));
    }
    attributes(out);
    return out;
  }

  void identity_suffix(plist::Dict& out) {
    if (take("#")) out.set("displayIdentifier", word());
  }

  void attributes(plist::Dict& out) {
    if (!take("{")) return;
    while (!take("}")) {
      const std::string key = attr_key(word("=,{}"));
      expect('=');
      const std::string value = word(",}");
      if (key == "iconModDate") {
        out.set(key, plist::Date::from_seconds(std::stod(value)));
      } else {
        out.set(key, value);
      }
      if (!take(",") && peek() != '}') error("expected ',' or '}'");
    }
  }

  plist::Value folder() {
    plist::Dict out;
    const std::size_t start = pos_;
    while (pos_ < text_.size() && text_[pos_] != ':' && text_[pos_] != ')') ++pos_;
    out.set("displayName", std::string(text_.substr(start, pos_ - start)));
    plist::Array pages;
    if (take(":")) {
      pages.emplace_back(plist::Array{});
      while (true) {
        skip_spaces();
        if (take(")")) break;
        if (take("|")) {
          pages.emplace_back(plist::Array{});
          continue;
        }
        if (at_line_end()) error("unclosed folder");
        pages.back().as_array()->push_back(item());
      }
    } else {
      expect(')');
    }
    out.set("iconLists", std::move(pages));
    out.set("listType", "folder");
    attributes(out);
    return out;
  }

  std::string_view text_;
  std::size_t pos_ = 0;
};

inline std::string seconds_text(double seconds) {
  std::ostringstream out;
  out << seconds;
  return out.str();
}

inline const plist::String* string_at(const plist::Dict& dict, std::string_view key) {
  const plist::Value* value = dict.find(key);
  return value ? value->as_string() : nullptr;
}

class Printer {
 public:
  std::string layout(std::span<const plist::Value> lists) {
    for (std::size_t i = 0; i < lists.size(); ++i) {
      out_ += i == 0 ? "dock" : "page";
      const plist::Array* items = lists[i].as_array();
      if (items == nullptr) {
        out_ += "!\n";
        continue;
      }
      out_ += ':';
      for (const plist::Value& element : *items) {
        out_ += ' ';
        item(element);
      }
      out_ += '\n';
    }
    return std::move(out_);
  }

 private:
  void item(const plist::Value& element) {
    const plist::Dict* dict = element.as_dict();
    if (dict == nullptr) {
      out_ += element.is_array() ? "<list>" : "<value>";
      return;
    }
    std::vector<std::string_view> used;
    auto use = [&](std::string_view key) -> std::optional<std::string> {
      const plist::String* text = string_at(*dict, key);
      if (text == nullptr) return std::nullopt;
      used.push_back(key);
      return text->str();
    };
    auto suffix_identity = [&] {
      if (const std::optional<std::string> id = use("displayIdentifier")) out_ += "#" + *id;
    };
    const ElementKind kind = classify_element(*dict);
    const plist::String* bundle = string_at(*dict, "bundleIdentifier");
    if (const plist::Value* pages = dict->find("iconLists");
        kind == ElementKind::Folder && pages != nullptr && pages->is_array()) {
      folder(*dict);
      used.insert(used.end(), {"displayName", "iconLists"});
      if (const plist::String* type = string_at(*dict, "listType"); type && *type == "folder") {
        used.push_back("listType");
      }
    } else if (kind == ElementKind::WebClip && bundle == nullptr &&
               string_at(*dict, "displayIdentifier") != nullptr) {
      out_ += "clip:" + *use("displayIdentifier");
      if (const std::optional<std::string> url = use("webClipURL")) {
        out_ += "@" + *url;
      } else if (const std::optional<std::string> clip = use("webClipIdentifier")) {
        out_ += "#" + *clip;
      } else if (dict->contains("iconLists") && string_at(*dict, "iconType") != nullptr) {
        used.push_back("iconLists");
        used.push_back("iconType");
      }
    } else if (kind == ElementKind::Widget && dict->contains("elements")) {
      out_ += "stack:";
      const std::optional<std::string> size = use("gridSize");
      out_ += size ? *size : "-";
      used.push_back("elementType");
      used.push_back("elements");
      out_ += '[';
      const plist::Array* elements = dict->find("elements")->as_array();
      for (std::size_t i = 0; elements != nullptr && i < elements->size(); ++i) {
        const plist::Dict* member = (*elements)[i].as_dict();
        const plist::String* app =
            member ? string_at(*member, "containerBundleIdentifier") : nullptr;
        const plist::String* kind_id = member ? string_at(*member, "widgetIdentifier") : nullptr;
        if (i > 0) out_ += ',';
        out_ += (app ? app->str() : "?") + ":" + (kind_id ? kind_id->str() : "?");
      }
      out_ += ']';
      suffix_identity();
    } else if (kind == ElementKind::Widget && string_at(*dict, "containerBundleIdentifier")) {
      out_ += "widget:";
      const std::optional<std::string> size = use("gridSize");
      out_ += size ? *size : "-";
      out_ += ":" + *use("containerBundleIdentifier");
      if (const plist::String* type = string_at(*dict, "elementType"); type && *type == "widget") {
        used.push_back("elementType");
      }
      const std::optional<std::string> widget_id = use("widgetIdentifier");
      if (widget_id && *widget_id != "widget") out_ += ":" + *widget_id;
      suffix_identity();
    } else if (kind == ElementKind::Unknown && string_at(*dict, "elementType") != nullptr) {
      out_ += "unknown:" + *use("elementType");
      suffix_identity();
    } else if (kind == ElementKind::App && bundle != nullptr && !bundle->empty()) {
      out_ += *use("bundleIdentifier");
    }
    attributes(*dict, used);
  }

  void attributes(const plist::Dict& dict, const std::vector<std::string_view>& used) {
    bool first = true;
    for (const plist::DictEntry& entry : dict) {
      if (std::ranges::find(used, entry.key.view()) != used.end()) continue;
      out_ += first ? "{" : ",";
      first = false;
      if (entry.key == "bundleVersion") {
        out_ += "v=";
      } else if (entry.key == "iconModDate") {
        out_ += "m=";
      } else if (entry.key == "displayIdentifier") {
        out_ += "d=";
      } else {
        out_ += entry.key.str() + "=";
      }
      if (const plist::String* text = entry.value.as_string()) {
        out_ += text->view();
      } else if (auto date = entry.value.as_date()) {
        out_ += seconds_text(date->seconds());
      } else {
        out_ += "<" + std::string(plist::kind_name(entry.value.kind())) + ">";
      }
    }
    if (!first) out_ += "}";
  }

  void folder(const plist::Dict& dict) {
    const plist::String* name = string_at(dict, "displayName");
    out_ += "folder(" + (name ? name->str() : std::string());
    const plist::Array& pages = *dict.find("iconLists")->as_array();
    for (std::size_t p = 0; p < pages.size(); ++p) {
      out_ += p == 0 ? ":" : " |";
      const plist::Array* page = pages[p].as_array();
      for (std::size_t i = 0; page != nullptr && i < page->size(); ++i) {
        out_ += ' ';
        item((*page)[i]);
      }
    }
    out_ += ')';
  }

  std::string out_;
};

}  // namespace text_detail

// The icon state a text describes; throws std::invalid_argument on a malformed text.
inline IconState layout_from_text(std::string_view text) {
  return text_detail::Reader(text).layout();
}

// The text of a layout, a line per container. Keys that the form has no place for are
// shown as attributes, values that are not strings or dates by their kind only.
inline std::string layout_to_text(std::span<const plist::Value> lists) {
  return text_detail::Printer().layout(lists);
}

}  // namespace vt::layout::testing
