// The XDG autostart entry: what it starts, read back the way GLib-based sessions read it, and its
// writing and removal.
#include "platform/xdg_autostart.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_env.h"

namespace tamberly::platform {
namespace {

using tamberly::testing::TempDir;

// Reads the whole file in binary mode, so line endings are compared byte for byte.
std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The command line a session runs for the entry: GKeyFile undoes the string escapes, "%%" is a
// literal percent sign, and the quoting is the shell-like one that GLib's launcher parses.
std::vector<std::string> launched_argv(const std::string& entry_text) {
  GKeyFile* file = g_key_file_new();
  GError* error = nullptr;
  std::vector<std::string> argv;
  // A text that GKeyFile cannot load records a failure and yields an empty argv.
  if (!g_key_file_load_from_data(file, entry_text.data(), entry_text.size(), G_KEY_FILE_NONE, &error)) {
    ADD_FAILURE() << "not a key file: " << error->message;
    g_error_free(error);
    g_key_file_free(file);
    return argv;
  }
  // A missing Exec key becomes an empty command.
  gchar* exec = g_key_file_get_string(file, "Desktop Entry", "Exec", nullptr);
  std::string command = exec != nullptr ? exec : "";
  g_free(exec);
  g_key_file_free(file);
  // Each "%%" loses one percent sign; the search resumes just past the kept one, so "%%%%" becomes
  // "%%" rather than "%".
  for (std::size_t at = command.find("%%"); at != std::string::npos; at = command.find("%%", at + 1)) {
    command.erase(at, 1);
  }
  gchar** parsed = nullptr;
  // On a parse failure the failure is recorded and the argv returned is empty.
  if (!g_shell_parse_argv(command.c_str(), nullptr, &parsed, &error)) {
    ADD_FAILURE() << "Exec does not parse: " << command << ": " << error->message;
    g_error_free(error);
    return argv;
  }
  // The strings are copied before g_strfreev frees GLib's vector.
  for (gchar** arg = parsed; *arg != nullptr; ++arg) argv.emplace_back(*arg);
  g_strfreev(parsed);
  return argv;
}

TEST(XdgAutostartEntry, StartsTheProgramByItsPathWithTheAutostartArgument) {
  struct Case {
    std::string path;
    std::string exec;  // the Exec value as written
  };
  const std::vector<Case> cases = {
      {"/usr/bin/tamberly", R"("/usr/bin/tamberly" --autostarted)"},
      {"/opt/My Apps/tamberly", R"("/opt/My Apps/tamberly" --autostarted)"},
      {"/home/u/100%/tamberly", R"("/home/u/100%%/tamberly" --autostarted)"},
      {"/tmp/a\"b`c$d\\e/tamberly", R"("/tmp/a\\"b\\`c\\$d\\\\e/tamberly" --autostarted)"},
      {"/tmp/line\nbreak/tamberly", R"("/tmp/line\nbreak/tamberly" --autostarted)"},
      {"/home/ユーザー/ツール/tamberly", R"("/home/ユーザー/ツール/tamberly" --autostarted)"},
  };
  for (const auto& c : cases) {
    const auto text = autostart_entry_text(c.path);
    ASSERT_TRUE(text) << text.error();
    // The Exec line must appear whole, between newlines.
    EXPECT_NE(text->find("\nExec=" + c.exec + "\n"), std::string::npos) << *text;
    EXPECT_EQ(launched_argv(*text), (std::vector<std::string>{c.path, "--autostarted"})) << c.path;
    EXPECT_TRUE(text->starts_with("[Desktop Entry]\nType=Application\n"));
    EXPECT_NE(text->find("\nName=Tamberly\n"), std::string::npos);
  }
}

TEST(XdgAutostartEntry, QuotesOnlyArgumentsThatNeedItAndRefusesWhatAnEntryCannotCarry) {
  // The program is always quoted; other arguments only when they hold a space or are empty.
  EXPECT_EQ(desktop_exec_value({"/bin/p", "--plain", "two words", "", "a=b"}).value(),
            R"("/bin/p" --plain "two words" "" a=b)");
  // A control character and invalid UTF-8 are refused.
  EXPECT_FALSE(desktop_exec_value({"/bin/p\x01"}));
  EXPECT_FALSE(desktop_exec_value({"/bin/\xff\xfe"}));
}

TEST(XdgAutostart, EnableWritesOrReplacesTheEntryAndDisableRemovesIt) {
  TempDir dir;
  const auto file = dir / "config" / "autostart" / "tamberly.desktop";
  XdgAutostart autostart(AutostartEntry{file, "/usr/bin/tamberly"});

  // enable creates the missing config and autostart folders.
  ASSERT_TRUE(autostart.enable()) << "the missing folders are created";
  EXPECT_EQ(read_file(file), autostart_entry_text("/usr/bin/tamberly").value());

  // An older entry with different content is put in place first.
  std::ofstream(file) << "[Desktop Entry]\nExec=/old/path\n";
  ASSERT_TRUE(autostart.enable());
  EXPECT_EQ(read_file(file), autostart_entry_text("/usr/bin/tamberly").value()) << "replaced whole";
  // Exactly one entry in the folder means no temporary file was left.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.parent_path()), {}), 1)
      << "no temporary file is left behind";

  ASSERT_TRUE(autostart.disable());
  EXPECT_FALSE(std::filesystem::exists(file));
  // Disabling when no entry exists succeeds.
  EXPECT_TRUE(autostart.disable()) << "no entry is no error";
}

TEST(XdgAutostart, FailuresSayWhatFailed) {
  TempDir dir;
  // A plain file named config keeps the autostart folder from being created.
  std::ofstream(dir / "config") << "a file where the folder should be";
  XdgAutostart blocked(AutostartEntry{dir / "config" / "autostart" / "tamberly.desktop", "/usr/bin/tamberly"});
  const auto enabled = blocked.enable();
  ASSERT_FALSE(enabled);
  EXPECT_TRUE(enabled.error().starts_with("自動起動エントリの書き込みに失敗: ")) << enabled.error();

  // A non-empty directory stands where the entry file should be, so removing it fails.
  std::filesystem::create_directories(dir / "busy" / "tamberly.desktop" / "child");
  XdgAutostart not_a_file(AutostartEntry{dir / "busy" / "tamberly.desktop", "/usr/bin/tamberly"});
  const auto disabled = not_a_file.disable();
  ASSERT_FALSE(disabled);
  EXPECT_TRUE(disabled.error().starts_with("自動起動エントリの削除に失敗: ")) << disabled.error();

  // An autostart built from an error returns that same error from enable and from disable.
  XdgAutostart unknown(std::unexpected(std::string("HOME がありません")));
  EXPECT_EQ(unknown.enable().error(), "HOME がありません");
  EXPECT_EQ(unknown.disable().error(), "HOME がありません");
}

TEST(XdgAutostart, TheUsersEntryLivesInTheConfigFolder) {
  TempDir dir;
  // The previous value is saved so the variable can be put back or unset afterwards.
  const char* saved = std::getenv("XDG_CONFIG_HOME");
  const std::string previous = saved != nullptr ? saved : "";
  ::setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);
  auto autostart = XdgAutostart::for_user(std::filesystem::path("/usr/bin/tamberly"));
  const auto enabled = autostart.enable();
  // The environment is put back before the assertions, since a failing ASSERT returns at once.
  if (saved != nullptr) {
    ::setenv("XDG_CONFIG_HOME", previous.c_str(), 1);
  } else {
    ::unsetenv("XDG_CONFIG_HOME");
  }
  ASSERT_TRUE(enabled) << enabled.error();
  // The entry lands in $XDG_CONFIG_HOME/autostart.
  EXPECT_TRUE(std::filesystem::exists(dir / "autostart" / "tamberly.desktop"));
}

}  // namespace
}  // namespace tamberly::platform
