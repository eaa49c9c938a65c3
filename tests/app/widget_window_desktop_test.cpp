// The widget window in the test desktop: where it appears, what dragging it to an edge stores,
// pointer input passing through it, and the keyboard focus staying with the application in front.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "../db/db_test_util.h"
#include "app/ui_assets.h"
#include "app/widget_menu.h"
#include "app/widget_window.h"
#include "app/window_permissions.h"
#include "desktop_tools.h"
#include "recording_events.h"
#include "services/settings_service.h"
#include "shell/shell.h"
#include "test_env.h"

namespace tamberly::app {
namespace {

using namespace std::chrono_literals;
using tamberly::testing::run_command;

// Runs the default GLib main context without blocking, once per millisecond, until `done` returns
// true or `limit` has passed. It returns whether `done` was met, so callers wrap it in EXPECT or
// ASSERT.
template <typename Predicate>
bool pump_until(Predicate done, std::chrono::milliseconds limit = 5000ms) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // `done` is tested before the clock, so a condition that already holds returns true without
  // running the loop at all.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    // FALSE makes the iteration non-blocking: it dispatches whatever is ready and returns, and the
    // 1 ms sleep keeps the wait from spinning.
    g_main_context_iteration(nullptr, FALSE);
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// Keeps the event loop running for the whole `duration`. The predicate never holds, so pump_until
// always runs to its limit, and its false result is dropped. Used to let the window system settle
// around simulated input.
void pump_for(std::chrono::milliseconds duration) {
  pump_until([] { return false; }, duration);
}

// The program's menu that is popped up now, or null.
GtkMenu* open_menu() {
  // GTK shows a popped-up menu inside a toplevel window whose child is the GtkMenu, so the search
  // looks for a mapped toplevel with a menu child. If several match, the last one in the list is
  // returned.
  GtkMenu* found = nullptr;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* at = toplevels; at != nullptr; at = at->next) {
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(at->data));
    if (gtk_widget_get_mapped(GTK_WIDGET(at->data)) && child != nullptr && GTK_IS_MENU(child)) found = GTK_MENU(child);
  }
  // The list holds no references of its own, so only the list cells are freed.
  g_list_free(toplevels);
  return found;
}

// The labels of a menu's items, "---" for separators.
std::vector<std::string> labels(GtkMenu* menu) {
  std::vector<std::string> out;
  // Child order is the menu's item order, so the result can be compared with an expected list as a
  // whole; an item with no label yields an empty string.
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    const char* label = GTK_IS_SEPARATOR_MENU_ITEM(at->data) ? "---" : gtk_menu_item_get_label(GTK_MENU_ITEM(at->data));
    out.emplace_back(label != nullptr ? label : "");
  }
  g_list_free(items);
  return out;
}

// The screen position of the middle of the item labelled `label`.
std::optional<shell::PhysicalPosition> item_middle(GtkMenu* menu, const std::string& label) {
  // Stays nullopt when no item carries the label; with several matching items the last one wins.
  std::optional<shell::PhysicalPosition> middle;
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu));
  for (GList* at = items; at != nullptr; at = at->next) {
    GtkWidget* item = GTK_WIDGET(at->data);
    const char* text = GTK_IS_SEPARATOR_MENU_ITEM(item) ? nullptr : gtk_menu_item_get_label(GTK_MENU_ITEM(item));
    if (text == nullptr || label != text) continue;
    GtkAllocation box;
    gtk_widget_get_allocation(item, &box);
    int x = 0;
    int y = 0;
    // The centre of the item's allocation is first translated into the toplevel's coordinates.
    // Then the toplevel's origin on screen is added, giving root coordinates that xdotool can
    // click.
    gtk_widget_translate_coordinates(item, gtk_widget_get_toplevel(item), box.width / 2, box.height / 2, &x, &y);
    int origin_x = 0;
    int origin_y = 0;
    gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(item)), &origin_x, &origin_y);
    middle = shell::PhysicalPosition{origin_x + x, origin_y + y};
  }
  g_list_free(items);
  return middle;
}

