// build/tamberly started as a user starts it, inside the test desktop, each run with folders of its
// own: its database, its autostart entry, its start-up records and its main window's first
// visibility. The program is ended by its process id at the end of every test. It runs with every
// outside service at this machine and under the network guard (network_guard.h): a test whose
// program tried to reach another host fails.
//
// The test desktop has no tray, so the fixture makes it look as if it had one: it owns the name of
// the StatusNotifier watcher. The tray icon's registration with it fails and the icon falls back to
// an XEmbed tray (none), but the program counts the desktop as one with a tray host.
#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../db/db_test_util.h"
#include "child_process.h"
#include "desktop_tools.h"
#include "network_guard.h"
#include "services/settings_service.h"
#include "session_bus_name.h"
#include "test_env.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;
using tamberly::testing::build_dir;
using tamberly::testing::ChildProcess;
using tamberly::testing::eventually;
using tamberly::testing::run_command_output;
using tamberly::testing::TempDir;

std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ProgramStartup : public ::testing::Test {
 protected:
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    tray_host_.emplace(kStatusNotifierWatcher);
    ASSERT_TRUE(tray_host_->owned()) << tray_host_->error();
  }

  void TearDown() override {
    stop();
    guard_.expect_no_attempts("build/tamberly");
  }

  static constexpr const char* kStatusNotifierWatcher = "org.kde.StatusNotifierWatcher";

  std::filesystem::path data_dir() const { return dir_ / "data" / "tamberly"; }
  std::filesystem::path autostart_entry() const { return dir_ / "config" / "autostart" / "tamberly.desktop"; }
  std::filesystem::path program() const { return std::filesystem::canonical(build_dir() / "tamberly"); }

  // Starts the program with this test's XDG folders (and `environment`, e.g. PULSE_SERVER=...) and
  // waits until it says its start-up is complete.
  void start(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    const std::size_t completed_before = count_records("Tamberly の初期化が完了しました");
    launch(std::move(arguments), std::move(environment));
    if (HasFatalFailure()) return;
    ASSERT_TRUE(eventually([&] { return count_records("Tamberly の初期化が完了しました") > completed_before; }, 30s))
        << "the start-up did not complete:\n"
        << log_text();
  }

  // Starts the program with this test's XDG folders (and `environment`) without waiting for its
  // start-up.
  void launch(std::vector<std::string> arguments, std::vector<std::string> environment = {}) {
    std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + (dir_ / "data").string(),
                                     "XDG_CONFIG_HOME=" + (dir_ / "config").string()};
    for (const auto& [name, value] : guard_.environment(tamberly::testing::with_local_services({}))) {
      argv.push_back(name + "=" + value);
    }
    argv.insert(argv.end(), environment.begin(), environment.end());
    argv.push_back(program().string());
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    program_.emplace(argv);
    ASSERT_TRUE(program_->running());
  }

  // Ends the program the way the session does (SIGTERM) and waits for it.
  void stop() {
    if (program_) program_->stop();
    program_.reset();
  }

  std::string log_text() const { return read_file(data_dir() / "logs" / "tamberly.log"); }

  // The messages of the log file, without time, target and level.
  std::vector<std::string> messages() const {
    std::vector<std::string> out;
    std::istringstream lines(log_text());
    for (std::string line; std::getline(lines, line);) {
      // "[date][time][target][level] message"
      const auto end_of_prefix = line.find("] ");
      out.push_back(end_of_prefix == std::string::npos ? line : line.substr(end_of_prefix + 2));
    }
    return out;
  }
  std::size_t count_records(std::string_view message) const {
    std::size_t count = 0;
    for (const auto& m : messages()) count += m == message;
    return count;
  }
  bool contains_record(std::string_view message) const { return count_records(message) > 0; }

  // The program's top-level windows titled exactly "Tamberly" (the main window), all of them or the
  // mapped ones only.
  std::vector<std::string> main_window_ids(bool mapped_only) const {
    std::vector<std::string> argv = {"xdotool", "search", "--all"};
    if (mapped_only) argv.emplace_back("--onlyvisible");
    argv.insert(argv.end(), {"--pid", std::to_string(program_->pid()), "--name", "^Tamberly$"});
    // xdotool exits on the X error it gets when a window goes away while it walks the tree (the
    // program makes and drops windows as it starts): an empty answer is asked again.
    auto found = run_command_output(argv);
    for (int attempt = 1; attempt < 4 && found.status != 0 && found.out.empty(); ++attempt) {
      std::this_thread::sleep_for(100ms);
      found = run_command_output(argv);
    }
    std::vector<std::string> out;
    std::istringstream ids(found.out);
    for (std::string id; std::getline(ids, id);) {
      // The tray icon's stand-in window (class "main-tray") carries the same title.
      if (!id.empty() &&
          run_command_output({"xprop", "-id", id, "WM_CLASS"}).out.find("main-tray") == std::string::npos) {
        out.push_back(id);
      }
    }
    return out;
  }
  std::size_t main_windows(bool mapped_only) const { return main_window_ids(mapped_only).size(); }

  // Offline transcription with a model file in place, so a recording passes the start's checks
  // without a network or a key.
  void prepare_offline_dictation() {
    {
      auto database = db::testing::open_or_fail(data_dir() / "Tamberly.db");
      ASSERT_TRUE(database);
      auto guard = database->lock();
      ASSERT_TRUE(services::save_setting(*guard, "transcription_mode", R"("offline")"));
      ASSERT_TRUE(services::save_setting(*guard, "offline_model", R"("whisper-tiny")"));
      ASSERT_TRUE(services::save_setting(*guard, "silence_auto_stop", "false"));
    }
    std::filesystem::create_directories(data_dir() / "models");
    std::ofstream(data_dir() / "models" / "ggml-tiny.bin") << "a downloaded model, as far as the start can tell";
  }

  // The program's unique name on the session bus that serves its tray item (it holds more than
  // one connection).
  std::string bus_name() const {
    const auto names = run_command_output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus", "org.freedesktop.DBus.ListNames"});
    std::istringstream lines(names.out);
    for (std::string line; std::getline(lines, line);) {
      const auto open = line.find("\":");
      if (open == std::string::npos) continue;
      const std::string name = line.substr(open + 1, line.rfind('"') - open - 1);
      const auto pid = run_command_output({"dbus-send", "--session", "--print-reply", "--dest=org.freedesktop.DBus",
                                           "/org/freedesktop/DBus", "org.freedesktop.DBus.GetConnectionUnixProcessID",
                                           "string:" + name});
      if (!pid.out.ends_with(" " + std::to_string(program_->pid()) + "\n")) continue;
      if (tray_icon_name(name).starts_with("(<'")) return name;
    }
    return "";
  }
  // The icon the tray item shows now, as its host reads it.
  std::string tray_icon_name(const std::string& bus) const {
    return run_command_output({"gdbus", "call", "--session", "--timeout", "2", "--dest", bus, "--object-path",
                               "/org/ayatana/NotificationItem/main_tray", "--method",
                               "org.freedesktop.DBus.Properties.Get", "org.kde.StatusNotifierItem", "IconName"})
        .out;
  }

  static void press_toggle_hotkey() {
    ASSERT_EQ(tamberly::testing::run_command({"xdotool", "key", "ctrl+shift+space"}), 0);
  }

  // The X window manager's WM_STATE of window `id` ("Normal", "Iconic"; empty when it has none).
  static std::string wm_state(const std::string& id) {
    const std::string out = run_command_output({"xprop", "-id", id, "WM_STATE"}).out;
    const std::string label = "window state: ";
    const auto at = out.find(label);
    if (at == std::string::npos) return "";
    return out.substr(at + label.size(), out.find('\n', at) - at - label.size());
  }

  TempDir dir_;
  tamberly::testing::NetworkGuard guard_;
  std::optional<tamberly::testing::SessionBusName> tray_host_;
  std::optional<ChildProcess> program_;
};

