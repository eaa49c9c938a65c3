#include "services/context_detector.h"

#include "db/database.h"
#include "db/format_category_repo.h"

#include "child_process.h"
#include "test_env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace tamberly::services {
namespace {

using namespace std::chrono_literals;
using models::FormatCategory;

// Copies of /bin/sleep under other names: real processes with a chosen executable name.
class NamedSleepers {
 public:
  pid_t start(const std::string& name) {
    const auto path = dir_ / name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file("/bin/sleep", path);
    children_.push_back(std::make_unique<testing::ChildProcess>(std::vector<std::string>{path.string(), "30"}));
    EXPECT_TRUE(children_.back()->running());
    // posix_spawn returns before the new program is in place; wait for the exec.
    const auto link = std::filesystem::path("/proc") / std::to_string(children_.back()->pid()) / "exe";
    for (const auto deadline = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < deadline;) {
      std::error_code error;
      if (std::filesystem::read_symlink(link, error).filename() == name) break;
      std::this_thread::sleep_for(10ms);
    }
    return children_.back()->pid();
  }

 private:
  testing::TempDir dir_;
  std::vector<std::unique_ptr<testing::ChildProcess>> children_;
};

TEST(ContextDetector, RunningProcessesAreLowerCasedSortedAndUnique) {
  NamedSleepers sleepers;
  sleepers.start("Tamberly-Probe");
  sleepers.start("Tamberly-Probe");

  const auto processes = get_running_processes();
  EXPECT_EQ(std::ranges::count(processes, "tamberly-probe"), 1);
  EXPECT_TRUE(std::ranges::is_sorted(processes));
  EXPECT_EQ(std::ranges::adjacent_find(processes), processes.end());
  EXPECT_EQ(std::ranges::count(processes, "services_tests"), 1);
  EXPECT_EQ(std::ranges::count(processes, ""), 0);
}

class FakeWindows final : public platform::ITopLevelWindows {
 public:
  explicit FakeWindows(std::vector<platform::TopLevelWindow> windows) : windows_(std::move(windows)) {}
  std::vector<platform::TopLevelWindow> visible_top_level_windows() override { return windows_; }

 private:
  std::vector<platform::TopLevelWindow> windows_;
};

TEST(ContextDetector, BrowserTitlesComeOnlyFromTitledWindowsOfBrowsers) {
  NamedSleepers sleepers;
  const auto firefox = static_cast<std::uint32_t>(sleepers.start("firefox"));
  const auto chromium = static_cast<std::uint32_t>(sleepers.start("Chromium"));  // compared lower-cased
  const auto editor = static_cast<std::uint32_t>(sleepers.start("gedit"));
  FakeWindows windows({
      {"Page A", firefox},
      {"", firefox},  // untitled
      {"Page B", chromium},
      {"Notes", editor},           // not a browser, whatever the title
      {"Page A", firefox},         // the same title twice is listed twice
      {"Orphan", 0},               // no process id
      {"  Untouched\t", firefox},  // titles are not cleaned here
  });
  EXPECT_EQ(get_browser_window_titles(windows),
            (std::vector<std::string>{"Page A", "Page B", "Page A", "  Untouched\t"}));
}

TEST(ContextDetector, NormalizeContextText) {
  const std::string ascii_300(300, 'a');
  const std::string ascii_301(301, 'b');
  // "abc" then Japanese (3 bytes each): byte 297 falls in the middle of the 99th character.
  std::string japanese = "abc";
  for (int i = 0; i < 120; ++i) japanese += "語";
  const std::string japanese_cut = "abc" + [] {
    std::string s;
    for (int i = 0; i < 98; ++i) s += "語";
    return s;
  }() + "...";

  const struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  Inbox\tGmail\r\n", "Inbox Gmail"},
      {"a \u3000 b\u00a0c", "a b c"},  // Unicode white space, the ideographic space included
      {"", ""},
      {" \t\n", ""},
      {ascii_300, ascii_300},
      {ascii_301, std::string(297, 'b') + "..."},
      {japanese, japanese_cut},
  };
  for (const auto& c : cases) {
    const auto result = normalize_context_text(c.input);
    EXPECT_EQ(result, c.expected) << "input: " << c.input;
    EXPECT_LE(result.size(), kMaxContextTextBytes);
  }
  EXPECT_EQ(japanese_cut.size(), 3u + 98u * 3u + 3u);
}