// A plain window that counts the button presses it receives.
class WindowBelow {
 public:
  // Undecorated and unable to take focus, so it only serves as a target under the widget. Its 400
  // x 200 area starts at the caller's (x, y).
  WindowBelow(int x, int y) : window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))) {
    gtk_window_set_decorated(window_, FALSE);
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_move(window_, x, y);
    gtk_window_set_default_size(window_, 400, 200);
    gtk_widget_add_events(GTK_WIDGET(window_), GDK_BUTTON_PRESS_MASK);
    // The handler gets the address of `presses_` and returns TRUE to stop further handling of the
    // press. The unary + turns the captureless lambda into the plain function pointer that
    // G_CALLBACK needs. The signal keeps that address, so the object must stay where it was built
    // for as long as the window lives.
    g_signal_connect(window_, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer presses) {
                       ++*static_cast<int*>(presses);
                       return TRUE;
                     }),
                     &presses_);
    gtk_widget_show(GTK_WIDGET(window_));
  }
  ~WindowBelow() { gtk_widget_destroy(GTK_WIDGET(window_)); }
  int presses() const { return presses_; }

 private:
  GtkWindow* window_;
  int presses_ = 0;
};

class WidgetWindowDesktop : public ::testing::Test {
 protected:
  // Builds what every test needs, in order: a fresh database in a temporary directory, the
  // embedded page assets, a shell granted window_permissions(), then the "widget" web window and
  // the WidgetWindow that drives it.
  void SetUp() override {
    TAMBERLY_REQUIRE_TEST_DESKTOP();
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    // Held for the whole test and given back in TearDown; this thread is the one that iterates the
    // default context in pump_until.
    g_main_context_acquire(g_main_context_default());
    database_ = db::testing::open_or_fail(dir_ / "Tamberly.db");
    ASSERT_TRUE(database_);
    assets_ = std::make_unique<shell::AssetTable>(embedded_ui_assets());
    shell_ = std::make_unique<shell::Shell>(shell::ShellConfig{.grant = window_permissions()}, *assets_);
    ASSERT_TRUE(create_widget_window(*shell_));
    // The raw window pointer belongs to the shell and is only valid until shell_ is reset. The
    // compact-form test looks it up again after rebuilding the shell.
    window_ = shell_->window("widget");
    widget_ = std::make_unique<WidgetWindow>(*shell_, *database_, runtime_);
  }
  void TearDown() override {
    // WidgetWindow was built on the shell, so it is destroyed before the shell it refers to.
    widget_.reset();
    shell_.reset();
    // assets_ is set only after SetUp has acquired the context, so it marks that there is an
    // acquisition to release.
    if (assets_) g_main_context_release(g_main_context_default());
  }