// Checks that `expected` appear in `messages` in this order (other records may come between).
void expect_in_order(const std::vector<std::string>& messages, const std::vector<std::string>& expected) {
  std::size_t at = 0;
  for (const auto& message : messages) {
    if (at < expected.size() && message == expected[at]) ++at;
  }
  EXPECT_EQ(at, expected.size()) << "missing or out of order: " << (at < expected.size() ? expected[at] : "");
}

TEST_F(ProgramStartup, AFirstStartByAutostartCreatesTheDatabaseAndTheEntryAndStaysInTheBackground) {
  start({"--autostarted"});
  EXPECT_TRUE(std::filesystem::exists(data_dir() / "Tamberly.db"));
  EXPECT_TRUE(std::filesystem::is_directory(data_dir() / "models"));

  // The entry starts this very program by its absolute path, marked as an autostart.
  const std::string entry = read_file(autostart_entry());
  EXPECT_NE(entry.find("\nExec=\"" + program().string() + "\" --autostarted\n"), std::string::npos) << entry;

  const std::string db_path = (data_dir() / "Tamberly.db").string();
  const std::string vad_path = (program().parent_path() / "resources" / "models" / "silero_vad_v4.onnx").string();
  expect_in_order(messages(), {
                                  "Tamberly v1.0.0 を起動しています...",
                                  "データベースを初期化しました: " + db_path,
                                  "データベースバージョン: 0 (マイグレーション数: 7)",
                                  "マイグレーション v004 を適用しました",
                                  "自動起動設定を同期しました: enabled=true",
                                  "VADモデルパス: \"" + vad_path + "\"",
                                  "自動起動で起動しました。ウィンドウは非表示です。",
                                  "Tamberly の初期化が完了しました",
                              });

  // No model has run, so the speech runtime (tens of megabytes) has not been loaded.
  EXPECT_EQ(read_file("/proc/" + std::to_string(program_->pid()) + "/maps").find("libonnxruntime"), std::string::npos);

  // The main window exists but is never mapped.
  EXPECT_EQ(main_windows(false), 1u);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(main_windows(true), 0u) << "an autostarted program keeps its window hidden";

  stop();
  EXPECT_TRUE(contains_record("アプリケーション終了処理が完了しました")) << log_text();
}

