#include "shell/web_window.h"

namespace tamberly::shell {

WebWindow::WebWindow(const WindowOptions& options, WebKitWebView* web_view, const WindowIcon& icon)
    : label_(options.label),
      window_(GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL))),
      web_view_(WEBKIT_WEB_VIEW(g_object_ref_sink(web_view))) {
  // Keep our own reference on the window so it outlives GTK's handling of its destruction.
  g_object_ref_sink(window_);
  gtk_window_set_title(window_, options.title.c_str());
  gtk_window_set_default_size(window_, options.width_px, options.height_px);
  gtk_window_set_resizable(window_, options.resizing == Resizing::Resizable);
  if (options.min_width_px > 0 || options.min_height_px > 0) {
    GdkGeometry geometry{};
    geometry.min_width = options.min_width_px;
    geometry.min_height = options.min_height_px;
    gtk_window_set_geometry_hints(window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (options.maximizing == Maximizing::Disabled) {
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

void WebWindow::show() {
  gtk_widget_show(GTK_WIDGET(window_));
  gtk_window_present(window_);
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