  void store_position(const char* x, const char* y) {
    // Both coordinates are written under one lock, as the x and y keys of one stored position.
    auto guard = database_->lock();
    ASSERT_TRUE(services::save_setting(*guard, kWidgetPositionXKey, x));
    ASSERT_TRUE(services::save_setting(*guard, kWidgetPositionYKey, y));
  }
  std::optional<std::string> stored(const char* key) {
    auto guard = database_->lock();
    auto value = services::get_setting(*guard, key);
    // Yields nullopt when the key has no stored value.
    return value ? *value : std::nullopt;
  }
  ::testing::AssertionResult shown_at(shell::PhysicalPosition expected) {
    // Waits up to the default 5 s for the window to be mapped and at exactly the expected outer
    // position; a window that is visible but still moving keeps the wait going.
    const bool shown = pump_until([&] {
      auto position = window_->outer_position();
      return gtk_widget_get_mapped(GTK_WIDGET(window_->gtk_window())) && position && *position == expected;
    });
    if (shown) return ::testing::AssertionSuccess();
    // On failure, reports whether the window was mapped and its last position, or -1,-1 when it
    // had none. This tells a wrong place apart from a window that never appeared.
    const auto position = window_->outer_position().value_or(shell::PhysicalPosition{-1, -1});
    return ::testing::AssertionFailure() << "mapped " << gtk_widget_get_mapped(GTK_WIDGET(window_->gtk_window()))
                                         << " at " << position.x << "," << position.y;
  }
  // Calls `operation` with `args` (JavaScript) from the widget's own page once the page has loaded,
  // and waits for the answer: "ok" or the error text. The page is slow to come up on a busy machine;
  // the limits only bound a page that never answers.
  std::string invoke_from_page(const std::string& operation, const std::string& args) {
    WebKitWebView* view = window_->web_view();
    const bool loaded = pump_until(
        [&] { return !webkit_web_view_is_loading(view) && window_->current_uri().starts_with("tamberly://"); }, 60s);
    if (!loaded) return "the page did not load";
    // Shared with the callback, which may still come after this call has given up waiting.
    auto answer = std::make_shared<std::optional<std::string>>();
    // `operation` and `args` are spliced into the script text as they are, so `args` must be a
    // JavaScript expression. The promise's result becomes 'ok' and any rejection becomes its
    // string, so the caller compares one string either way.
    const std::string body =
        "return await window.__host.invoke('" + operation + "', " + args + ").then(() => 'ok', (e) => String(e));";
    // The call is asynchronous; its answer arrives through the callback while pump_until runs the
    // loop below.
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), static_cast<gssize>(body.size()), nullptr, nullptr, nullptr, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
          // The heap copy of the shared pointer, passed as user data, is the callback's to delete.
          // The unique_ptr takes it over on entry, so it is freed on every path out.
          const std::unique_ptr<std::shared_ptr<std::optional<std::string>>> out(
              static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
          GError* error = nullptr;
          JSCValue* value =
              webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, &error);
          // A null value means the call itself failed; the GError message becomes the answer and
          // the error is freed.
          if (value == nullptr) {
            **out = std::string("the script failed: ") + (error != nullptr ? error->message : "");
            g_clear_error(&error);
            return;
          }
          // jsc_value_to_string gives a newly allocated string, freed with g_free after copying,
          // and then the value's reference is dropped.
          char* text = jsc_value_to_string(value);
          **out = text != nullptr ? text : "";
          g_free(text);
          g_object_unref(value);
        },
        new std::shared_ptr<std::optional<std::string>>(answer));
    // On time-out the returned text shows up in the caller's failed comparison instead of as a
    // separate failure.
    if (!pump_until([&] { return answer->has_value(); }, 30s)) return "no answer";
    return **answer;
  }
  static void click_at(int x, int y) {
    // Moves the X pointer to the given screen coordinates and clicks button 1 there; a non-zero
    // exit from xdotool fails the test.
    ASSERT_EQ(run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y), "click", "1"}), 0);
  }
  static void move_pointer_to(int x, int y) {
    ASSERT_EQ(run_command({"xdotool", "mousemove", std::to_string(x), std::to_string(y)}), 0);
  }

  // Declared first, so destroyed last: the directory holding the database file outlives database_.
  tamberly::testing::TempDir dir_;
  std::unique_ptr<db::Database> database_;
  // Declared before widget_, so the runtime that WidgetWindow holds by reference is destroyed
  // after it.
  core::Runtime runtime_;
  std::unique_ptr<shell::AssetTable> assets_;
  std::unique_ptr<shell::Shell> shell_;
  shell::WebWindow* window_ = nullptr;
  std::unique_ptr<WidgetWindow> widget_;
};

TEST_F(WidgetWindowDesktop, ShowsAtTheSavedPlaceOrElseAtTheDefaultPlace) {
  // With no position stored, the widget comes up at its default place.
  widget_->show();
  EXPECT_TRUE(shown_at({860, 864})) << "nothing stored: the default place of the 1920 x 1080 screen";
  const auto size = window_->outer_size();
  ASSERT_TRUE(size);
  EXPECT_EQ(*size, (shell::PhysicalSize{200, 30})) << "no frame around the widget";
  widget_->hide();
  EXPECT_TRUE(pump_until([&] { return !window_->is_visible(); }));

  // Showing again reads the stored strings anew, so the second show lands at the stored place.
  store_position("300", "200");
  widget_->show();
  EXPECT_TRUE(shown_at({300, 200}));
  widget_->hide();

  store_position("10", "200");  // within the screen's margin
  widget_->show();
  EXPECT_TRUE(shown_at({860, 864}));
  EXPECT_EQ(stored(kWidgetPositionXKey), "10") << "a rejected position stays stored";
}

TEST_F(WidgetWindowDesktop, ADragPastTheEdgeIsPulledBackStoredAndRestoredThere) {
  widget_->show();
  ASSERT_TRUE(shown_at({860, 864}));
  // save_position is what a finished drag reports. At x 1900, part of the 200-wide widget would be
  // off the 1920 screen, and the test expects x 1860 both on screen and in storage.
  widget_->save_position(1900, 500);
  EXPECT_TRUE(shown_at({1860, 500})) << "the widget is moved back on screen at once";
  // Storing happens after the move, so the test polls until y appears before reading x.
  ASSERT_TRUE(tamberly::testing::eventually([&] { return stored(kWidgetPositionYKey) == "500"; }));
  EXPECT_EQ(stored(kWidgetPositionXKey), "1860");

  widget_->hide();
  // Hiding and showing again reads the stored place, which checks the round trip of the edge
  // position.
  widget_->show();
  EXPECT_TRUE(shown_at({1860, 500})) << "the position at the edge comes back where it was left";
}

