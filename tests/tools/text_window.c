/* A window with one multi-line text field that takes the keyboard focus: the "application in front"
 * for tests that paste or type into it.
 *
 *   text_window --title TITLE --output FILE [--events FILE] [--ready FILE] [--paste MODE]
 *
 *   --title TITLE  the window title
 *   --output FILE  the field's whole text, rewritten atomically after every change (created empty)
 *   --events FILE  one line per event, appended in the order they happen:
 *                    focus-in | focus-out
 *                    key-press NAME[ ctrl][ shift][ alt][ super]   (NAME: the GDK key name, e.g. Return, v)
 *                    text TEXT   (the whole text after a change; \ as \\, line break as \n, tab as \t)
 *   --ready FILE   created once the field has the keyboard focus
 *   --paste MODE   how the paste keys behave: "gtk" (the default: GTK's own, from CLIPBOARD),
 *                  "primary" (Shift+Insert inserts the PRIMARY selection, as X terminals do) or
 *                  "none" (Ctrl+V and Shift+Insert are only keys: nothing is fetched, as in xterm)
 *
 * Ends on SIGTERM, SIGINT or when the window is closed. Uses GTK's built-in input method so typed
 * Unicode characters arrive as they were sent. The window asks for the focus with the current server
 * time, so a window manager that prevents focus stealing still gives it the focus right after
 * simulated typing elsewhere.
 */
#include <gdk/gdkx.h>
#include <glib/gstdio.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

static const char* output_path = NULL;
static const char* events_path = NULL;
static const char* ready_path = NULL;
static gboolean ready_written = FALSE;
static const char* paste_mode = "gtk";
static GtkTextBuffer* buffer = NULL;

static void on_primary_text(GtkClipboard* clipboard, const gchar* text, gpointer unused) {
  (void)clipboard;
  (void)unused;
  if (text != NULL) gtk_text_buffer_insert_at_cursor(buffer, text, -1);
}

static void append_event(const char* line) {
  if (events_path == NULL) return;
  FILE* file = fopen(events_path, "a");
  if (file == NULL) return;
  fprintf(file, "%s\n", line);
  fclose(file);
}

static void write_atomically(const char* path, const char* data, gssize length) {
  char* temporary = g_strconcat(path, ".tmp", NULL);
  if (g_file_set_contents(temporary, data, length, NULL)) g_rename(temporary, path);
  g_free(temporary);
}

static char* escape_text(const char* text) {
  GString* escaped = g_string_new(NULL);
  for (const char* p = text; *p != '\0'; ++p) {
    if (*p == '\\')
      g_string_append(escaped, "\\\\");
    else if (*p == '\n')
      g_string_append(escaped, "\\n");
    else if (*p == '\t')
      g_string_append(escaped, "\\t");
    else
      g_string_append_c(escaped, *p);
  }
  return g_string_free(escaped, FALSE);
}

static void on_changed(GtkTextBuffer* buffer, gpointer unused) {
  (void)unused;
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(buffer, &start, &end);
  char* text = gtk_text_buffer_get_text(buffer, &start, &end, TRUE);
  write_atomically(output_path, text, -1);
  char* escaped = escape_text(text);
  char* line = g_strconcat("text ", escaped, NULL);
  append_event(line);
  g_free(line);
  g_free(escaped);
  g_free(text);
}

