// The desktop's windows as the dictation sees them, on a real X server with a real window manager
// (scripts/test-env.sh): a small window program copied under a browser's name stands in for the
// browser.
#include "child_process.h"
#include "db/database.h"
#include "db/format_category_repo.h"
#include "platform/x11_desktop_windows.h"
#include "services/context_detector.h"
#include "test_env.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace tamberly {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::TempDir;

// Polls `done` every 50 ms for up to five seconds.
bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5s;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(50ms);
  }
  return done();
}

bool contains(const std::vector<std::string>& items, const std::string& item) {
  return std::ranges::find(items, item) != items.end();
}

// Copies of the test window program under the names of other programs.
class FakePrograms {
 public:
  std::filesystem::path program(const std::string& name) {
    const auto path = dir_ / name;
    if (!std::filesystem::exists(path)) std::filesystem::copy_file(TAMBERLY_TEST_WINDOW, path);
    return path;
  }

  // Starts the copy `name` with `args` and waits until its window is mapped; returns its window id.
  std::pair<std::unique_ptr<ChildProcess>, Window> start(const std::string& name, std::vector<std::string> args) {
    args.insert(args.begin(), program(name).string());
    auto child = std::make_unique<ChildProcess>(args);
    EXPECT_TRUE(child->running());
    const auto line = child->read_line(10s);
    EXPECT_TRUE(line) << name << " did not map its window";
    return {std::move(child), line ? static_cast<Window>(std::stoul(*line)) : Window{0}};
  }

 private:
  TempDir dir_;
};

// Asks the window manager to activate `window`, as a pager would (source 2: obeyed unconditionally).
void activate(Window window) {
  Display* display = XOpenDisplay(nullptr);
  ASSERT_NE(display, nullptr);
  XEvent event{};
  event.xclient.type = ClientMessage;
  event.xclient.window = window;
  event.xclient.message_type = XInternAtom(display, "_NET_ACTIVE_WINDOW", False);
  event.xclient.format = 32;
  event.xclient.data.l[0] = 2;
  event.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, DefaultRootWindow(display), False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
  XCloseDisplay(display);
}

TEST(ContextDetectorDesktop, BrowserWindowTitlesComeFromBrowserProcessesOnly) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  FakePrograms programs;
  const std::string browser_title = "受信トレイ - Gmail — Mozilla Firefox";
  auto [browser, browser_window] = programs.start("firefox", {"--title", browser_title});
  auto [second, second_window] = programs.start("firefox", {"--title", browser_title});
  auto [editor, editor_window] = programs.start("gedit", {"--title", "Not a browser"});
  auto [anonymous, anonymous_window] = programs.start("firefox", {"--title", "No pid", "--no-pid"});

  std::vector<std::string> titles;
  ASSERT_TRUE(eventually([&] {
    titles = services::get_browser_window_titles();
    return std::ranges::count(titles, browser_title) == 2;
  })) << "titles: "
      << ::testing::PrintToString(titles);
  EXPECT_FALSE(contains(titles, "Not a browser"));
  EXPECT_FALSE(contains(titles, "No pid"));  // the process cannot be told

  // Two processes of one browser give one entry in the process list.
  const auto processes = services::get_running_processes();
  EXPECT_EQ(std::ranges::count(processes, "firefox"), 1);
  EXPECT_TRUE(contains(processes, "gedit"));
}

TEST(ContextDetectorDesktop, ForegroundWindowIsTheFocusedBrowser) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  FakePrograms programs;
  const std::string title = "Inbox (3) - Gmail  —\tMozilla Firefox";
  const std::string cleaned_title = "Inbox (3) - Gmail — Mozilla Firefox";
  auto [browser, window] = programs.start("firefox", {"--title", title});
  platform::X11DesktopWindows desktop;
  std::optional<platform::ForegroundWindow> foreground;
  services::ForegroundContext context;
  ASSERT_TRUE(eventually([&] {
    // Asked again whenever a window of another test took the focus meanwhile.
    activate(window);
    foreground = desktop.foreground_window();
    // As the start of a recording sees it: cleaned texts.
    context = services::read_foreground_context(desktop);
    return foreground && foreground->title == title && context.title == cleaned_title;
  })) << "foreground: "
      << (foreground ? foreground->title : "(none)");
  EXPECT_EQ(foreground->process_name, "firefox");
  EXPECT_EQ(context.process_name, "firefox");
  TempDir dir;
  auto database = db::Database::open(dir / "Tamberly.db");
  ASSERT_TRUE(database) << database.error();
  auto guard = (*database)->lock();
  const auto categories = db::load_format_categories(*guard);
  ASSERT_TRUE(categories) << categories.error().message;
  EXPECT_EQ(services::choose_format_category(context, *categories), "email");
}

