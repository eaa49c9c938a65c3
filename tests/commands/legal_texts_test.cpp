// The embedded legal texts: exactly the files of the source tree, in the form the settings window's
// document viewer shows (plain text with articles; Markdown grouped by licence).
#include "commands/legal_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <sstream>

#include "core/utf8.h"
#include "dispatcher_fixture.h"

namespace tamberly::commands::testing {
namespace {

using tamberly::testing::source_dir;

std::string read_source_file(const std::string& name) {
  std::ifstream in(source_dir() / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  for (std::size_t end = text.find('\n'); end != std::string_view::npos; end = text.find('\n', start)) {
    lines.emplace_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// UTF-8 without a byte-order mark, line feeds only, one after the last line.
void expect_plain_utf8_lines(std::string_view text) {
  EXPECT_TRUE(core::is_valid_utf8(text));
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(text.ends_with("\n"));
  EXPECT_FALSE(text.ends_with("\n\n"));
}

TEST(LegalTexts, AreTheSourceTreesFilesByteForByte) {
  EXPECT_EQ(license_text(), read_source_file("LICENSE"));
  EXPECT_EQ(third_party_licenses_text(), read_source_file("THIRD_PARTY_LICENSES.md"));
}

TEST(LegalTexts, TheAgreementHasItsTitlesDateEightArticlesAndRightsNotice) {
  const std::string_view text = license_text();
  expect_plain_utf8_lines(text);
  const auto lines = lines_of(text);
  ASSERT_GT(lines.size(), 10u);
  EXPECT_EQ(lines[0], "Tamberly ソフトウェア使用許諾契約書");
  EXPECT_EQ(lines[1], "Tamberly End-User License Agreement");
  EXPECT_TRUE(lines[3].starts_with("最終更新日: "));
  EXPECT_TRUE(lines.back().starts_with("Copyright (c) ")) << lines.back();
  EXPECT_TRUE(lines.back().ends_with("All rights reserved."));

  // "第N条（title）"; the number as ASCII digits.
  const auto article_number = [](const std::string& line) -> std::optional<int> {
    if (!line.starts_with("第") || !line.ends_with("）")) return std::nullopt;
    const auto mark = line.find("条（");
    if (mark == std::string::npos || mark == 3) return std::nullopt;
    const std::string digits = line.substr(3, mark - 3);
    if (digits.find_first_not_of("0123456789") != std::string::npos) return std::nullopt;
    return std::stoi(digits);
  };
  const std::regex clause_start("([0-9]+)\\. .+");
  const std::string separator(72, '-');
  int articles = 0;
  int separators = 0;
  int next_clause = 0;  // 0 outside an article
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    EXPECT_LE(core::char_count(line), 72u) << "line " << i + 1;
    std::smatch match;
    if (line == separator) {
      ++separators;
      next_clause = 0;
    } else if (const auto number = article_number(line)) {
      EXPECT_EQ(*number, ++articles) << line;
      next_clause = 1;
    } else if (next_clause > 0 && std::regex_match(line, match, clause_start)) {
      EXPECT_EQ(std::stoi(match[1]), next_clause++) << line;
    } else if (next_clause > 0 && !line.empty()) {
      EXPECT_TRUE(line.starts_with("  ") && line[2] != ' ') << "a continuation is indented by two blanks: " << line;
    }
  }
  EXPECT_EQ(articles, 8);
  EXPECT_EQ(separators, 9) << "after the preamble, between the articles and before the closing line";
}

TEST(LegalTexts, TheNoticesAreMarkdownGroupedByLicenceExpression) {
  const std::string_view text = third_party_licenses_text();
  expect_plain_utf8_lines(text);
  const auto lines = lines_of(text);
  int level1 = 0;
  int level2 = 0;
  int level3 = 0;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("# ")) {
      ++level1;
      EXPECT_NE(line.find(" / "), std::string::npos) << "a bilingual title: " << line;
    }
    if (line.starts_with("## ")) ++level2;
    if (line.starts_with("### ")) {
      ++level3;
      // One paragraph of package names, separated by ", ".
      ASSERT_LT(i + 3, lines.size());
      EXPECT_TRUE(lines[i + 1].empty());
      EXPECT_FALSE(lines[i + 2].empty());
      EXPECT_EQ(lines[i + 2].find(",,"), std::string::npos);
      EXPECT_EQ(lines[i + 2].find(", ,"), std::string::npos);
      EXPECT_FALSE(lines[i + 2].starts_with("#") || lines[i + 2].starts_with("-"));
      EXPECT_TRUE(lines[i + 3].empty()) << "a single paragraph under " << line;
    }
  }
  EXPECT_EQ(level1, 1);
  EXPECT_EQ(level2, 3) << "the native core, the web interface, licence compatibility";
  EXPECT_GE(level3, 2);
  EXPECT_TRUE(lines.back().starts_with("Copyright (c) "));
  EXPECT_NE(text.find("\n最終更新日: "), std::string_view::npos);
}

TEST_F(DispatcherTest, TheLegalCommandsAnswerTheEmbeddedTexts) {
  for (const auto& [name, text] : {std::pair{"get_license_text", license_text()},
                                   std::pair{"get_third_party_licenses", third_party_licenses_text()}}) {
    const Answer answer = call(name);
    ASSERT_TRUE(answer.outcome) << name;
    EXPECT_EQ(answer.outcome->get<std::string>(), text) << name;
  }
}

}  // namespace
}  // namespace tamberly::commands::testing
