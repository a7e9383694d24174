#include "ui/file_dialog.h"

#include <dlfcn.h>
#include <gtk/gtk.h>  // types and constants: the library itself loads with the first dialog
#include <sys/stat.h>

#include <algorithm>

#include "core/files.h"
#include "core/log.h"
#include "core/text.h"

namespace {

// The dialogs' name buffer held 259 characters and its terminator.
constexpr size_t kMaxSuggestedUnits = 259;

FileChooser* g_installed = nullptr;

// GTK and the seventy libraries under it load when the first dialog opens, not with the program:
// linked, they would add their loading and relocation to every start-up for a dialog that most
// runs never show.
struct GtkCalls {
  decltype(&gtk_disable_setlocale) disable_setlocale;
  decltype(&gtk_init_check) init_check;
  decltype(&gtk_file_filter_new) file_filter_new;
  decltype(&gtk_file_filter_set_name) file_filter_set_name;
  decltype(&gtk_file_filter_add_pattern) file_filter_add_pattern;
  decltype(&gtk_file_chooser_add_filter) file_chooser_add_filter;
  decltype(&gtk_file_chooser_native_new) file_chooser_native_new;
  decltype(&gtk_native_dialog_set_modal) native_dialog_set_modal;
  decltype(&gtk_native_dialog_run) native_dialog_run;
  decltype(&gtk_file_chooser_set_local_only) file_chooser_set_local_only;
  decltype(&gtk_file_chooser_get_filename) file_chooser_get_filename;
  decltype(&gtk_file_chooser_set_do_overwrite_confirmation)
      file_chooser_set_do_overwrite_confirmation;
  decltype(&gtk_file_chooser_set_current_name) file_chooser_set_current_name;
  decltype(&gtk_events_pending) events_pending;
  decltype(&gtk_main_iteration) main_iteration;
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
  fn = reinterpret_cast<Fn>(dlsym(library, name));
  return fn != nullptr;
}

// GTK and the GLib libraries under it print their warnings on stderr, where nobody who runs a
// desktop program sees them (a home folder that cannot be written makes every first dialog of a
// run complain that its recently-used list has no folder): the program's log takes them instead.
// Debug and info messages stay with GLib, which drops them unless asked. GTK logs through GLib's
// structured writer, which also receives what older code logs with g_log.
GLogWriterOutput GtkMessageToLog(GLogLevelFlags level, const GLogField* fields, gsize count,
                                 gpointer data) {
  if (level & (G_LOG_LEVEL_INFO | G_LOG_LEVEL_DEBUG)) {
    return g_log_writer_default(level, fields, count, data);
  }
  std::string_view domain = "GLib", message;
  for (gsize i = 0; i < count; ++i) {
    const std::string_view key = fields[i].key;
    if (!fields[i].value || (key != "GLIB_DOMAIN" && key != "MESSAGE")) continue;
    const auto* text = static_cast<const char*>(fields[i].value);
    const std::string_view value = fields[i].length < 0
                                       ? std::string_view(text)
                                       : std::string_view(text, static_cast<size_t>(fields[i].length));
    (key == "MESSAGE" ? message : domain) = value;
  }
  const char* kind = (level & G_LOG_LEVEL_ERROR)      ? "ERROR"
                     : (level & G_LOG_LEVEL_CRITICAL) ? "CRITICAL"
                     : (level & G_LOG_LEVEL_WARNING)  ? "WARNING"
                                                      : "MESSAGE";
  Log("%.*s-%s: %.*s", static_cast<int>(domain.size()), domain.data(), kind,
      static_cast<int>(message.size()), message.data());
  return G_LOG_WRITER_HANDLED;
}

// GTK ready for a dialog, or null (not installed, or no display). GTK would otherwise switch the
// whole process to the user's locale, and with it how numbers are printed and read (a decimal
// comma) everywhere else in the program.
const GtkCalls* Gtk() {
  static const GtkCalls* ready = []() -> const GtkCalls* {
    void* library = dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static GtkCalls gtk{};
    const bool bound =
        Bind(library, "gtk_disable_setlocale", gtk.disable_setlocale) &&
        Bind(library, "gtk_init_check", gtk.init_check) &&
        Bind(library, "gtk_file_filter_new", gtk.file_filter_new) &&
        Bind(library, "gtk_file_filter_set_name", gtk.file_filter_set_name) &&
        Bind(library, "gtk_file_filter_add_pattern", gtk.file_filter_add_pattern) &&
        Bind(library, "gtk_file_chooser_add_filter", gtk.file_chooser_add_filter) &&
        Bind(library, "gtk_file_chooser_native_new", gtk.file_chooser_native_new) &&
        Bind(library, "gtk_native_dialog_set_modal", gtk.native_dialog_set_modal) &&
        Bind(library, "gtk_native_dialog_run", gtk.native_dialog_run) &&
        Bind(library, "gtk_file_chooser_set_local_only", gtk.file_chooser_set_local_only) &&
        Bind(library, "gtk_file_chooser_get_filename", gtk.file_chooser_get_filename) &&
        Bind(library, "gtk_file_chooser_set_do_overwrite_confirmation",
             gtk.file_chooser_set_do_overwrite_confirmation) &&
        Bind(library, "gtk_file_chooser_set_current_name", gtk.file_chooser_set_current_name) &&
        Bind(library, "gtk_events_pending", gtk.events_pending) &&
        Bind(library, "gtk_main_iteration", gtk.main_iteration);
    if (!bound) return nullptr;
    g_log_set_writer_func(GtkMessageToLog, nullptr, nullptr);
    gtk.disable_setlocale();
    if (gtk.init_check(nullptr, nullptr) == FALSE) return nullptr;
    return &gtk;
  }();
  return ready;
}

// The dialog is a GObject that implements both interfaces; GTK's checked casts would call into the
// library by name, so the pointer is taken as it is.
GtkFileChooser* AsChooser(GtkFileChooserNative* dialog) {
  return reinterpret_cast<GtkFileChooser*>(dialog);
}
GtkNativeDialog* AsNative(GtkFileChooserNative* dialog) {
  return reinterpret_cast<GtkNativeDialog*>(dialog);
}

void AddFilters(const GtkCalls& gtk, GtkFileChooser* chooser,
                const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk.file_filter_new();
    gtk.file_filter_set_name(filter, f.description.c_str());
    for (const std::string& pattern : SplitString(f.patterns, ';', true)) {
      gtk.file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk.file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A modal dialog for local files; null when GTK cannot come up (no display).
GtkFileChooserNative* NewDialog(GtkFileChooserAction action, const std::vector<FileFilter>& filters) {
  const GtkCalls* gtk = Gtk();
  if (!gtk) return nullptr;
  const bool open = action == GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk->file_chooser_native_new(
      open ? "Open" : "Save", nullptr, action, open ? "_Open" : "_Save", "_Cancel");
  gtk->native_dialog_set_modal(AsNative(dialog), TRUE);
  gtk->file_chooser_set_local_only(AsChooser(dialog), TRUE);
  AddFilters(*gtk, AsChooser(dialog), filters);
  return dialog;
}

// Shows the dialog modally and returns the chosen path.
std::optional<std::string> RunNative(GtkFileChooserNative* dialog) {
  const GtkCalls& gtk = *Gtk();
  std::optional<std::string> path;
  if (gtk.native_dialog_run(AsNative(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk.file_chooser_get_filename(AsChooser(dialog))) {
      path = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);
  // Let GTK take the dialog's window off the screen before the program's own loop resumes.
  while (gtk.events_pending()) gtk.main_iteration();
  return path;
}

std::string CutToUtf16Units(std::string_view text, size_t max_units) {
  if (Utf16Length(text) <= max_units) return std::string(text);
  std::u32string kept;
  size_t units = 0;
  for (char32_t cp : Utf8ToUtf32(text)) {
    const size_t width = cp >= 0x10000 ? 2 : 1;
    if (units + width > max_units) break;
    units += width;
    kept.push_back(cp);
  }
  return Utf32ToUtf8(kept);
}

}  // namespace

std::optional<std::string> NativeFileChooser::PickOpen(const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = NewDialog(GTK_FILE_CHOOSER_ACTION_OPEN, filters);
  if (!dialog) return std::nullopt;
  return RunNative(dialog);
}

std::optional<std::string> NativeFileChooser::PickSave(std::string_view suggested_name,
                                                    const std::vector<FileFilter>& filters) {
  GtkFileChooserNative* dialog = NewDialog(GTK_FILE_CHOOSER_ACTION_SAVE, filters);
  if (!dialog) return std::nullopt;
  const GtkCalls& gtk = *Gtk();  // a dialog exists, so GTK is up
  gtk.file_chooser_set_do_overwrite_confirmation(AsChooser(dialog), TRUE);
  gtk.file_chooser_set_current_name(AsChooser(dialog), std::string(suggested_name).c_str());
  return RunNative(dialog);
}

std::optional<std::string> ScriptedFileChooser::PickOpen(const std::vector<FileFilter>& filters) {
  return NextAnswer(filters);
}

std::optional<std::string> ScriptedFileChooser::PickSave(std::string_view suggested_name,
                                                         const std::vector<FileFilter>& filters) {
  suggested_names.emplace_back(suggested_name);
  return NextAnswer(filters);
}

std::optional<std::string> ScriptedFileChooser::NextAnswer(const std::vector<FileFilter>& filters) {
  ++dialogs_shown;
  last_filters = filters;
  if (while_open) while_open();
  if (answers.empty()) return std::nullopt;
  std::optional<std::string> answer = std::move(answers.front());
  answers.pop_front();
  return answer;
}

FileChooser& GetFileChooser() {
  static NativeFileChooser native;
  return g_installed ? *g_installed : native;
}

void InstallFileChooser(FileChooser* chooser) { g_installed = chooser; }

bool OpenFileDialog(std::string& out, const std::vector<FileFilter>& filters,
                    std::string* out_path, uint64_t max_size) {
  const std::optional<std::string> path = GetFileChooser().PickOpen(filters);
  if (!path) return false;
  if (out_path) *out_path = *path;

  // The first size refused: one past max_size, and never beyond what the file reader takes.
  const size_t refused = static_cast<size_t>(std::min<uint64_t>(max_size, kReadFileLimit - 1)) + 1;
  // Refuse early on what the file claims to be; the reader stops at the same size in case the
  // file grew in between.
  struct stat st = {};
  if (stat(path->c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  if (static_cast<uint64_t>(st.st_size) >= refused) return false;

  std::string bytes;
  if (!ReadFileAll(*path, bytes, refused)) return false;
  out = std::move(bytes);
  return true;
}

bool SaveFileDialog(std::string_view suggested_name, std::string_view bytes,
                    const std::vector<FileFilter>& filters) {
  const std::optional<std::string> path =
      GetFileChooser().PickSave(CutToUtf16Units(suggested_name, kMaxSuggestedUnits), filters);
  if (!path) return false;
  return WriteFileAtomic(*path, bytes);
}
