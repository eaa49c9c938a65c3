// The embedded legal texts: exactly the files they are made from (the licence agreement of the source
// tree, the notices the build writes), in the form the settings window's document viewer shows
// (plain text with articles; Markdown grouped by licence, with every licence text).
#include "commands/legal_texts.h"

#include <gtest/gtest.h>

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "core/utf8.h"
#include "dispatcher_fixture.h"

namespace tamberly::commands::testing {
namespace {

using tamberly::testing::source_dir;

// Reading in binary keeps every byte as it is, so the comparison is byte for byte.
std::string read_source_file(const std::string& name) {
  std::ifstream in(source_dir() / name, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Splits on line feeds and drops anything after the last one: "x\n\ny\n" gives x, an empty line,
// and y, while "a\nb" gives only a.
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
  // These three bytes are the UTF-8 byte-order mark.
  EXPECT_FALSE(text.starts_with("\xEF\xBB\xBF"));
  EXPECT_EQ(text.find('\r'), std::string_view::npos);
  EXPECT_TRUE(text.ends_with("\n"));
  // Exactly one line feed ends the text, with no blank line after it.
  EXPECT_FALSE(text.ends_with("\n\n"));
}

TEST(LegalTexts, AreTheFilesTheyAreMadeFromByteForByte) {
  EXPECT_EQ(license_text(), read_source_file("LICENSE"));
  // The notices path comes from a compile definition; a missing file fails here instead of
  // comparing against an empty text.
  std::ifstream notices(TAMBERLY_NOTICES_FILE, std::ios::binary);
  ASSERT_TRUE(notices) << TAMBERLY_NOTICES_FILE;
  std::stringstream written;
  written << notices.rdbuf();
  EXPECT_EQ(third_party_licenses_text(), written.str());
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
  // A clause starts with ASCII digits, a full stop and a blank, for example "2. …".
  const std::regex clause_start("([0-9]+)\\. .+");
  const std::string separator(72, '-');
  int articles = 0;
  int separators = 0;
  int next_clause = 0;  // 0 outside an article
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    // char_count counts characters, not bytes, so Japanese lines get the same 72-column limit.
    EXPECT_LE(core::char_count(line), 72u) << "line " << i + 1;
    std::smatch match;
    // A separator ends the current article, so lines after it are not checked as clauses.
    if (line == separator) {
      ++separators;
      next_clause = 0;
    } else if (const auto number = article_number(line)) {
      // Articles must be numbered 1, 2, 3 and onward with no gaps.
      EXPECT_EQ(*number, ++articles) << line;
      next_clause = 1;
    } else if (next_clause > 0 && std::regex_match(line, match, clause_start)) {
      // Clause numbers start again at 1 in each article.
      EXPECT_EQ(std::stoi(match[1]), next_clause++) << line;
    } else if (next_clause > 0 && !line.empty()) {
      // Any other non-empty line inside an article must be indented by exactly two blanks.
      EXPECT_TRUE(line.starts_with("  ") && line[2] != ' ') << "a continuation is indented by two blanks: " << line;
    }
  }
  EXPECT_EQ(articles, 8);
  EXPECT_EQ(separators, 9) << "after the preamble, between the articles and before the closing line";
}

// The notices' lines outside fenced blocks (the licence texts are fenced, and may hold anything).
struct NoticesOutline {
  std::vector<std::string> lines;               // outside the fences
  std::vector<std::size_t> fenced_line_counts;  // of each fenced block, in order
};

NoticesOutline outline_of(std::string_view text) {
  NoticesOutline outline;
  std::string fence;
  std::size_t fenced_lines = 0;
  for (const auto& line : lines_of(text)) {
    if (fence.empty()) {
      if (line.starts_with("```")) {
        // The fence is the run of backticks at the line's start, so "````text" opens with "````".
        // Only a line equal to that run closes it, so a shorter run inside does not.
        fence = line.substr(0, line.find_first_not_of('`'));
        fenced_lines = 0;
      } else {
        outline.lines.push_back(line);
      }
    } else if (line == fence) {
      outline.fenced_line_counts.push_back(fenced_lines);
      fence.clear();
      outline.lines.push_back("<fenced block>");
    } else {
      ++fenced_lines;
    }
  }
  EXPECT_TRUE(fence.empty()) << "a fenced block is never closed";
  return outline;
}

// Splits on ", ": "a, b" gives a and b, and an empty paragraph gives one empty name.
std::vector<std::string> split_names(const std::string& paragraph) {
  std::vector<std::string> names;
  std::size_t start = 0;
  for (std::size_t end = paragraph.find(", "); end != std::string::npos; end = paragraph.find(", ", start)) {
    names.push_back(paragraph.substr(start, end - start));
    start = end + 2;
  }
  names.push_back(paragraph.substr(start));
  return names;
}

TEST(LegalTexts, TheNoticesAreMarkdownGroupedByLicenceExpressionWithEveryText) {
  const std::string_view text = third_party_licenses_text();
  expect_plain_utf8_lines(text);
  const auto outline = outline_of(text);
  const auto& lines = outline.lines;
  int level1 = 0;
  std::vector<std::string> sections;
  std::set<std::string> listed;     // package names in the licence groups
  std::set<std::string> with_text;  // headings of the licence texts
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (line.starts_with("# ")) {
      ++level1;
      EXPECT_NE(line.find(" / "), std::string::npos) << "a bilingual title: " << line;
    }
    if (line.starts_with("## ")) sections.push_back(line.substr(3));
    // Each third-level heading is followed by a blank line, one paragraph and another blank line.
    if (!line.starts_with("### ")) continue;
    ASSERT_LT(i + 3, lines.size());
    EXPECT_TRUE(lines[i + 1].empty());
    EXPECT_FALSE(lines[i + 2].empty());
    EXPECT_FALSE(lines[i + 2].starts_with("#") || lines[i + 2].starts_with("-"));
    EXPECT_TRUE(lines[i + 3].empty()) << "a single paragraph under " << line;
    // Headings under the fourth second-level section hold licence texts, and those before it list
    // packages.
    if (sections.size() == 4) {
      // A licence text: where the package comes from and its licence, then the text itself.
      with_text.insert(line.substr(4));
      ASSERT_LT(i + 4, lines.size());
      // The paragraph joins source and licence with a spaced em dash.
      EXPECT_NE(lines[i + 2].find(" — "), std::string::npos) << lines[i + 2];
      EXPECT_EQ(lines[i + 4], "<fenced block>") << "the licence text of " << line;
    } else {
      // A licence group: one paragraph of package names, separated by ", ".
      EXPECT_EQ(lines[i + 2].find(",,"), std::string::npos);
      EXPECT_EQ(lines[i + 2].find(", ,"), std::string::npos);
      for (const auto& name : split_names(lines[i + 2])) listed.insert(name);
    }
  }
  EXPECT_EQ(level1, 1);
  EXPECT_EQ(sections, (std::vector<std::string>{"ネイティブコアで使用しているパッケージ",
                                                "Web インターフェースで使用しているパッケージ", "ライセンスの互換性",
                                                "ライセンス全文"}));
  // Comparing the sets checks both ways: no listed package lacks a text, and no text is without a
  // listing.
  EXPECT_EQ(listed, with_text) << "every package listed has its licence text, and no other";
  EXPECT_EQ(outline.fenced_line_counts.size(), with_text.size());
  for (const auto count : outline.fenced_line_counts) EXPECT_GT(count, 0u);
  EXPECT_TRUE(lines.back().starts_with("Copyright (c) "));
  EXPECT_NE(text.find("\n最終更新日: "), std::string_view::npos);

