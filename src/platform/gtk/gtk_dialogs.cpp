// The dialogs of the GTK desktops: the message box, the macro file chooser, and opening a web
// address with the desktop's handler.
#include <gio/gio.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <csignal>
#include <cstdlib>
#include <memory>

#include "build_config.h"
#include "platform/chooser_folder.h"
#include "platform/gtk/gtk_ui.h"

namespace pw::platform::gtk {
namespace {

struct GFreeDeleter {
  void operator()(void* p) const { g_free(p); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Runs a dialog to its answer; a stop request (SIGTERM, SIGINT, SIGHUP) answers it as closed,
// and the host's own watch then ends the program once its loop runs.
gint RunDialog(GtkDialog* dialog) {
  auto close = +[](gpointer d) -> gboolean {
    gtk_dialog_response(GTK_DIALOG(d), GTK_RESPONSE_DELETE_EVENT);
    return G_SOURCE_CONTINUE;
  };
  const guint term = g_unix_signal_add(SIGTERM, close, dialog);
  const guint intr = g_unix_signal_add(SIGINT, close, dialog);
  const guint hup = g_unix_signal_add(SIGHUP, close, dialog);
  const gint answer = gtk_dialog_run(dialog);
  g_source_remove(term);
  g_source_remove(intr);
  g_source_remove(hup);
  return answer;
}

}  // namespace

void ShowMessageBox(const std::string& caption, const std::string& text) {
  if (!UiStarted()) return;
  GtkWidget* dialog = gtk_message_dialog_new(nullptr, GTK_DIALOG_MODAL, GTK_MESSAGE_OTHER,
                                             GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), caption.c_str());
  RunDialog(GTK_DIALOG(dialog));
  gtk_widget_destroy(dialog);
}

std::optional<std::string> ChooseFile(FileDialogKind kind, const std::string& title,
                                      const std::string& suggestedName) {
#if PULSEWRIGHT_TESTING
  if (const char* answer = std::getenv("PULSEWRIGHT_TEST_DIALOG_PATH")) {
    if (std::string(answer) == "cancel") return std::nullopt;
    return std::string(answer);
  }
#endif
  if (!UiStarted()) return std::nullopt;
  const bool save = kind == FileDialogKind::Save;
  GtkWidget* dialog = gtk_file_chooser_dialog_new(
      title.c_str(), nullptr, save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
      "_Cancel", GTK_RESPONSE_CANCEL, save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  const char* documents = g_get_user_special_dir(G_USER_DIRECTORY_DOCUMENTS);
  const char* home = g_get_home_dir();
  const std::string start = ChooserStartFolder(
      documents ? documents : "", home ? home : "",
      [](const std::string& path) { return g_file_test(path.c_str(), G_FILE_TEST_IS_DIR) != 0; });
  if (!start.empty()) gtk_file_chooser_set_current_folder(chooser, start.c_str());
  // The theme import asks for JSON theme files, everything else for macro files.
  GtkFileFilter* macros = gtk_file_filter_new();
  if (title.find("theme") != std::string::npos) {
    gtk_file_filter_set_name(macros, "Theme files");
    gtk_file_filter_add_pattern(macros, "*.json");
  } else {
    gtk_file_filter_set_name(macros, "Macro files");
    for (const char* p : {"*.pwrmacro", "*.mcr", "*.txt"}) gtk_file_filter_add_pattern(macros, p);
  }
  gtk_file_chooser_add_filter(chooser, macros);
  GtkFileFilter* any = gtk_file_filter_new();
  gtk_file_filter_set_name(any, "All files");
  gtk_file_filter_add_pattern(any, "*");
  gtk_file_chooser_add_filter(chooser, any);
  if (save) {
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
    if (!suggestedName.empty()) gtk_file_chooser_set_current_name(chooser, suggestedName.c_str());
  }
  std::optional<std::string> out;
  if (RunDialog(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GCharPtr path(gtk_file_chooser_get_filename(chooser));
    if (path) out = std::string(path.get());
  }
  gtk_widget_destroy(dialog);
  return out;
}

bool OpenUri(const std::string& uri) {
  // The browser is the user's program, not part of this one: it starts without the settings
  // made for this program's own web view (no script compiler, no GL).
  GAppLaunchContext* context = g_app_launch_context_new();
  for (const char* name : ToolkitEnvironmentSet()) g_app_launch_context_unsetenv(context, name);
  GError* err = nullptr;
  const gboolean ok = g_app_info_launch_default_for_uri(uri.c_str(), context, &err);
  if (err) g_error_free(err);
  g_object_unref(context);
  return ok != FALSE;
}

}  // namespace pw::platform::gtk