TEST(ContextDetectorDesktop, CompoundTextTitleIsReadAsUtf8) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  FakePrograms programs;
  const std::string title = "日本語のタイトル xterm";
  auto [terminal, window] = programs.start("xterm", {"--title", title, "--legacy-title", "--class", "XTerm"});
  platform::X11DesktopWindows desktop;
  std::optional<platform::ForegroundWindow> foreground;
  ASSERT_TRUE(eventually([&] {
    activate(window);
    foreground = desktop.foreground_window();
    return foreground && foreground->process_name == "xterm";
  }));
  EXPECT_EQ(foreground->title, title);
}

// A private X server on which the test plays the window manager, so that it can die.
class PrivateXServer {
 public:
  PrivateXServer() : server_({"Xvfb", "-displayfd", "1", "-screen", "0", "640x480x24", "-nolisten", "tcp"}) {
    if (auto number = server_.read_line(10s)) name_ = ":" + *number;
  }
  const std::string& name() const { return name_; }

 private:
  ChildProcess server_;
  std::string name_;
};

TEST(X11DesktopWindows, StaleWindowManagerPropertiesAreNotTrusted) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  PrivateXServer server;
  ASSERT_FALSE(server.name().empty()) << "Xvfb did not start";
  Display* display = XOpenDisplay(server.name().c_str());
  ASSERT_NE(display, nullptr);
  const Window root = DefaultRootWindow(display);
  const auto atom = [&](const char* name) { return XInternAtom(display, name, False); };
  const auto set_window_property = [&](Window on, const char* name, Window value) {
    const long data = static_cast<long>(value);
    XChangeProperty(display, on, atom(name), XA_WINDOW, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&data), 1);
  };
  const auto make_window = [&](const std::string& title, const char* class_name) {
    const Window window = XCreateSimpleWindow(display, root, 0, 0, 100, 100, 0, 0, 0);
    XChangeProperty(display, window, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    std::string instance = "instance";
    XClassHint hint{instance.data(), const_cast<char*>(class_name)};
    XSetClassHint(display, window, &hint);
    XMapWindow(display, window);
    return window;
  };

  const Window remembered = make_window("remembered", "Remembered");
  const long own_pid = getpid();
  XChangeProperty(display, remembered, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&own_pid), 1);
  const Window focused = make_window("focused", "FocusedProgram");
  const Window check = XCreateSimpleWindow(display, root, -10, -10, 1, 1, 0, 0, 0);
  set_window_property(check, "_NET_SUPPORTING_WM_CHECK", check);
  set_window_property(root, "_NET_SUPPORTING_WM_CHECK", check);
  set_window_property(root, "_NET_ACTIVE_WINDOW", remembered);
  set_window_property(root, "_NET_CLIENT_LIST", remembered);
  XSync(display, False);
  XSetInputFocus(display, focused, RevertToParent, CurrentTime);
  XSync(display, False);

  platform::X11DesktopWindows desktop(server.name());
  // The "window manager" runs: its properties are taken as they are.
  auto foreground = desktop.foreground_window();
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->title, "remembered");
  const std::string own_name = std::filesystem::read_symlink("/proc/self/exe").filename().string();
  EXPECT_EQ(foreground->process_name, own_name);
  auto windows = desktop.visible_top_level_windows();
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].title, "remembered");
  EXPECT_EQ(windows[0].pid, static_cast<std::uint32_t>(own_pid));

  // An active window that no longer exists: the focus decides (and the X error is survived).
  XDestroyWindow(display, remembered);
  XSync(display, False);
  foreground = desktop.foreground_window();
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->title, "focused");
  EXPECT_EQ(foreground->process_name, "FocusedProgram");  // no _NET_WM_PID: the window class

  // The window manager died and left its properties behind, pointing at a live window.
  const Window stale = make_window("stale", "Stale");
  set_window_property(root, "_NET_ACTIVE_WINDOW", stale);
  set_window_property(root, "_NET_CLIENT_LIST", stale);
  XDestroyWindow(display, check);
  XSync(display, False);
  XSetInputFocus(display, focused, RevertToParent, CurrentTime);
  XSync(display, False);
  foreground = desktop.foreground_window();
  ASSERT_TRUE(foreground);
  EXPECT_EQ(foreground->title, "focused");
  windows = desktop.visible_top_level_windows();
  std::vector<std::string> titles;
  for (const auto& window : windows) titles.push_back(window.title);
  EXPECT_THAT(titles, ::testing::UnorderedElementsAre("focused", "stale"));

  XCloseDisplay(display);
}

}  // namespace
}  // namespace tamberly