  // The parts the program is plainly made of, native and web.
  for (const char* name : {"whisper.cpp (ggml を含む)",
                           "ONNX Runtime",
                           "Silero VAD",
                           "libsndfile",
                           "KISS FFT",
                           "libsodium",
                           "libarchive",
                           "Ayatana AppIndicator",
                           "libdbusmenu",
                           "WebKitGTK (JavaScriptCore を含む)",
                           "nlohmann/json",
                           "Asio",
                           "react",
                           "react-dom",
                           "i18next",
                           "react-i18next",
                           "@dnd-kit/core",
                           "@dnd-kit/sortable",
                           "@dnd-kit/utilities",
                           "lucide-react",
                           "react-markdown"}) {
    EXPECT_TRUE(listed.contains(name)) << name;
  }
}

TEST_F(DispatcherTest, TheLegalCommandsAnswerTheEmbeddedTexts) {
  for (const auto& [name, text] : {std::pair{"get_license_text", license_text()},
                                   std::pair{"get_third_party_licenses", third_party_licenses_text()}}) {
    // The dispatcher answers each command with the embedded text as a JSON string.
    const Answer answer = call(name);
    ASSERT_TRUE(answer.outcome) << name;
    EXPECT_EQ(answer.outcome->get<std::string>(), text) << name;
  }
}

}  // namespace
}  // namespace tamberly::commands::testing