TEST_F(ProgramStartup, AutostartOffRemovesTheEntryOnEveryStartAndAnOrdinaryStartShowsTheWindow) {
  {
    auto database = db::testing::open_or_fail(data_dir() / "Tamberly.db");
    ASSERT_TRUE(database);
    auto guard = database->lock();
    ASSERT_TRUE(services::save_setting(*guard, "auto_start", "false"));
  }
  std::filesystem::create_directories(autostart_entry().parent_path());
  std::ofstream(autostart_entry()) << "[Desktop Entry]\nExec=/old/tamberly --autostarted\n";

  start({});
  EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
  EXPECT_TRUE(contains_record("自動起動設定を同期しました: enabled=false"));
  EXPECT_TRUE(contains_record("データベースバージョン: 7 (マイグレーション数: 7)")) << "nothing left to migrate";
  EXPECT_FALSE(log_text().find("マイグレーション v") != std::string::npos);
  // Not started by the session and not asked to start minimized: the window shows.
  EXPECT_TRUE(eventually([&] { return main_windows(true) == 1u; }, 5s));
  stop();

  // Once more without an entry: removing nothing is no failure.
  start({"--autostarted"});
  EXPECT_FALSE(std::filesystem::exists(autostart_entry()));
  EXPECT_FALSE(log_text().find("自動起動の無効化に失敗しました") != std::string::npos) << log_text();
  stop();
}

