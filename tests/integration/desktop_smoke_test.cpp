// The desktop parts the program is built on work on this machine: a WebKitGTK window renders a page
// under the test X server, and the Secret Service keeps a secret.
#include <gtk/gtk.h>
#include <libsecret/secret.h>
#include <webkit2/webkit2.h>

#include <gtest/gtest.h>

#include "test_env.h"

namespace tamberly {
namespace {

TEST(DependencySmoke, WebKitGtkWindowLoadsAPage) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  // gtk_init_check returns false instead of exiting when no display can be opened.
  ASSERT_TRUE(gtk_init_check(nullptr, nullptr));

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show_all(window);

  // State reaches the signal handler through the user-data pointer. It lives on this stack frame,
  // which outlasts the main loop.
  struct State {
    GMainLoop* loop = nullptr;
    bool finished = false;
    std::string title;
  } state{g_main_loop_new(nullptr, FALSE)};

  // The title arrives once the web process has parsed the page: proof that it runs and renders.
  g_signal_connect(view, "notify::title", G_CALLBACK(+[](WebKitWebView* web_view, GParamSpec*, State* s) {
                     const char* title = webkit_web_view_get_title(web_view);
                     // A null or empty title can be notified before the page is parsed. Such
                     // notifications are skipped, so the loop stops only on a real title.
                     if (title == nullptr || std::string(title).empty()) return;
                     s->finished = true;
                     s->title = title;
                     g_main_loop_quit(s->loop);
                   }),
                   &state);
  // After 30 seconds this fallback quits the loop, so a page that never loads cannot hang the
  // test.
  const guint timeout = g_timeout_add_seconds(
      30,
      +[](gpointer loop) -> gboolean {
        g_main_loop_quit(static_cast<GMainLoop*>(loop));
        return G_SOURCE_REMOVE;
      },
      state.loop);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), "<html><head><title>smoke</title></head><body>ok</body></html>",
                            "about:blank");
  g_main_loop_run(state.loop);
  // If the timeout fired, it already removed itself by returning G_SOURCE_REMOVE, so it is removed
  // here only when the page finished first.
  if (state.finished) g_source_remove(timeout);

  EXPECT_TRUE(state.finished) << "the page did not load within 30 s";
  EXPECT_EQ(state.title, "smoke");
  gtk_widget_destroy(window);
  g_main_loop_unref(state.loop);
}

TEST(DependencySmoke, SecretServiceStoresAndReadsASecret) {
  TAMBERLY_REQUIRE_TEST_DESKTOP();
  // The schema has two string attributes, and its attribute list ends with an entry whose name is
  // null.
  static const SecretSchema schema = {"dev.tamberly.smoke",
                                      SECRET_SCHEMA_NONE,
                                      {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {"account", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                       {nullptr, SecretSchemaAttributeType(0)}}};
  GError* error = nullptr;
  // The secret is stored synchronously in the default collection under the two attributes. Its
  // non-ASCII character checks that UTF-8 survives the round trip.
  const gboolean stored = secret_password_store_sync(&schema, SECRET_COLLECTION_DEFAULT, "smoke", "s3cr3t-値", nullptr,
                                                     &error, "service", "tamberly-smoke", "account", "smoke", nullptr);
  ASSERT_TRUE(stored) << (error ? error->message : "unknown error");

  gchar* read =
      secret_password_lookup_sync(&schema, nullptr, &error, "service", "tamberly-smoke", "account", "smoke", nullptr);
  // A null result with no error means no item matched the attributes.
  ASSERT_NE(read, nullptr) << (error ? error->message : "no item");
  EXPECT_STREQ(read, "s3cr3t-値");
  secret_password_free(read);
  // The item is cleared so later runs start without it; the result of clearing is not checked.
  secret_password_clear_sync(&schema, nullptr, nullptr, "service", "tamberly-smoke", "account", "smoke", nullptr);
}

}  // namespace
}  // namespace tamberly
