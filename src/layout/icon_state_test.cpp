/*
 * Checks the parser, the classification, the identifier look-ups and the walks against small
 * hand-built trees. The parser tests write a tree to binary plist bytes and read it back, while
 * the others query the built values directly. Tables hold the cases where several keys compete,
 * since the order of the tests in the code decides those. Tests that keep pointers into a tree
 * hold that tree in a local variable, because the pointers do not own what they refer to.
 */
#include "layout/icon_state.hpp"

#include <gtest/gtest.h>

#include "layout/testing/layout_builder.hpp"
#include "plist/write.hpp"

namespace vt::layout {
namespace {

using namespace testing;

// Uses EXPECT because the ASSERT macros cannot return from a function that yields a value. The
// early "parsed" keeps error() from being read on a successful result, and then fails the caller's
// comparison with a readable text.
std::string error_of(const std::string& bytes) {
  auto parsed = parse_icon_state(bytes);
  EXPECT_FALSE(parsed.has_value());
  if (parsed) return "parsed";
  EXPECT_EQ(parsed.error().code, base::ErrorCode::IncompleteRead);
  return parsed.error().message;
}

TEST(ParseIconState, RefusesEachBadShapeWithItsMessage) {
  EXPECT_EQ(error_of(""), "SpringBoard returned an empty response");
  EXPECT_EQ(error_of("\x13\x37 random bytes \x01\x02"), "Icon state is not a valid plist");
  EXPECT_EQ(error_of("bplist"), "Icon state is not a valid plist");
  EXPECT_EQ(error_of(plist::write_binary(dict({{"iconLists", Array{}}}))),
            "SpringBoard returned a dictionary instead of a layout");
  // Three shapes share this message: a value that is not a list, a list with no entries, and a
  // list with only one. The parser requires at least two containers.
  const char* no_structure = "Icon state has no Dock and page structure";
  EXPECT_EQ(error_of(plist::write_binary(Value("layout"))), no_structure);
  EXPECT_EQ(error_of(plist::write_binary(Array{})), no_structure);
  EXPECT_EQ(error_of(plist::write_binary(Array{Array{}})), no_structure);
  // Three entries pass the size check, so it is the loop over the containers that refuses the
  // string at the end.
  EXPECT_EQ(error_of(plist::write_binary(Array{Array{}, Array{}, Value("page")})),
            "A top-level container is not a list");
}

TEST(ParseIconState, KeepsTheTreeAsRead) {
  // An empty page and a bare number among the elements must both survive, since the parser checks
  // containers but not what they hold.
  const IconState lists = layout({app("com.a", "A")}, {{}, {Value(7), app("com.b")}});
  auto parsed = parse_icon_state(plist::write_binary(Value(lists)));
  ASSERT_TRUE(parsed.has_value()) << parsed.error().message;
  EXPECT_EQ(*parsed, lists);
  // Looks at the position of a key directly, so the order of a dictionary's entries is checked as
  // well as its content.
  EXPECT_EQ((*parsed)[0].as_array()->at(0).as_dict()->entry(0).key, "bundleIdentifier");
}

// Most rows set two keys against each other. The "spacer" element is Unknown alone but a Widget
// once gridSize is added, and iconLists makes a folder beside displayName but a web clip beside
// bundleIdentifier.
TEST(ClassifyElement, FollowsTheTestsInOrder) {
  const struct {
    const char* what;
    Value element;
    ElementKind kind;
    Span span;
  } cases[] = {
      {"only listType folder", dict({{"listType", "folder"}}), ElementKind::Folder, {1, 1}},
      {"iconLists and displayName",
       dict({{"iconLists", Array{}}, {"displayName", "F"}}),
       ElementKind::Folder,
       {1, 1}},
      {"iconLists and bundleIdentifier",
       dict({{"iconLists", Array{}}, {"bundleIdentifier", "com.a"}}),
       ElementKind::WebClip,
       {1, 1}},
      {"listType Folder with iconType",
       dict({{"iconLists", Array{}}, {"iconType", 1}, {"listType", "Folder"}}),
       ElementKind::WebClip,
       {1, 1}},
      {"listType folder wins over widget keys",
       dict({{"listType", "folder"}, {"gridSize", "small"}}),
       ElementKind::Folder,
       {1, 1}},
      {"folder with elementType",
       dict({{"listType", "folder"}, {"elementType", "widget"}}),
       ElementKind::Folder,
       {4, 4}},
      {"only elementType widget", dict({{"elementType", "widget"}}), ElementKind::Widget, {4, 4}},
      {"small gridSize with bundleIdentifier",
       dict({{"gridSize", "small"}, {"bundleIdentifier", "com.a"}}),
       ElementKind::Widget,
       {2, 2}},
      {"widgetIdentifier alone", dict({{"widgetIdentifier", 0}}), ElementKind::Widget, {4, 4}},
      {"other elementType", dict({{"elementType", "spacer"}}), ElementKind::Unknown, {4, 4}},
      {"other elementType, medium",
       dict({{"elementType", "spacer"}, {"gridSize", "medium"}}),
       ElementKind::Widget,
       {4, 2}},
      {"gridSize Small", dict({{"gridSize", "Small"}}), ElementKind::Widget, {4, 4}},
      {"gridSize not a string", dict({{"gridSize", 2}}), ElementKind::Widget, {4, 4}},
      {"empty webClipURL beside bundleIdentifier",
       dict({{"webClipURL", ""}, {"bundleIdentifier", "com.a"}}),
       ElementKind::WebClip,
       {1, 1}},
      {"webClipIdentifier", dict({{"webClipIdentifier", false}}), ElementKind::WebClip, {1, 1}},
      {"empty displayIdentifier", dict({{"displayIdentifier", ""}}), ElementKind::App, {1, 1}},
      {"bundleIdentifier false", dict({{"bundleIdentifier", false}}), ElementKind::App, {1, 1}},
      {"empty dictionary", Dict{}, ElementKind::Unknown, {1, 1}},
      {"a string", Value("x"), ElementKind::Unknown, {1, 1}},
      {"a list", Array{app("com.a")}, ElementKind::Unknown, {1, 1}},
  };
  for (const auto& c : cases) {
    // The overloads taking a Value are called, so the rows with a string and a list also cover
    // input that is not a dictionary.
    EXPECT_EQ(classify_element(c.element), c.kind) << c.what;
    // The span does not follow from the kind alone: the folder with an elementType is still a
    // Folder, yet covers 4 by 4 because that key is present.
    EXPECT_EQ(element_span(c.element), c.span) << c.what;
    EXPECT_EQ(is_folder_element(c.element), c.kind == ElementKind::Folder) << c.what;
  }
}

TEST(ElementBundleId, TakesBundleIdentifierWhenSetElseDisplayIdentifier) {
  const Value from_display = dict({{"bundleIdentifier", ""}, {"displayIdentifier", 5}});
  // Stops the test before the next line would dereference a null result.
  ASSERT_NE(element_bundle_id(*from_display.as_dict()), nullptr);
  EXPECT_EQ(*element_bundle_id(*from_display.as_dict()), Value(5));

  // An unset bundleIdentifier is not returned as a last resort: with no displayIdentifier beside
  // it the answer is null. The dictionary is a temporary, so the result is compared within the
  // same expression.
  EXPECT_EQ(element_bundle_id(*dict({{"bundleIdentifier", false}}).as_dict()), nullptr);

  // The integer 0 counts as unset, just as the empty string above does.
  const Value zero = dict({{"bundleIdentifier", 0}, {"displayIdentifier", "com.d"}});
  EXPECT_EQ(*element_bundle_id(*zero.as_dict()), Value("com.d"));
}

TEST(ElementIdentity, PrefersANonEmptyDisplayIdentifier) {
  // The rows cover both texts empty, a displayIdentifier of the wrong type, a bundleIdentifier of
  // the wrong type, and both usable, where displayIdentifier wins.
  const struct {
    Value element;
    std::string identity;
  } cases[] = {
      {dict({{"displayIdentifier", ""}, {"bundleIdentifier", ""}}), ""},
      {dict({{"displayIdentifier", 3}, {"bundleIdentifier", "com.b"}}), "com.b"},
      {dict({{"bundleIdentifier", Array{Value("com.b")}}}), ""},
      {dict({{"displayIdentifier", "clip"}, {"bundleIdentifier", "com.b"}}), "clip"},
  };
  for (const auto& c : cases) EXPECT_EQ(element_identity(*c.element.as_dict()), c.identity);
}

TEST(WidgetContainerBundleId, ChoosesTheStackMemberOnShow) {
  const Value member_a = dict({{"uniqueIdentifier", "one"}, {"containerBundleIdentifier", "A"}});
  const Value member_b = dict({{"uniqueIdentifier", "two"}, {"containerBundleIdentifier", "B"}});
  // Builds a stack whose first entry is the number 1, so the fallback must be the first dictionary
  // and not simply the first entry. The second member is copied on each call, which leaves
  // `member_b` unchanged between cases.
  auto stack_of = [&](Value selected, Value own, Value chosen_provider) {
    Value b = member_b;
    b.as_dict()->set("containerBundleIdentifier", std::move(chosen_provider));
    return dict({{"containerBundleIdentifier", std::move(own)},
                 {"elements", Array{Value(1), member_a, b}},
                 {"userSelectedElementIdentifier", std::move(selected)}});
  };
  auto provider = [](const Value& element) {
    const Value* found = widget_container_bundle_id(*element.as_dict());
    return found ? *found->as_string() : std::string("none");
  };
  EXPECT_EQ(provider(stack_of("two", "", "B")), "B");
  // No member is called "three", so the first dictionary member, with provider A, is used.
  EXPECT_EQ(provider(stack_of("three", "", "B")), "A");
  // The selected member's provider is empty, and the look-up does not go back to A.
  EXPECT_EQ(provider(stack_of("two", "", "")), "none");
  EXPECT_EQ(provider(stack_of("two", "Own", "B")), "Own");
  // A list without dictionaries and, below, an "elements" value that is not a list both end
  // without a provider.
  EXPECT_EQ(provider(dict({{"elements", Array{Value(1)}}})), "none");
  EXPECT_EQ(provider(dict({{"elements", "x"}})), "none");
}

TEST(Walks, VisitFoldersWhereTheyStand) {
  const Value inner = folder("Inner", {{app("i1")}});
  const Value tree = Array{app("a"), folder("Outer", {{app("a1"), inner}, {app("a3")}}),
                           Value("loose"), widget("small", "w")};
  std::vector<const Value*> leaves;
  collect_leaf_items(tree, leaves);
  std::vector<std::string> ids;
  for (const Value* leaf : leaves) ids.push_back(element_identity(*leaf->as_dict()));
  // Outer's children appear between "a" and the widget, with Inner's child in Inner's own place
  // between "a1" and "a3". The string "loose" is missing because only dictionaries are leaves; the
  // last, empty identity is the widget's.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "a1", "i1", "a3", ""}));

  std::vector<const Value*> folders;
  collect_folders(tree, folders);
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(*folders[0]->find("displayName"), Value("Outer"));
  EXPECT_EQ(*folders[1], inner);
}

TEST(Walks, MutableLeavesReferToTheTree) {
  IconState lists = layout({app("a")}, {{folder("F", {{app("b")}})}});
  std::vector<Value*> leaves;
  for (Value& list : lists) collect_leaf_items(list, leaves);
  ASSERT_EQ(leaves.size(), 2u);
  leaves[1]->as_dict()->set("displayName", "B");
  // Finds the same child again from the root: page 1, its first element, that folder's first page,
  // first entry. The change is visible there only if the pointer led into the tree and not to a
  // copy.
  const Value& child = lists[1].as_array()->at(0).find("iconLists")->as_array()->at(0);
  EXPECT_EQ(*child.as_array()->at(0).find("displayName"), Value("B"));
}

TEST(NextAppOrWidgetBundleId, YieldsOnlyStringIdentifiers) {
  // The folder has no pages and so adds no item, which leaves three: the app, the widget and an
  // element whose bundleIdentifier is the number 5.
  const IconState lists = layout({app("com.a"), folder("F", {}), widget("small", "com.w")},
                                 {{dict({{"bundleIdentifier", 5}})}});
  const std::vector<const Value*> items = leaf_items_of_lists(lists);
  ItemCursor cursor{items};
  EXPECT_EQ(next_app_or_widget_bundle_id(cursor), "com.a");
  EXPECT_EQ(next_app_or_widget_bundle_id(cursor), "com.w");
  // This call passes over the numeric identifier and then reaches the end of the items.
  EXPECT_EQ(next_app_or_widget_bundle_id(cursor), std::nullopt);
}

}  // namespace
}  // namespace vt::layout