// Downloads ended by a crash or a kill leave their partial file and their unpack folder; no download
// runs before the program has started, so the start clears them and keeps everything else.
TEST_F(ProgramStartup, TheStartClearsWhatInterruptedDownloadsLeftInTheModelsFolder) {
  const auto models = data_dir() / "models";
  std::filesystem::create_directories(models / "sensevoice-small.extracting" / "pkg");
  std::ofstream(models / "sensevoice-small.extracting" / "pkg" / "model.int8.onnx") << "half unpacked";
  std::ofstream(models / "sense-voice-int8.partial") << "half an archive";
  std::ofstream(models / "ggml-tiny.bin.partial") << "half a model";
  std::ofstream(models / "ggml-base.bin") << "a downloaded model";

  const auto left = [&] {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(models)) names.insert(entry.path().filename());
    return names;
  };
  // Only the clearing is waited for, not the rest of the start-up (slow on a busy machine).
  launch({"--autostarted"});
  EXPECT_TRUE(eventually([&] { return left() == std::set<std::string>{"ggml-base.bin"}; }, 120s))
      << "left: " << ::testing::PrintToString(left()) << "\n"
      << log_text();
  EXPECT_EQ(read_file(models / "ggml-base.bin"), "a downloaded model");
  stop();
}

TEST_F(ProgramStartup, StartsWithoutASoundServerAndLeavesTheMicrophoneToTheFirstRecording) {
  prepare_offline_dictation();
  start({"--autostarted"}, {"PULSE_SERVER=unix:" + (dir_ / "no-such-socket").string()});
  // Said by the capture thread as it starts, beside the rest of the start-up.
  EXPECT_TRUE(eventually([&] { return contains_record("マイクが検出されません"); })) << log_text();
  EXPECT_TRUE(eventually([&] { return contains_record("TranscriptionCoordinator を起動しました"); }));
  EXPECT_EQ(main_windows(true), 0u);

  // The first recording finds no microphone and says so; the program stays idle and running.
  press_toggle_hotkey();
  EXPECT_TRUE(eventually([&] { return log_text().find("録音開始に失敗: ") != std::string::npos; }))
      << "a failed start is a warning or an error, so it reaches the file at once:\n"
      << log_text();
  stop();
  EXPECT_FALSE(contains_record("状態遷移: Idle → Recording"));
  EXPECT_TRUE(contains_record("アプリケーション終了処理が完了しました")) << log_text();
}

// The program's own wiring end to end: the hotkey reaches the coordinator, the microphone records,
// and the recording goes through the dictation's pipeline, here to the offline engine, which finds
// that the "downloaded" model file is no model and says so.
TEST_F(ProgramStartup, AHotkeyDictationRunsThroughTheWiredPipeline) {
  prepare_offline_dictation();
  const auto speech = dir_ / "speech.wav";
  tamberly::testing::make_speech_wav("this is a test of the dictation program", speech, 44100, 2);

  start({"--autostarted"});
  // The tray icon shows the recording from its start to the end of its processing.
  const std::string bus = bus_name();
  ASSERT_FALSE(bus.empty());
  press_toggle_hotkey();
  ASSERT_TRUE(eventually([&] { return tray_icon_name(bus) == "(<'tamberly-tray-recording'>,)\n"; }, 30s))
      << "the recording did not start: " << log_text();
  // Bounded: a sound server that stops answering would hold paplay for ever.
  ASSERT_EQ(tamberly::testing::run_command({"timeout", "60", "paplay", "--device=micfeed", speech.string()}), 0);
  press_toggle_hotkey();
  EXPECT_TRUE(eventually([&] { return tray_icon_name(bus) == "(<'tamberly-tray'>,)\n"; }, 30s))
      << "the recording was not processed: " << log_text();
  stop();

  expect_in_order(messages(), {
                                  "録音を開始します",
                                  "状態遷移: Idle → Recording",
                                  "録音を停止します",
                                  "状態遷移: Recording → Processing",
                                  "オフラインモデルをロード中: whisper-tiny (Whisper)",
                                  "文字起こしパイプラインでエラー: モデルのロードに失敗しました: Whisperモデルのロード"
                                  "に失敗: inference error: Failed to create a new whisper context.",
                                  "アプリケーション終了処理が完了しました",
                              });
}

