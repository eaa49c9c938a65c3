/*
 * These tests check the JSON form of FormatCategory and CategoryOverrides: the order in which
 * fields are written, the strict readers and their error messages, and the lenient readers for
 * stored list and overrides texts. sample_category sets every field, with overrides only partly
 * filled, and is the value each round trip must reproduce. Strict readers return a result whose
 * error names both the struct and the offending key. The text readers instead return an empty list
 * or nullopt.
 */
#include "models/format_category.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace tamberly::models {
namespace {

using nlohmann::json;
using nlohmann::ordered_json;

// The name keeps its surrounding spaces, and only two override fields are set. This lets the round
// trip check that the spaces are kept and that unset override fields come back empty.
FormatCategory sample_category() {
  return FormatCategory{
      .id = "email",
      .name = " メール ",
      .enabled = false,
      .process_patterns = {"outlook.exe", "Thunderbird"},
      .browser_keywords = {"gmail"},
      .format_prompt = "丁寧に\n署名を付ける",
      .overrides = CategoryOverrides{.translation_enabled = false, .icon = "mail"},
      .sort_order = 3,
      .created_at = "2026-01-02T03:04:05Z",
  };
}

TEST(FormatCategoryRecord, WireFormKeepsFieldOrderAndWritesEveryOverrideKey) {
  // ordered_json keeps declaration order. All nine override keys are written, with unset ones as
  // null.
  const ordered_json wire = sample_category();
  EXPECT_EQ(
      wire.dump(),
      R"({"id":"email","name":" メール ","enabled":false,"processPatterns":["outlook.exe","Thunderbird"],)"
      R"("browserKeywords":["gmail"],"formatPrompt":"丁寧に\n署名を付ける","overrides":{"transcriptionMode":null,)"
      R"("onlineModel":null,"offlineModel":null,"translationEnabled":false,"translationMode":null,)"
      R"("onlineTranslationModel":null,"offlineTranslationModel":null,"outputLanguage":null,"icon":"mail"},)"
      R"("sortOrder":3,"createdAt":"2026-01-02T03:04:05Z"})");

  FormatCategory without = sample_category();
  // Without overrides, the key is still written, with a null value.
  without.overrides.reset();
  EXPECT_TRUE(ordered_json(without).at("overrides").is_null());

  // What is written reads back the same.
  const auto read = format_category_from_json(json::parse(wire.dump()));
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, sample_category());
}

TEST(FormatCategoryRecord, ReadingACategoryArgumentRequiresEveryKeyButOverrides) {
  const json complete = json::parse(ordered_json(sample_category()).dump());
  {
    json no_overrides = complete;
    no_overrides.erase("overrides");
    no_overrides["unknown"] = 1;  // ignored
    const auto read = format_category_from_json(no_overrides);
    ASSERT_TRUE(read) << read.error();
    EXPECT_FALSE(read->overrides);
  }
  // Each case either removes a key or replaces its value with a wrong type or an out-of-range
  // number.
  const struct {
    const char* key;
    json value;  // null: the key is removed
  } broken[] = {
      {"name", nullptr},
      {"createdAt", nullptr},
      {"enabled", 1},
      {"processPatterns", json::array({"a", 2})},
      {"browserKeywords", "gmail"},
      {"formatPrompt", nullptr},
      {"sortOrder", 1.5},
      {"sortOrder", 2147483648LL},
      {"sortOrder", "3"},
  };
  // 2147483648 is one above the int32 maximum, so it fails. 1.5 and "3" fail because they are not
  // integers.
  for (const auto& c : broken) {
    json value = complete;
    if (c.value.is_null()) {
      value.erase(c.key);
    } else {
      value[c.key] = c.value;
    }
    const auto read = format_category_from_json(value);
    ASSERT_FALSE(read) << c.key << " = " << c.value;
    EXPECT_NE(read.error().find("struct FormatCategory"), std::string::npos) << read.error();
    EXPECT_NE(read.error().find(c.key), std::string::npos) << read.error();
  }
  json smallest = complete;
  // The int32 minimum is accepted, so the low end of the range is inclusive.
  smallest["sortOrder"] = -2147483648LL;
  EXPECT_EQ(format_category_from_json(smallest).value().sort_order, INT32_MIN);

  json bad_overrides = complete;
  // A wrong type inside overrides fails the whole category, and the error names CategoryOverrides
  // instead of FormatCategory.
  bad_overrides["overrides"]["onlineModel"] = 5;
  const auto read = format_category_from_json(bad_overrides);
  ASSERT_FALSE(read);
  EXPECT_NE(read.error().find("struct CategoryOverrides"), std::string::npos) << read.error();
  // A JSON value that is not an object is rejected.
  EXPECT_FALSE(format_category_from_json(json::array()));
}

