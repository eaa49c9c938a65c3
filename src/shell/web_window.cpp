#include "shell/web_window.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <gdk/gdkx.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>
#include <utility>

namespace tamberly::shell {
namespace {

// The window manager's border around `window` (left plus right, top plus bottom) in GDK's logical
// pixels: as the window manager states it in _NET_FRAME_EXTENTS, or, before it has, the frame's size
// less the window's, both as the X server has them now. GDK's own record of the window's size lags
// behind a resize until the server's configure event arrives, and a border taken against it would
// count the resize as border.
std::pair<int, int> frame_border(GdkWindow* window) {
  GdkDisplay* display = gdk_window_get_display(window);
  if (GDK_IS_X11_DISPLAY(display)) {
    const Atom extents_atom = gdk_x11_get_xatom_by_name_for_display(display, "_NET_FRAME_EXTENTS");
    Atom type = None;
    int format = 0;
    unsigned long items = 0;
    unsigned long bytes_after = 0;
    unsigned char* data = nullptr;
    const int status = XGetWindowProperty(GDK_DISPLAY_XDISPLAY(display), GDK_WINDOW_XID(window), extents_atom, 0, 4,
                                          False, XA_CARDINAL, &type, &format, &items, &bytes_after, &data);
    std::optional<std::pair<int, int>> stated;
    if (status == Success && data != nullptr && type == XA_CARDINAL && format == 32 && items == 4) {
      const auto* extents = reinterpret_cast<const long*>(data);  // left, right, top, bottom
      const int scale = std::max(1, gdk_window_get_scale_factor(window));
      stated = std::pair{static_cast<int>((extents[0] + extents[1]) / scale),
                         static_cast<int>((extents[2] + extents[3]) / scale)};
    }
    if (data != nullptr) XFree(data);
    if (stated) return *stated;
  }
  GdkRectangle frame{};
  gdk_window_get_frame_extents(window, &frame);
  int width = 0;
  int height = 0;
  gdk_window_get_geometry(window, nullptr, nullptr, &width, &height);  // asks the server
  // While the window manager takes a window on, its frame can still be smaller than the window
  // (1 x 1): the border is then none yet, never a negative one.
  return {std::max(0, frame.width - width), std::max(0, frame.height - height)};
}

// Physical pixels to the logical ones GDK positions windows in.
int to_logical(std::int32_t physical, double scale) {
  return static_cast<int>(std::lround(physical / scale));
}

void make_transparent(GtkWindow* window, WebKitWebView* web_view) {
  GdkScreen* screen = gtk_widget_get_screen(GTK_WIDGET(window));
  if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(GTK_WIDGET(window), visual);
  // The window paints no background of its own; the page decides what is opaque.
  gtk_widget_set_app_paintable(GTK_WIDGET(window), TRUE);
  const GdkRGBA clear{0.0, 0.0, 0.0, 0.0};
  webkit_web_view_set_background_color(web_view, &clear);
}

}  // namespace

WebWindow::WebWindow(const WindowOptions& options, WebKitWebView* web_view, const WindowIcon& icon)
    : label_(options.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      web_view_(WEBKIT_WEB_VIEW(g_object_ref_sink(web_view))) {
  // Keep our own reference on the window so it outlives GTK's handling of its destruction.
  g_object_ref_sink(window_);
  focus_ = options.focus;
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, options.width_px, options.height_px);
  if (options.width_px > 0 && options.height_px > 0) size_for_map_ = std::pair{options.width_px, options.height_px};
  // GTK sizes a window that is not resizable by its content, so set_size() could not shrink it: a
  // fixed window stays resizable for the program and only the window manager offers no resizing.
  gtk_window_set_resizable(window_, TRUE);
  if (options.min_width_px > 0 || options.min_height_px > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width_px;
    geometry.min_height = options.min_height_px;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.maximizing == Maximizing::Disabled && options.resizing == Resizing::Resizable) {
    // X11 window managers read which functions and buttons to offer from the Motif hints of the
    // realized window. Listed one by one: some managers (openbox) ignore the "all but" form.
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer) {
                       GdkWindow* window = gtk_widget_get_window(widget);
                       gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_RESIZE | GDK_FUNC_MOVE |
                                                                                   GDK_FUNC_MINIMIZE | GDK_FUNC_CLOSE));
                       gdk_window_set_decorations(
                           window, static_cast<GdkWMDecoration>(GDK_DECOR_BORDER | GDK_DECOR_RESIZEH | GDK_DECOR_TITLE |
                                                                GDK_DECOR_MENU | GDK_DECOR_MINIMIZE));
                     }),
                     nullptr);
  } else if (options.resizing == Resizing::Fixed) {
    const bool frameless = options.decorations == Decorations::Frameless;
    g_signal_connect(window_, "realize", G_CALLBACK(+[](GtkWidget* widget, gpointer frameless) {
                       GdkWindow* window = gtk_widget_get_window(widget);
                       gdk_window_set_functions(window, static_cast<GdkWMFunction>(GDK_FUNC_MOVE | GDK_FUNC_CLOSE));
                       gdk_window_set_decorations(
                           window, frameless != nullptr ? static_cast<GdkWMDecoration>(0)
                                                        : static_cast<GdkWMDecoration>(
                                                              GDK_DECOR_BORDER | GDK_DECOR_TITLE | GDK_DECOR_MENU));
                     }),
                     frameless ? GINT_TO_POINTER(1) : nullptr);
  }
  if (options.decorations == Decorations::Frameless) gtk_window_set_decorated(window_, FALSE);
  if (options.background == Background::Transparent) make_transparent(window_, web_view_);
  if (options.stacking == Stacking::AlwaysOnTop) gtk_window_set_keep_above(window_, TRUE);
  if (options.taskbar == Taskbar::Skipped) {
    gtk_window_set_skip_taskbar_hint(window_, TRUE);
    gtk_window_set_skip_pager_hint(window_, TRUE);
  }
  if (options.focus == Focus::Refused) {
    gtk_window_set_accept_focus(window_, FALSE);
    gtk_window_set_focus_on_map(window_, FALSE);
  }
  if (!icon.rgba.empty()) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(icon.rgba.data(), GDK_COLORSPACE_RGB, TRUE, 8, icon.width_px,
                                                 icon.height_px, icon.width_px * 4, nullptr, nullptr);
    gtk_window_set_icon(window_, pixbuf);
    g_object_unref(pixbuf);
  }
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(web_view_));
  gtk_widget_show(GTK_WIDGET(web_view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&WebWindow::on_delete_event), this);
  g_signal_connect(window_, "configure-event", G_CALLBACK(&WebWindow::on_configure_event), this);
  g_signal_connect(window_, "map-event", G_CALLBACK(&WebWindow::on_map_event), this);
  if (options.visibility == Visibility::Shown) show();
}