TEST_F(ProgramStartup, TheTrayIconShowsARunningRecording) {
  prepare_offline_dictation();
  start({"--autostarted"});
  const std::string bus = bus_name();
  ASSERT_FALSE(bus.empty());
  EXPECT_EQ(tray_icon_name(bus), "(<'tamberly-tray'>,)\n");
  press_toggle_hotkey();
  EXPECT_TRUE(eventually([&] { return tray_icon_name(bus) == "(<'tamberly-tray-recording'>,)\n"; }))
      << tray_icon_name(bus);
  press_toggle_hotkey();
  EXPECT_TRUE(eventually([&] { return tray_icon_name(bus) == "(<'tamberly-tray'>,)\n"; }, 10s))
      << "back when the recording has been processed: " << tray_icon_name(bus);
  stop();
}

// The tray menu as its host drives it: com.canonical.dbusmenu on the program's bus name.
TEST_F(ProgramStartup, TrayMenuClicksOverDBusActOnce) {
  start({"--autostarted"});
  const std::string bus = bus_name();
  ASSERT_FALSE(bus.empty());
  const std::string menu_path = "/org/ayatana/NotificationItem/main_tray/Menu";
  // The item id of the entry labelled `label` in the menu as it is now (every rebuild renumbers).
  const auto item_id = [&](const std::string& label) {
    const auto layout = run_command_output({"gdbus", "call", "--session", "--dest", bus, "--object-path", menu_path,
                                            "--method", "com.canonical.dbusmenu.GetLayout", "0", "int32 -1", "@as []"});
    const std::regex entry("<\\((\\d+), \\{[^}]*'label': <'" + label + "'>");
    std::smatch found;
    return std::regex_search(layout.out, found, entry) ? found[1].str() : std::string();
  };
  const std::string translation = item_id("翻訳");
  ASSERT_FALSE(translation.empty());
  const auto click = [&](const std::string& id) {
    return tamberly::testing::run_command({"gdbus", "call", "--session", "--dest", bus, "--object-path", menu_path,
                                           "--method", "com.canonical.dbusmenu.Event", id, "clicked", "<0>", "0"});
  };

  ASSERT_EQ(click(translation), 0);
  const auto stored_translation = [&] {
    auto database = db::testing::open_or_fail(data_dir() / "Tamberly.db");
    auto guard = database->lock();
    auto value = services::get_setting(*guard, "translation_enabled");
    return value && *value ? **value : std::string("(none)");
  };
  EXPECT_TRUE(eventually([&] { return stored_translation() == "true"; })) << stored_translation();
  std::this_thread::sleep_for(500ms);
  EXPECT_EQ(stored_translation(), "true") << "one click switches once";

  const std::string quit = item_id("終了");
  ASSERT_FALSE(quit.empty());
  ASSERT_EQ(click(quit), 0);
  EXPECT_TRUE(eventually([&] { return program_->ended(); }, 15s));
  EXPECT_EQ(program_->exit_status(), 0);
  program_.reset();
}

