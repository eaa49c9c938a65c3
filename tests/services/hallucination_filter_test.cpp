/*
 * Tests HallucinationFilter: parse builds a per-language phrase map from JSON text, and load
 * resolves and reads resources/hallucination_phrases.json through a ResourceResolver.
 * contains_hallucination_phrase reports whether the trimmed text contains any phrase listed under
 * the exact language code. Load failures come back as error strings that name the failing step.
 * The last test loads the resource found from the build directory and checks which languages it
 * covers.
 */
#include "services/hallucination_filter.h"

#include "core/resources.h"
#include "log_capture.h"
#include "test_env.h"

#include <gtest/gtest.h>

#include <fstream>

namespace tamberly::services {
namespace {

using tamberly::testing::LogCapture;
using tamberly::testing::TempDir;

// A parse failure becomes a test failure plus an empty filter, so the calling test continues and
// finds no hits.
HallucinationFilter filter_of(std::string_view json_text) {
  auto filter = HallucinationFilter::parse(json_text);
  EXPECT_TRUE(filter) << filter.error();
  return filter ? *filter : HallucinationFilter{};
}

TEST(HallucinationFilter, AHitAnywhereInTheTrimmedTextOfThatLanguageOnly) {
  const auto filter =
      filter_of(R"({"ja": ["ご視聴ありがとうございました", "字幕"], "en": ["Thanks for watching"], "ko": []})");
  struct Row {
    std::string_view text;
    std::string_view language;
    bool hit;
  };
  // Matching is a case-sensitive substring search within one language's list.
  const Row rows[] = {
      {"ご視聴ありがとうございました", "ja", true},
      {"　 ご視聴ありがとうございました\n", "ja", true},  // white space around, ideographic space included
      {"今日の会議はご視聴ありがとうございましたで終わり", "ja", true},
      {"ご視聴ありがとうございました", "en", false},  // not listed for English
      {"ご視聴ありがとうございました", "JA", false},  // language codes compare exactly
      {"thanks for watching", "en", false},           // case-sensitive
      {"Thanks for watching!", "en", true},
      {"Thanks for watching", "ko", false},  // empty list
      {"Thanks for watching", "fr", false},  // no list
      {"会議の字幕を作る", "ja", true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.text) + " / " + std::string(row.language));
    EXPECT_EQ(contains_hallucination_phrase(filter, row.text, row.language), row.hit);
  }
  // A default filter holds no languages, so nothing matches.
  EXPECT_FALSE(contains_hallucination_phrase(HallucinationFilter{}, "字幕", "ja"));
}

TEST(HallucinationFilter, AnEmptyPhraseMatchesEveryTextOfItsLanguage) {
  const auto filter = filter_of(R"({"ja": [""]})");
  // An empty phrase is a substring of every text, even the empty one.
  EXPECT_TRUE(contains_hallucination_phrase(filter, "普通の文章", "ja"));
  EXPECT_TRUE(contains_hallucination_phrase(filter, "", "ja"));
  EXPECT_FALSE(contains_hallucination_phrase(filter, "普通の文章", "en"));
}

TEST(HallucinationFilter, AnythingButAnObjectOfStringArraysIsRefused) {
  // Only a JSON object whose values are arrays of strings parses, and nothing may follow it.
  for (const char* text : {"", "not json", "[]", R"(["ja"])", R"({"ja": "字幕"})", R"({"ja": ["字幕", 3]})",
                           R"({"ja": [null]})", R"({"ja": ["字幕"]} trailing)"}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(HallucinationFilter::parse(text));
  }
  // An empty object is accepted as a filter that has no languages.
  EXPECT_TRUE(HallucinationFilter::parse("{}"));
}

class HallucinationFilterFile : public ::testing::Test {
 protected:
  ResourceResolver resolver() const {
    // The resolver joins any relative path onto the temporary root and never fails, so load finds
    // whatever write() put under resources/.
    return [root = dir_.path()](const std::filesystem::path& relative) {
      return std::expected<std::filesystem::path, std::string>(root / relative);
    };
  }
  void write(std::string_view content) {
    std::filesystem::create_directories(dir_ / "resources");
    // Binary mode writes the bytes exactly as given.
    std::ofstream(dir_ / "resources/hallucination_phrases.json", std::ios::binary) << content;
  }
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

TEST_F(HallucinationFilterFile, LoadsTheResourceAndLogsTheLanguageCount) {
  write(R"({"ja": ["字幕"], "en": ["Thanks for watching"], "de": []})");
  LogCapture logs;
  const auto filter = HallucinationFilter::load(resolver());
  ASSERT_TRUE(filter) << filter.error();
  EXPECT_TRUE(contains_hallucination_phrase(*filter, "字幕", "ja"));
  EXPECT_EQ(logs.count(spdlog::level::info, "HallucinationFilter を初期化しました（3言語）"), 1U);
}

TEST_F(HallucinationFilterFile, EachFailureSaysWhichStepFailed) {
  const ResourceResolver unresolvable = [](const std::filesystem::path&) {
    return std::expected<std::filesystem::path, std::string>(std::unexpected("リソースフォルダが見つかりません: /x"));
  };
  EXPECT_EQ(HallucinationFilter::load(unresolvable).error(),
            "hallucination_phrases.json のパス解決に失敗: リソースフォルダが見つかりません: /x");

  // Nothing has been written yet, so the read fails and the OS message is kept in the error.
  const auto missing = HallucinationFilter::load(resolver());
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().starts_with("hallucination_phrases.json の読み込みに失敗: ")) << missing.error();
  EXPECT_NE(missing.error().find("No such file or directory"), std::string::npos) << missing.error();

