#include "ui/file_dialog.h"

#include <gtk/gtk.h>
#include <sys/stat.h>

#include <algorithm>

#include "core/files.h"
#include "core/text.h"

namespace {

// The dialogs' name buffer held 259 characters and its terminator.
constexpr size_t kMaxSuggestedUnits = 259;

FileChooser* g_installed = nullptr;

// GTK would otherwise switch the whole process to the user's locale, and with it how numbers are
// printed and read (a decimal comma) everywhere else in the program.
bool GtkReady() {
  static const bool ready = [] {
    gtk_disable_setlocale();
    return gtk_init_check(nullptr, nullptr) != FALSE;
  }();
  return ready;
}

void AddFilters(GtkFileChooser* chooser, const std::vector<FileFilter>& filters) {
  for (const FileFilter& f : filters) {
    GtkFileFilter* filter = gtk_file_filter_new();
    gtk_file_filter_set_name(filter, f.description.c_str());
    for (const std::string& pattern : SplitString(f.patterns, ';', true)) {
      gtk_file_filter_add_pattern(filter, pattern.c_str());
    }
    gtk_file_chooser_add_filter(chooser, filter);  // takes the floating reference
  }
}

// A modal dialog for local files; null when GTK cannot come up (no display).
GtkFileChooserNative* NewDialog(GtkFileChooserAction action, const std::vector<FileFilter>& filters) {
  if (!GtkReady()) return nullptr;
  const bool open = action == GTK_FILE_CHOOSER_ACTION_OPEN;
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
      open ? "Open" : "Save", nullptr, action, open ? "_Open" : "_Save", "_Cancel");
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  gtk_file_chooser_set_local_only(GTK_FILE_CHOOSER(dialog), TRUE);
  AddFilters(GTK_FILE_CHOOSER(dialog), filters);
  return dialog;
}

// Shows the dialog modally and returns the chosen path.
std::optional<std::string> RunNative(GtkFileChooserNative* dialog) {
  std::optional<std::string> path;
  if (gtk_native_dialog_run(GTK_NATIVE_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      path = name;
      g_free(name);
    }
  }
  g_object_unref(dialog);
  // Let GTK take the dialog's window off the screen before the program's own loop resumes.
  while (gtk_events_pending()) gtk_main_iteration();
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
  gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), std::string(suggested_name).c_str());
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