TEST_F(WidgetWindowDesktop, APositionSavedInTheCompactFormDoesNotShiftTheNextStart) {
  store_position("700", "400");
  widget_->show();
  ASSERT_TRUE(shown_at({700, 400}));
  // The page's compact form, 100 x 8, dragged elsewhere; the move is saved.
  window_->set_size(100, 8);
  window_->set_position({950, 511});
  ASSERT_TRUE(shown_at({950, 511}));
  // The size change applies later than the move, so the test waits for 100 x 8 before saving;
  // save_position then sees the compact size.
  ASSERT_TRUE(pump_until([&] { return window_->outer_size() == shell::PhysicalSize{100, 8}; }));
  widget_->save_position(950, 511);
  // The stored 900, 500 is the full 200 x 30 window centred where the compact one was. The compact
  // centre is (950 + 50, 511 + 4) = (1000, 515), and (1000 - 100, 515 - 15) = (900, 500).
  ASSERT_TRUE(tamberly::testing::eventually([&] { return stored(kWidgetPositionYKey) == "500"; }));
  EXPECT_EQ(stored(kWidgetPositionXKey), "900");

  // Shown again while compact: around the saved centre.
  widget_->hide();
  widget_->show();
  EXPECT_TRUE(shown_at({950, 511}));

  // The next start creates the full-size window: it comes up where it was before the compact form.
  widget_.reset();
  shell_.reset();
  shell_ = std::make_unique<shell::Shell>(shell::ShellConfig{.grant = window_permissions()}, *assets_);
  ASSERT_TRUE(create_widget_window(*shell_));
  window_ = shell_->window("widget");
  widget_ = std::make_unique<WidgetWindow>(*shell_, *database_, runtime_);
  widget_->show();
  EXPECT_TRUE(shown_at({900, 500}));
}

TEST_F(WidgetWindowDesktop, WhileTheWidgetIgnoresThePointerAClickReachesTheWindowBelow) {
  // The window below spans (800, 400) to (1200, 600), so it lies under the whole 200 x 30 widget
  // at (900, 450), including the clicked point (1000, 465).
  WindowBelow below(800, 400);
  store_position("900", "450");
  widget_->show();
  ASSERT_TRUE(shown_at({900, 450}));
  // Gives the window system time to place and map both windows before xdotool clicks.
  pump_for(300ms);

  click_at(1000, 465);  // the middle of the widget
  pump_for(300ms);
  EXPECT_EQ(below.presses(), 0) << "the widget takes the click";

  // From the widget's own page, as its compact form does.
  ASSERT_EQ(invoke_from_page("plugin:window|set_ignore_cursor_events", "{ignore: true}"), "ok");
  click_at(1000, 465);
  EXPECT_TRUE(pump_until([&] { return below.presses() == 1; })) << "the click passes through";

  // Turning pass-through off makes the widget take clicks again, so the count stays at 1.
  ASSERT_EQ(invoke_from_page("plugin:window|set_ignore_cursor_events", "{ignore: false}"), "ok");
  click_at(1000, 465);
  pump_for(300ms);
  EXPECT_EQ(below.presses(), 1);

  // The bar's hit test follows the pointer.
  move_pointer_to(1000, 465);
  EXPECT_TRUE(pump_until([&] { return widget_->is_cursor_over_bar(); }));
  // x 910 is still inside the widget, 10 px from its left edge, yet it is expected not to count as
  // over the bar.
  move_pointer_to(910, 465);
  EXPECT_TRUE(pump_until([&] { return !widget_->is_cursor_over_bar(); }));
}

TEST_F(WidgetWindowDesktop, APageCannotHideItsWindowButCanMoveIt) {
  widget_->show();
  ASSERT_TRUE(shown_at({860, 864}));
  // Hide and close are refused with the permission check's message, and the window stays visible.
  EXPECT_EQ(invoke_from_page("plugin:window|hide", "{}"), "plugin:window|hide not allowed");
  EXPECT_EQ(invoke_from_page("plugin:window|close", "{}"), "plugin:window|close not allowed");
  EXPECT_TRUE(window_->is_visible());
  EXPECT_EQ(invoke_from_page("plugin:window|set_position", "{x: 400, y: 300}"), "ok");
  EXPECT_TRUE(shown_at({400, 300}));
  // The page maps any resolved value to 'ok', so this only checks that the query is permitted, not
  // the position it returns.
  EXPECT_EQ(invoke_from_page("plugin:window|outer_position", "{}"), "ok");
}