  // A directory at the file's path also fails at the read step.
  std::filesystem::create_directories(dir() / "resources/hallucination_phrases.json");
  EXPECT_TRUE(
      HallucinationFilter::load(resolver()).error().starts_with("hallucination_phrases.json の読み込みに失敗: "));
  // Removed so that write() can create the file in its place.
  std::filesystem::remove(dir() / "resources/hallucination_phrases.json");

  write(R"({"ja": "字幕"})");
  const auto wrong_shape = HallucinationFilter::load(resolver());
  ASSERT_FALSE(wrong_shape);
  // Valid JSON of the wrong shape is reported as a parse failure, not a read failure.
  EXPECT_TRUE(wrong_shape.error().starts_with("JSONパースに失敗: ")) << wrong_shape.error();
}

TEST(HallucinationFilterResource, TheShippedPhraseFileCoversTheRecognitionLanguages) {
  const auto resolve = [](const std::filesystem::path& relative) -> std::expected<std::filesystem::path, std::string> {
    // The resource folder is found from the build directory, and its error is passed on unchanged.
    auto dir = core::resource_dir_for(tamberly::testing::build_dir());
    if (!dir) return std::unexpected(dir.error());
    return *dir / relative;
  };
  const auto filter = HallucinationFilter::load(resolve);
  ASSERT_TRUE(filter) << filter.error();
  // Each recognition language needs a non-empty list.
  for (const char* language : {"ja", "en", "zh", "ko", "fr", "it", "de", "es", "pt"}) {
    SCOPED_TRACE(language);
    const auto found = filter->phrases().find(language);
    ASSERT_NE(found, filter->phrases().end());
    EXPECT_FALSE(found->second.empty());
    // An empty phrase would drop every transcript of the language.
    for (const auto& phrase : found->second) EXPECT_FALSE(phrase.empty());
  }
  // Known phrases hit, including one followed by punctuation.
  EXPECT_TRUE(contains_hallucination_phrase(*filter, "ご視聴ありがとうございました", "ja"));
  EXPECT_TRUE(contains_hallucination_phrase(*filter, "Thanks for watching!", "en"));
  // Ordinary dictation passes.
  EXPECT_FALSE(contains_hallucination_phrase(*filter, "明日の会議は十時からです。", "ja"));
  EXPECT_FALSE(contains_hallucination_phrase(*filter, "Please send me the report by Friday.", "en"));
}

}  // namespace
}  // namespace tamberly::services
