// The baseline of desktop_footprint_bench: the least a program with our two windows can be. Two
// GTK windows, each with a WebKitWebView on a trivial page, the second view related to the first
// and sharing its content manager so that both pages live in one web process, as ours do. The
// first window ("Tamberly Baseline") is shown at once, the second ("Tamberly Baseline Widget")
// right after it. It runs until it is sent SIGTERM or SIGINT.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] = "<!doctype html><html><head><title>bare</title></head><body><p>bare</p></body></html>";

static gboolean quit_on_signal(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static GtkWidget* window_with_view(const char* title, int width_px, int height_px, WebKitWebView* related,
                                   WebKitUserContentManager* content_manager, WebKitWebView** view_out) {
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), width_px, height_px);
  WebKitWebView* view =
      related != NULL
          ? WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "user-content-manager",
                                         content_manager, NULL))
          : WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", webkit_web_context_new_ephemeral(),
                                         "user-content-manager", content_manager, NULL));
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  webkit_web_view_load_html(view, kPage, "about:blank");
  *view_out = view;
  return window;
}

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  WebKitUserContentManager* content_manager = webkit_user_content_manager_new();
  WebKitWebView* main_view = NULL;
  WebKitWebView* widget_view = NULL;
  GtkWidget* main_window = window_with_view("Tamberly Baseline", 950, 570, NULL, content_manager, &main_view);
  GtkWidget* widget_window =
      window_with_view("Tamberly Baseline Widget", 320, 60, main_view, content_manager, &widget_view);
  gtk_widget_show_all(main_window);
  gtk_widget_show_all(widget_window);
  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);
  g_unix_signal_add(SIGINT, quit_on_signal, NULL);
  gtk_main();
  gtk_widget_destroy(widget_window);
  gtk_widget_destroy(main_window);
  g_object_unref(content_manager);
  return 0;
}
