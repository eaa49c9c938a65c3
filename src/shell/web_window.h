// A top-level window holding one web view of the program's own page, known by its label.
//
// Created and used on the event-loop thread only. A close request never destroys the window: it
// goes to the shell's window-event handler, and the window is hidden.
#pragma once

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace tamberly::shell {

struct WindowIcon {
  int width_px = 0;
  int height_px = 0;
  std::span<const std::uint8_t> rgba;  // width_px * height_px * 4 bytes, rows top to bottom
};

enum class Visibility { Hidden, Shown };
enum class Resizing { Fixed, Resizable };
enum class Maximizing { Disabled, Enabled };

struct WindowOptions {
  std::string label;       // "main", "widget"
  std::string path = "/";  // address on the program's own origin, e.g. "/#/widget"
  std::string title;
  int width_px = 800;  // inner size, logical pixels
  int height_px = 600;
  int min_width_px = 0;  // 0: no minimum
  int min_height_px = 0;
  Resizing resizing = Resizing::Resizable;
  Maximizing maximizing = Maximizing::Enabled;
  Visibility visibility = Visibility::Hidden;
};

class WebWindow {
 public:
  // Takes a reference on `web_view`; the window owns both from then on.
  WebWindow(const WindowOptions& options, WebKitWebView* web_view, const WindowIcon& icon);
  ~WebWindow();
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  const std::string& label() const { return label_; }
  GtkWindow* gtk_window() const { return window_; }
  WebKitWebView* web_view() const { return web_view_; }

  void show();
  void hide();
  bool is_visible() const;

  // The address the web view shows now (empty before the first load).
  std::string current_uri() const;

  // Runs `script` in the page's main world; the result is ignored.
  void evaluate_script(const std::string& script);

  // Called on a close request instead of closing.
  void on_close_request(std::function<void(WebWindow&)> handler) { close_handler_ = std::move(handler); }

 private:
  static gboolean on_delete_event(GtkWidget* widget, GdkEvent* event, gpointer self);

  std::string label_;
  GtkWindow* window_ = nullptr;
  WebKitWebView* web_view_ = nullptr;
  std::function<void(WebWindow&)> close_handler_;
};

}  // namespace tamberly::shell