WebWindow::~WebWindow() {
  g_signal_handlers_disconnect_by_data(window_, this);
  gtk_widget_destroy(GTK_WIDGET(window_));
  g_object_unref(web_view_);
  g_object_unref(window_);
}

gboolean WebWindow::on_delete_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (window->close_handler_) {
    window->close_handler_(*window);
  } else {
    window->hide();
  }
  return TRUE;  // never let GTK destroy the window
}

gboolean WebWindow::on_configure_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  window->size_for_map_.reset();  // GDK knows the size the server gave the window from here on
  auto position = window->outer_position();
  if (position && position != window->last_position_) {
    window->last_position_ = *position;
    if (window->moved_handler_) window->moved_handler_(*window, *position);
  }
  return FALSE;  // GTK still handles the new size
}

gboolean WebWindow::on_map_event(GtkWidget*, GdkEvent*, gpointer self) {
  auto* window = static_cast<WebWindow*>(self);
  if (auto position = std::exchange(window->position_for_map_, std::nullopt)) window->set_position(*position);
  return FALSE;
}

void WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  // Presenting asks the window manager to activate the window, which takes the focus.
  if (focus_ == Focus::Accepted) gtk_window_present(window_);
  // Sent now rather than when the loop next runs: the window manager maps the window while the
  // caller goes on (the start-up has more to do before the loop runs).
  gdk_display_flush(gtk_widget_get_display(GTK_WIDGET(window_)));
}

void WebWindow::minimize() {
  // On a hidden window this sets the state the window manager maps it in.
  gtk_window_iconify(window_);
  if (!is_visible()) gtk_widget_show(GTK_WIDGET(window_));
}

void WebWindow::unminimize() {
  gtk_window_deiconify(window_);
}

