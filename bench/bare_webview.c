// The bare reference for the window's start-up benchmark: a GTK window holding a WebKitGTK
// view with every setting at its default, showing a small static page.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><body style=\"font-family: sans-serif\">"
    "<h1>Welcome</h1><p>Sign in to continue.</p>"
    "<input type=\"email\" placeholder=\"Email\"> <button>Sign in</button>"
    "</body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1480, 920);
  GtkWidget* view = webkit_web_view_new();
  gtk_container_add(GTK_CONTAINER(window), view);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