TEST_F(ProgramStartup, TheWidgetComesBackWhereItWasLeftAndClosingTheMainWindowOnlyHidesIt) {
  {
    auto database = db::testing::open_or_fail(data_dir() / "Tamberly.db");
    ASSERT_TRUE(database);
    auto guard = database->lock();
    ASSERT_TRUE(services::save_setting(*guard, "widget_position_x", "300"));
    ASSERT_TRUE(services::save_setting(*guard, "widget_position_y", "200"));
  }
  start({});
  // The preset "always" (the default) shows the widget at start.
  std::string widget;
  ASSERT_TRUE(eventually([&] {
    widget = run_command_output({"xdotool", "search", "--all", "--onlyvisible", "--pid",
                                 std::to_string(program_->pid()), "--name", "^Tamberly Widget$"})
                 .out;
    return !widget.empty();
  }));
  widget = widget.substr(0, widget.find('\n'));
  EXPECT_TRUE(eventually([&] {
    const std::string geometry = run_command_output({"xdotool", "getwindowgeometry", "--shell", widget}).out;
    return geometry.find("X=300\n") != std::string::npos && geometry.find("Y=200\n") != std::string::npos;
  })) << run_command_output({"xdotool", "getwindowgeometry", "--shell", widget}).out;

  ASSERT_TRUE(eventually([&] { return main_windows(true) == 1u; }, 5s));
  const std::string main_id = main_window_ids(true).front();
  ASSERT_EQ(tamberly::testing::run_command({"xdotool", "windowactivate", "--sync", main_id, "key", "alt+F4"}), 0);
  EXPECT_TRUE(eventually([&] { return main_windows(true) == 0u; })) << "the window manager's close hides it";
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program_->ended()) << "closing a window never ends the program";
  stop();
  EXPECT_TRUE(contains_record("ウィンドウ 'main' の閉じるボタンが押されました（非表示にします）"));
}

// Without a tray host the tray icon is seen nowhere, so a hidden main window would be out of reach
// but for the widget's menu: the program says so once and keeps the window in the taskbar.
TEST_F(ProgramStartup, WithoutATrayHostTheMainWindowIsMinimizedRatherThanHidden) {
  tray_host_.reset();
  start({"--autostarted"});
  // The main window is the one the window manager manages (GDK's client leader has the same title).
  std::string main_id;
  ASSERT_TRUE(eventually([&] {
    for (const auto& id : main_window_ids(false)) {
      if (!wm_state(id).empty()) main_id = id;
    }
    return !main_id.empty();
  })) << "the autostarted program maps no main window";
  EXPECT_TRUE(eventually([&] { return wm_state(main_id) == "Iconic"; })) << "autostarted: " << wm_state(main_id);

  // Brought back and closed by the window manager: minimized again, the program runs on.
  ASSERT_EQ(tamberly::testing::run_command({"xdotool", "windowactivate", "--sync", main_id}), 0);
  ASSERT_TRUE(eventually([&] { return wm_state(main_id) == "Normal"; })) << wm_state(main_id);
  ASSERT_EQ(tamberly::testing::run_command({"xdotool", "key", "alt+F4"}), 0);
  EXPECT_TRUE(eventually([&] { return wm_state(main_id) == "Iconic"; })) << "closed: " << wm_state(main_id);
  std::this_thread::sleep_for(500ms);
  EXPECT_FALSE(program_->ended()) << "closing a window never ends the program";

  // A tray host that comes after the start (a panel started later) is found at the next close.
  tray_host_.emplace(kStatusNotifierWatcher);
  ASSERT_TRUE(tray_host_->owned()) << tray_host_->error();
  ASSERT_EQ(tamberly::testing::run_command({"xdotool", "windowactivate", "--sync", main_id}), 0);
  ASSERT_TRUE(eventually([&] { return wm_state(main_id) == "Normal"; })) << wm_state(main_id);
  ASSERT_EQ(tamberly::testing::run_command({"xdotool", "key", "alt+F4"}), 0);
  EXPECT_TRUE(eventually([&] { return main_windows(true) == 0u && wm_state(main_id) != "Iconic"; }))
      << "hidden, not minimized: " << wm_state(main_id);
  stop();

  expect_in_order(messages(),
                  {
                      "タスクトレイが見つかりません。メインウィンドウは非表示にせず最小化します",
                      "自動起動で起動しました。ウィンドウは非表示です。",
                      "ウィンドウ 'main' の閉じるボタンが押されました（タスクトレイがないため最小化します）",
                      "ウィンドウ 'main' の閉じるボタンが押されました（非表示にします）",
                  });
  EXPECT_EQ(count_records("タスクトレイが見つかりません。メインウィンドウは非表示にせず最小化します"), 1u)
      << "said once, at the start";
}

}  // namespace
}  // namespace tamberly::app