TEST(ContextDetector, ProcessPatternsIgnoreCaseAndTheExeEnding) {
  const struct {
    std::string process;
    std::string pattern;
    bool matches;
  } cases[] = {
      {"firefox", "firefox.exe", true},  // the Windows name of the Linux process
      {"code", "Code.exe", true},
      {"Code.exe", "code.exe", true},
      {"vscode", "code.exe", true},  // as "vscode.exe" contains "code.exe"
      {"code-insiders", "code.exe", false},
      {"thunderbird", "Thunderbird", true},
      {"firefox-esr", "firefox", true},   // a part of the name
      {"slack", "", true},                // an empty pattern matches everything
      {"chromium", "chrome.exe", false},  // the browser category has a pattern "chromium" of its own
      {"gedit", "Microsoft Outlook", false},
      {"ÉDITEUR", "éditeur", true},  // Unicode lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(process_matches_pattern(c.process, c.pattern), c.matches) << c.process << " / " << c.pattern;
  }
}

FormatCategory category(std::string id, std::vector<std::string> patterns, std::vector<std::string> keywords,
                        bool enabled = true) {
  FormatCategory result;
  result.id = std::move(id);
  result.name = result.id;
  result.enabled = enabled;
  result.process_patterns = std::move(patterns);
  result.browser_keywords = std::move(keywords);
  return result;
}

TEST(ContextDetector, ChoosesTheCategoryOfTheApplicationInFront) {
  const std::vector<FormatCategory> categories = {
      category("email", {"thunderbird.exe", "Thunderbird"}, {"gmail", "outlook"}),
      category("chat", {"slack.exe"}, {"slack"}, /*enabled=*/false),
      category("code", {"code.exe", "Terminal"}, {"github"}),
      category("code-too", {"Code"}, {}),
      category("browser", {"firefox.exe", "chrome.exe"}, {"github"}),
  };
  const struct {
    std::string process;
    std::string title;
    std::optional<std::string> expected;
  } cases[] = {
      {"thunderbird", "Inbox", "email"},
      {"THUNDERBIRD", "", "email"},
      {"code", "main.cpp", "code"},  // two categories match: the earlier one wins
      {"gnome-terminal-server", "bash", "code"},
      {"slack", "general", std::nullopt},     // disabled category
      {"firefox", "Inbox - GMAIL", "email"},  // the title's keyword, any letter case
      {"firefox", "tamberly/tamberly · GitHub", "code"},
      {"firefox", "Slack | general", "browser"},  // keyword of a disabled category
      {"firefox", "", "browser"},
      {"chrome", "News", "browser"},
      {"unknown", "Inbox - Gmail", std::nullopt},
      {"", "Inbox", std::nullopt},
      {"gimp", "Untitled", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_format_category(ForegroundContext{c.process, c.title}, categories), c.expected)
        << c.process << " / " << c.title;
  }
}