TEST(FormatCategoryRecord, OverridesObjectReading) {
  // The unknown "colour" key is ignored, and only output_language is set.
  const auto one_field = category_overrides_from_json(json{{"outputLanguage", "ja"}, {"colour", "red"}});
  ASSERT_TRUE(one_field);
  EXPECT_EQ(*one_field, CategoryOverrides{.output_language = "ja"});
  // Explicit nulls read the same as absent fields.
  EXPECT_EQ(category_overrides_from_json(json{{"icon", nullptr}, {"translationEnabled", nullptr}}).value(),
            CategoryOverrides{});
  EXPECT_EQ(category_overrides_from_json(json{{"translationEnabled", true}}).value().translation_enabled, true);
  // translationEnabled accepts only a JSON boolean, so the string "yes" and the number 1 both
  // fail.
  EXPECT_FALSE(category_overrides_from_json(json{{"translationEnabled", "yes"}}));
  EXPECT_FALSE(category_overrides_from_json(json{{"translationEnabled", 1}}));
  EXPECT_FALSE(category_overrides_from_json(json{{"icon", 3}}));
  EXPECT_FALSE(category_overrides_from_json(json::array()));
}

TEST(FormatCategoryRecord, StoredListTextsReadLeniently) {
  // The list is written as compact JSON, and the embedded quote is escaped.
  EXPECT_EQ(string_list_to_text({"outlook.exe", "メール", "a\"b"}), R"(["outlook.exe","メール","a\"b"])");
  EXPECT_EQ(string_list_to_text({}), "[]");

  const struct {
    std::string text;
    std::vector<std::string> items;
  } cases[] = {
      {R"(["a","b"])", {"a", "b"}},
      {R"( [ "a" ] )", {"a"}},
      {R"([])", {}},
      {R"(["a",1,"b"])", {}},  // one element that is not a string spoils the whole list
      {R"({"a":1})", {}},
      {R"("a")", {}},
      {"not json", {}},
      {"", {}},
  };
  // Any text that is not a JSON array holding only strings reads as an empty list,
  // indistinguishable from "[]".
  for (const auto& c : cases) EXPECT_EQ(string_list_from_text(c.text), c.items) << c.text;
}

TEST(FormatCategoryRecord, StoredOverridesTextsReadLeniently) {
  // Unknown keys are ignored, as in the strict reader.
  EXPECT_EQ(overrides_from_text(R"({"icon":"mail","somethingElse":true})"), CategoryOverrides{.icon = "mail"});
  // An empty object is present overrides with no field; written back it has nine nulls.
  const auto empty = overrides_from_text(" {} \n");
  ASSERT_TRUE(empty);
  EXPECT_EQ(*empty, CategoryOverrides{});
  EXPECT_EQ(overrides_to_text(*empty),
            R"({"transcriptionMode":null,"onlineModel":null,"offlineModel":null,"translationEnabled":null,)"
            R"("translationMode":null,"onlineTranslationModel":null,"offlineTranslationModel":null,)"
            R"("outputLanguage":null,"icon":null})");

  // A wrong type, JSON null, trailing text, an array, empty text and truncated text all give
  // nullopt. Note that "null" is not read as empty overrides.
  for (const char* unreadable : {R"({"translationEnabled":"true","icon":"mail"})", "null", "{} x", "[]", "", "{"}) {
    EXPECT_EQ(overrides_from_text(unreadable), std::nullopt) << unreadable;
  }
}

}  // namespace
}  // namespace tamberly::models