void WebWindow::focus() {
  if (focus_ == Focus::Accepted) gtk_window_present(window_);
}

std::expected<PhysicalPosition, std::string> WebWindow::outer_position() const {
  const double scale = scale_factor();
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  if (window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    GdkRectangle frame{};
    gdk_window_get_frame_extents(window, &frame);
    return PhysicalPosition{static_cast<std::int32_t>(frame.x * scale), static_cast<std::int32_t>(frame.y * scale)};
  }
  // Not on screen: where it was put (or will appear).
  int x = 0;
  int y = 0;
  gtk_window_get_position(window_, &x, &y);
  return PhysicalPosition{static_cast<std::int32_t>(x * scale), static_cast<std::int32_t>(y * scale)};
}

std::expected<PhysicalSize, std::string> WebWindow::outer_size() const {
  const double scale = scale_factor();
  GdkWindow* window = gtk_widget_get_window(GTK_WIDGET(window_));
  int width = 0;
  int height = 0;
  if (window != nullptr && gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    const auto [border_width, border_height] = frame_border(window);
    // Until the server's configure reaches GDK, GDK still knows the size from before the map.
    width = (size_for_map_ ? size_for_map_->first : gdk_window_get_width(window)) + border_width;
    height = (size_for_map_ ? size_for_map_->second : gdk_window_get_height(window)) + border_height;
  } else if (requested_size_) {
    std::tie(width, height) = *requested_size_;
  } else {
    gtk_window_get_size(window_, &width, &height);
  }
  if (width < 0 || height < 0) return std::unexpected("the window has no size");
  return PhysicalSize{static_cast<std::uint32_t>(width * scale), static_cast<std::uint32_t>(height * scale)};
}

double WebWindow::scale_factor() const {
  return static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(window_)));
}

void WebWindow::set_position(PhysicalPosition position) {
  // GTK counts the window as mapped before the server says so: a move made in between replaces
  // the one waiting for the map, or the map would put the window back.
  if (gtk_widget_get_mapped(GTK_WIDGET(window_))) {
    position_for_map_.reset();
  } else {
    position_for_map_ = position;
  }
  const double scale = scale_factor();
  gtk_window_move(window_, to_logical(position.x, scale), to_logical(position.y, scale));
}

void WebWindow::set_size(int width_px, int height_px) {
  requested_size_ = std::pair{width_px > 0 ? width_px : 1, height_px > 0 ? height_px : 1};
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) size_for_map_ = requested_size_;
  gtk_window_resize(window_, requested_size_->first, requested_size_->second);
}

void WebWindow::set_stacking(Stacking stacking) {
  gtk_window_set_keep_above(window_, stacking == Stacking::AlwaysOnTop ? TRUE : FALSE);
}

void WebWindow::set_cursor_events(CursorEvents events) {
  // An empty input shape lets the X server send every pointer event to the window below. GTK keeps
  // the shape and applies it again whenever the window is realized.
  if (events == CursorEvents::Ignored) {
    cairo_region_t* nothing = cairo_region_create();
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nothing);
    cairo_region_destroy(nothing);
  } else {
    gtk_widget_input_shape_combine_region(GTK_WIDGET(window_), nullptr);
  }
}

std::expected<void, std::string> WebWindow::start_dragging() {
  if (!gtk_widget_get_mapped(GTK_WIDGET(window_))) return std::unexpected("the window is not shown");
  GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(GTK_WIDGET(window_)));
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::unexpected("the display has no pointer");
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  gdk_window_begin_move_drag_for_device(gtk_widget_get_window(GTK_WIDGET(window_)), pointer, 1, x, y, GDK_CURRENT_TIME);
  return {};
}

void WebWindow::hide() {
  gtk_widget_hide(GTK_WIDGET(window_));
}

bool WebWindow::is_visible() const {
  return gtk_widget_get_visible(GTK_WIDGET(window_)) != FALSE;
}

std::string WebWindow::current_uri() const {
  const char* uri = webkit_web_view_get_uri(web_view_);
  return uri ? uri : "";
}

void WebWindow::evaluate_script(const std::string& script) {
  webkit_web_view_evaluate_javascript(web_view_, script.c_str(), static_cast<gssize>(script.size()), nullptr, nullptr,
                                      nullptr, nullptr, nullptr);
}

}  // namespace tamberly::shell