// The built-in categories as a new database holds them, on the real matcher, for the names the
// program reads for real Linux applications: the file name of /proc/PID/exe (the real binary behind
// a wrapper script: "chrome" for google-chrome, "msedge" for microsoft-edge, "soffice.bin" for
// LibreOffice), the kernel's 15-byte short name for another user's process ("telegram-deskto"), and
// the window class when a window names no process ("Microsoft-edge").
TEST(ContextDetector, BuiltInCategoriesKnowTheApplicationsOfALinuxDesktop) {
  auto database = db::Database::open(":memory:");
  ASSERT_TRUE(database) << database.error();
  const auto categories = [&] {
    auto guard = (*database)->lock();
    return db::load_format_categories(*guard);
  }();
  ASSERT_TRUE(categories) << categories.error().message;

  const struct {
    std::string process;
    std::optional<std::string> expected;
  } cases[] = {
      {"thunderbird", "email"},
      {"evolution", "email"},
      {"geary", "email"},
      {"kmail", "email"},
      {"betterbird", "email"},
      {"claws-mail", "email"},
      {"slack", "chat"},
      {"Discord", "chat"},
      {"telegram-desktop", "chat"},
      {"telegram-deskto", "chat"},
      {"Telegram", "chat"},
      {"signal-desktop", "chat"},
      {"element-desktop", "chat"},
      {"teams-for-linux", "chat"},
      {"zoom", "chat"},
      {"mattermost-desk", "chat"},
      {"pidgin", "chat"},
      {"hexchat", "chat"},
      {"gedit", "notes"},
      {"gnome-text-editor", "notes"},
      {"kate", "notes"},
      {"kwrite", "notes"},
      {"mousepad", "notes"},
      {"xed", "notes"},
      {"pluma", "notes"},
      {"soffice.bin", "notes"},
      {"abiword", "notes"},
      {"@joplinapp-desktop", "notes"},
      {"obsidian", "notes"},
      {"logseq", "notes"},
      {"code", "code"},
      {"code-oss", "code"},
      {"codium", "code"},
      {"cursor", "code"},
      {"konsole", "code"},
      {"xterm", "code"},
      {"XTerm", "code"},
      {"alacritty", "code"},
      {"kitty", "code"},
      {"gnome-terminal-server", "code"},
      {"gnome-terminal-", "code"},
      {"xfce4-terminal", "code"},
      {"tilix", "code"},
      {"wezterm-gui", "code"},
      {"rxvt-unicode", "code"},
      {"kgx", "code"},
      {"emacs-gtk", "code"},
      {"vim.gtk3", "code"},
      {"geany", "code"},
      {"sublime_text", "code"},
      {"idea", "code"},
      {"pycharm", "code"},
      {"chromium", "browser"},
      {"chrome", "browser"},
      {"Google-chrome", "browser"},
      {"msedge", "browser"},
      {"Microsoft-edge", "browser"},
      {"brave", "browser"},
      {"vivaldi-bin", "browser"},
      {"firefox", "browser"},
      {"firefox-esr", "browser"},
      {"opera", "browser"},
      {"librewolf", "browser"},
      {"epiphany", "browser"},
      {"falkon", "browser"},
      {"konqueror", "browser"},
      {"gimp-2.10", std::nullopt},
      {"nautilus", std::nullopt},
      {"vlc", std::nullopt},
      {"inkscape", std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(choose_format_category(ForegroundContext{c.process, ""}, *categories), c.expected) << c.process;
  }
  // A Linux browser hands over to the category its page belongs to.
  EXPECT_EQ(choose_format_category(ForegroundContext{"chromium", "Inbox (3) - Gmail"}, *categories), "email");
  EXPECT_EQ(choose_format_category(ForegroundContext{"vivaldi-bin", "tamberly · GitHub"}, *categories), "code");
}

class FakeForeground final : public platform::IForegroundWindow {
 public:
  explicit FakeForeground(std::optional<platform::ForegroundWindow> window) : window_(std::move(window)) {}
  std::optional<platform::ForegroundWindow> foreground_window() override { return window_; }

 private:
  std::optional<platform::ForegroundWindow> window_;
};

TEST(ContextDetector, ForegroundContextIsNormalised) {
  FakeForeground none(std::nullopt);
  EXPECT_EQ(read_foreground_context(none), (ForegroundContext{"unknown", ""}));

  FakeForeground anonymous(platform::ForegroundWindow{"  A   title\n", std::nullopt});
  EXPECT_EQ(read_foreground_context(anonymous), (ForegroundContext{"unknown", "A title"}));

  FakeForeground named(platform::ForegroundWindow{"Inbox", " firefox "});
  EXPECT_EQ(read_foreground_context(named), (ForegroundContext{"firefox", "Inbox"}));
}

}  // namespace
}  // namespace tamberly::services
