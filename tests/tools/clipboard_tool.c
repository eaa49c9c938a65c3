/* Another program on the clipboard, for tests: owns the CLIPBOARD with given content, or reads it,
 * through GTK's own selection code (incremental transfers included). A first argument
 * "--selection primary" works on the PRIMARY selection instead.
 *
 *   clipboard_tool [--selection primary] own [--ready FILE] [--served FILE] [--text TEXT]
 *                  [--target NAME --file PATH]...
 *       Takes the clipboard with the text (in GTK's usual text forms) and/or the raw content of
 *       each file under its target name; serves it until another program takes the clipboard over
 *       (then exits 0) or until SIGTERM. --ready FILE is created once the clipboard is owned;
 *       --served FILE gets one line with the target's name for every form served.
 *   clipboard_tool read --target NAME --output FILE
 *       Writes the data of one form to FILE; exits 1 when the clipboard does not offer it.
 *   clipboard_tool targets --output FILE
 *       Writes the names of the forms the clipboard offers, one per line; exits 1 when it is empty.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <string.h>

typedef struct {
  char* target;
  char* data;
  gsize length;
} Form;

static GPtrArray* forms = NULL; /* of Form*, the file forms */
static const char* text = NULL;
static const char* served_path = NULL;
static GdkAtom selection_atom = NULL; /* GDK_SELECTION_CLIPBOARD unless told otherwise */

static void on_get(GtkClipboard* clipboard, GtkSelectionData* selection, guint info, gpointer unused) {
  (void)clipboard;
  (void)unused;
  if (served_path != NULL) {
    FILE* served = fopen(served_path, "a");
    if (served != NULL) {
      char* name = gdk_atom_name(gtk_selection_data_get_target(selection));
      fprintf(served, "%s\n", name);
      g_free(name);
      fclose(served);
    }
  }
  if (info == G_MAXUINT) {
    gtk_selection_data_set_text(selection, text, -1);
    return;
  }
  const Form* form = g_ptr_array_index(forms, info);
  gtk_selection_data_set(selection, gdk_atom_intern(form->target, FALSE), 8, (const guchar*)form->data,
                         (gint)form->length);
}

static void on_clear(GtkClipboard* clipboard, gpointer unused) {
  (void)clipboard;
  (void)unused;
  gtk_main_quit();
}

static gboolean on_signal(gpointer unused) {
  (void)unused;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static int own(int argc, char** argv) {
  const char* ready_path = NULL;
  forms = g_ptr_array_new();
  GtkTargetList* targets = gtk_target_list_new(NULL, 0);
  for (int i = 2; i < argc; ++i) {
    if (strcmp(argv[i], "--ready") == 0 && i + 1 < argc) {
      ready_path = argv[++i];
    } else if (strcmp(argv[i], "--served") == 0 && i + 1 < argc) {
      served_path = argv[++i];
    } else if (strcmp(argv[i], "--text") == 0 && i + 1 < argc) {
      text = argv[++i];
      gtk_target_list_add_text_targets(targets, G_MAXUINT);
    } else if (strcmp(argv[i], "--target") == 0 && i + 3 < argc && strcmp(argv[i + 2], "--file") == 0) {
      Form* form = g_new0(Form, 1);
      form->target = argv[i + 1];
      GError* error = NULL;
      if (!g_file_get_contents(argv[i + 3], &form->data, &form->length, &error)) {
        fprintf(stderr, "clipboard_tool: %s\n", error->message);
        return 2;
      }
      gtk_target_list_add(targets, gdk_atom_intern(form->target, FALSE), 0, forms->len);
      g_ptr_array_add(forms, form);
      i += 3;
    } else {
      fprintf(stderr, "clipboard_tool own: unexpected argument %s\n", argv[i]);
      return 2;
    }
  }
  gint count = 0;
  GtkTargetEntry* entries = gtk_target_table_new_from_list(targets, &count);
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom);
  if (count == 0 || !gtk_clipboard_set_with_data(clipboard, entries, (guint)count, on_get, on_clear, NULL)) {
    fprintf(stderr, "clipboard_tool: cannot own the clipboard\n");
    return 1;
  }
  gdk_display_sync(gdk_display_get_default());
  if (ready_path != NULL) g_file_set_contents(ready_path, "ready\n", -1, NULL);
  g_unix_signal_add(SIGTERM, on_signal, NULL);
  g_unix_signal_add(SIGINT, on_signal, NULL);
  gtk_main();
  return 0;
}

static int read_form(const char* target, const char* output) {
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom);
  GtkSelectionData* data = gtk_clipboard_wait_for_contents(clipboard, gdk_atom_intern(target, FALSE));
  if (data == NULL || gtk_selection_data_get_length(data) < 0) return 1;
  const gboolean written = g_file_set_contents(output, (const char*)gtk_selection_data_get_data(data),
                                               gtk_selection_data_get_length(data), NULL);
  gtk_selection_data_free(data);
  return written ? 0 : 1;
}

static int list_targets(const char* output) {
  GtkClipboard* clipboard = gtk_clipboard_get(selection_atom);
  GdkAtom* atoms = NULL;
  gint count = 0;
  if (!gtk_clipboard_wait_for_targets(clipboard, &atoms, &count)) return 1;
  GString* names = g_string_new(NULL);
  for (gint i = 0; i < count; ++i) {
    char* name = gdk_atom_name(atoms[i]);
    g_string_append_printf(names, "%s\n", name);
    g_free(name);
  }
  g_free(atoms);
  const gboolean written = g_file_set_contents(output, names->str, (gssize)names->len, NULL);
  g_string_free(names, TRUE);
  return written ? 0 : 1;
}

int main(int argc, char** argv) {
  if (!gtk_init_check(&argc, &argv)) {
    fprintf(stderr, "clipboard_tool: cannot open the display\n");
    return 1;
  }
  selection_atom = GDK_SELECTION_CLIPBOARD;
  if (argc >= 3 && strcmp(argv[1], "--selection") == 0) {
    if (strcmp(argv[2], "primary") == 0) selection_atom = GDK_SELECTION_PRIMARY;
    argv[2] = argv[0];
    argv += 2;
    argc -= 2;
  }
  if (argc >= 2 && strcmp(argv[1], "own") == 0) return own(argc, argv);
  if (argc == 6 && strcmp(argv[1], "read") == 0 && strcmp(argv[2], "--target") == 0 && strcmp(argv[4], "--output") == 0)
    return read_form(argv[3], argv[5]);
  if (argc == 4 && strcmp(argv[1], "targets") == 0 && strcmp(argv[2], "--output") == 0) return list_targets(argv[3]);
  fprintf(stderr,
          "usage: clipboard_tool own [--ready FILE] [--served FILE] [--text TEXT] [--target NAME --file PATH]...\n"
          "       clipboard_tool read --target NAME --output FILE\n"
          "       clipboard_tool targets --output FILE\n");
  return 2;
}