static gboolean on_key_press(GtkWidget* widget, GdkEventKey* event, gpointer unused) {
  (void)widget;
  (void)unused;
  const char* name = gdk_keyval_name(event->keyval);
  char* line = g_strdup_printf(
      "key-press %s%s%s%s%s", name != NULL ? name : "unknown", (event->state & GDK_CONTROL_MASK) ? " ctrl" : "",
      (event->state & GDK_SHIFT_MASK) ? " shift" : "", (event->state & GDK_MOD1_MASK) ? " alt" : "",
      (event->state & (GDK_SUPER_MASK | GDK_MOD4_MASK)) ? " super" : "");
  append_event(line);
  g_free(line);
  const gboolean shift_insert = event->keyval == GDK_KEY_Insert && (event->state & GDK_SHIFT_MASK);
  const gboolean ctrl_v =
      (event->keyval == GDK_KEY_v || event->keyval == GDK_KEY_V) && (event->state & GDK_CONTROL_MASK);
  if (strcmp(paste_mode, "primary") == 0 && shift_insert) {
    gtk_clipboard_request_text(gtk_clipboard_get(GDK_SELECTION_PRIMARY), on_primary_text, NULL);
    return TRUE;
  }
  if (strcmp(paste_mode, "none") == 0 && (shift_insert || ctrl_v)) return TRUE;
  return FALSE; /* let the text field handle it */
}

static gboolean on_focus_in(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  (void)widget;
  (void)event;
  (void)unused;
  append_event("focus-in");
  if (!ready_written && ready_path != NULL) {
    write_atomically(ready_path, "ready\n", -1);
    ready_written = TRUE;
  }
  return FALSE;
}

static gboolean on_focus_out(GtkWidget* widget, GdkEvent* event, gpointer unused) {
  (void)widget;
  (void)event;
  (void)unused;
  append_event("focus-out");
  return FALSE;
}

int main(int argc, char** argv) {
  /* Before GTK starts: the built-in input method commits every key's character as it comes. */
  g_setenv("GTK_IM_MODULE", "gtk-im-context-simple", TRUE);

  const char* title = "text_window";
  for (int i = 1; i + 1 < argc; i += 2) {
    if (strcmp(argv[i], "--title") == 0)
      title = argv[i + 1];
    else if (strcmp(argv[i], "--output") == 0)
      output_path = argv[i + 1];
    else if (strcmp(argv[i], "--events") == 0)
      events_path = argv[i + 1];
    else if (strcmp(argv[i], "--ready") == 0)
      ready_path = argv[i + 1];
    else if (strcmp(argv[i], "--paste") == 0)
      paste_mode = argv[i + 1];
    else {
      fprintf(stderr, "text_window: unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (output_path == NULL || (argc - 1) % 2 != 0) {
    fprintf(stderr, "usage: text_window --title TITLE --output FILE [--events FILE] [--ready FILE] [--paste MODE]\n");
    return 2;
  }
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "text_window: cannot open the display\n");
    return 1;
  }
  write_atomically(output_path, "", 0);

  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "textview { font-family: \"IPAGothic\"; font-size: 14pt; }", -1, NULL);
  gtk_style_context_add_provider_for_screen(gdk_screen_get_default(), GTK_STYLE_PROVIDER(css),
                                            GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title);
  gtk_window_set_default_size(GTK_WINDOW(window), 640, 320);
  GtkWidget* view = gtk_text_view_new();
  gtk_text_view_set_wrap_mode(GTK_TEXT_VIEW(view), GTK_WRAP_WORD_CHAR);
  gtk_container_add(GTK_CONTAINER(window), view);

  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  g_signal_connect(window, "key-press-event", G_CALLBACK(on_key_press), NULL);
  g_signal_connect(view, "focus-in-event", G_CALLBACK(on_focus_in), NULL);
  g_signal_connect(view, "focus-out-event", G_CALLBACK(on_focus_out), NULL);
  buffer = gtk_text_view_get_buffer(GTK_TEXT_VIEW(view));
  g_signal_connect(buffer, "changed", G_CALLBACK(on_changed), NULL);

  gtk_widget_grab_focus(view);
  gtk_widget_realize(window);
  GdkWindow* gdk_window = gtk_widget_get_window(window);
  const guint32 now = gdk_x11_get_server_time(gdk_window);
  gdk_x11_window_set_user_time(gdk_window, now);
  gtk_widget_show_all(window);
  gtk_window_present_with_time(GTK_WINDOW(window), now);
  gtk_main();
  return 0;
}