TEST_F(WidgetWindowDesktop, ShowingAndClickingTheWidgetLeaveTheKeyboardFocusWhereItWas) {
  // The text window is the application in front, whose keyboard focus must survive showing and
  // clicking the widget.
  tamberly::testing::TextWindow text_window;
  ASSERT_TRUE(text_window.ready());
  store_position("900", "100");
  widget_->show();
  ASSERT_TRUE(shown_at({900, 100}));
  pump_for(300ms);
  // (1000, 115) is the middle of the 200 x 30 widget placed at (900, 100).
  click_at(1000, 115);
  pump_for(300ms);
  // xdotool types into whichever window has keyboard focus, so the text reaches the text window
  // only if the click left the focus there.
  ASSERT_EQ(run_command({"xdotool", "type", "--delay", "20", "dictated"}), 0);
  EXPECT_TRUE(text_window.wait_for_text("dictated")) << "typed text still lands in the window in front";
}

TEST_F(WidgetWindowDesktop, TheContextMenuPopsUpAtThePointerAndHideWidgetStoresTheHiddenPreset) {
  ASSERT_TRUE(database_);
  {
    auto guard = database_->lock();
    // The value is stored as JSON text, hence the quoted "en"; with it, the menu labels checked
    // below are the English ones.
    ASSERT_TRUE(services::save_setting(*guard, "language", R"("en")"));
  }
  store_position("900", "100");
  widget_->show();
  ASSERT_TRUE(shown_at({900, 100}));
  // A point inside the widget; the menu is expected to open here.
  move_pointer_to(950, 110);
  pump_for(200ms);

  ShellDesktop desktop(*shell_);
  tamberly::testing::RecordingEvents events;
  core::StateRegistry states;
  // The no-op deleter lets the registry hold the fixture's widget without owning it; widget_ still
  // frees it.
  states.manage<commands::IWidgetWindow>(std::shared_ptr<commands::IWidgetWindow>(widget_.get(), [](auto*) {}));
  WidgetMenu menu(*shell_, MenuContext{desktop, events, *database_, runtime_, states}, nullptr);

  // Asked for from the runtime, as the command does, while this thread runs the event loop.
  std::atomic<bool> returned = false;
  // The menu is asked for from a second thread while this one keeps the event loop running, so a
  // request that needs the loop in order to complete can finish.
  std::thread command([&] {
    menu.show_context_menu();
    returned = true;
  });
  // Waits for both the call having returned and a mapped menu existing; the thread is joined
  // whatever the outcome.
  const bool up = pump_until([&] { return returned && open_menu() != nullptr; });
  command.join();
  ASSERT_TRUE(up) << "no menu came up";
  GtkMenu* popped = open_menu();
  EXPECT_EQ(labels(popped),
            (std::vector<std::string>{"Translation", "Silence Detection", "---", "Open Settings", "Hide Widget"}));
  int menu_x = 0;
  int menu_y = 0;
  gdk_window_get_origin(gtk_widget_get_window(gtk_widget_get_toplevel(GTK_WIDGET(popped))), &menu_x, &menu_y);
  // A tolerance of 4 px allows the menu to sit slightly off the pointer.
  EXPECT_NEAR(menu_x, 950, 4) << "at the pointer";
  EXPECT_NEAR(menu_y, 110, 4);

  const auto hide = item_middle(popped, "Hide Widget");
  ASSERT_TRUE(hide);
  // Clicks the real item through the X server, the same path a user's click takes.
  click_at(hide->x, hide->y);
  EXPECT_TRUE(pump_until([&] { return !window_->is_visible(); })) << "the widget goes at once";
  // The preset is stored as JSON text, hence the quotes inside.
  EXPECT_TRUE(pump_until([&] { return stored("widget_display_preset") == R"("hidden")"; }));
  EXPECT_TRUE(pump_until([&] { return open_menu() == nullptr; })) << "the menu closes";
  // The task announces the change after storing it; wait for it before the menu and events go.
  EXPECT_TRUE(pump_until([&] { return !events.payloads("settings-changed").empty(); }));
  EXPECT_EQ(events.payloads("settings-changed"), (std::vector<nlohmann::json>{"widget_display_preset"}));
}

}  // namespace
}  // namespace tamberly::app
