// The system's file dialogs, the only way the program reads or writes a file the user chooses
// (backups, exports, imports, banner images). Both operations block the UI thread while the
// dialog is open and report failures as false; callers word the failure themselves.
//
// The dialog itself sits behind FileChooser: the desktop one is GTK's native file chooser, and
// tests install a ScriptedFileChooser that answers without a window.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// One entry of a dialog's file-type list: "JSON files" with "*.json", or several patterns
// separated by ';' ("*.csv;*.txt").
struct FileFilter {
  std::string description;
  std::string patterns;
};

class FileChooser {
 public:
  virtual ~FileChooser() = default;

  // The existing file the user picked; nothing when the dialog was cancelled or failed.
  virtual std::optional<std::string> PickOpen(const std::vector<FileFilter>& filters) = 0;
  // The destination the user confirmed (an existing file only after the overwrite question);
  // nothing when cancelled or failed.
  virtual std::optional<std::string> PickSave(std::string_view suggested_name,
                                              const std::vector<FileFilter>& filters) = 0;
};

// GtkFileChooserNative, run modally on the calling (UI) thread. GTK is brought up on first use; a
// machine without a display makes every pick fail.
class NativeFileChooser final : public FileChooser {
 public:
  std::optional<std::string> PickOpen(const std::vector<FileFilter>& filters) override;
  std::optional<std::string> PickSave(std::string_view suggested_name,
                                      const std::vector<FileFilter>& filters) override;
};

// Answers picks from a queue a test fills (nothing left means cancel) and records what was asked.
class ScriptedFileChooser final : public FileChooser {
 public:
  std::optional<std::string> PickOpen(const std::vector<FileFilter>& filters) override;
  std::optional<std::string> PickSave(std::string_view suggested_name,
                                      const std::vector<FileFilter>& filters) override;

  std::deque<std::optional<std::string>> answers;
  // Runs while a dialog is open, before it answers: the time a person takes over it.
  std::function<void()> while_open;
  std::vector<std::string> suggested_names;   // one per save dialog shown
  std::vector<FileFilter> last_filters;
  int dialogs_shown = 0;

 private:
  std::optional<std::string> NextAnswer(const std::vector<FileFilter>& filters);
};

// The installed chooser (the native one unless another was installed). Installing null restores the
// GTK chooser. UI thread only.
FileChooser& GetFileChooser();
void InstallFileChooser(FileChooser* chooser);

// Lets the user pick an existing regular file and reads it whole into out. False when cancelled,
// when the file is larger than max_size bytes (exactly max_size is accepted) or 1 GiB or more, or
// when it cannot be read; out is changed only on success. out_path, when given, receives the
// chosen path even when a later step fails.
bool OpenFileDialog(std::string& out, const std::vector<FileFilter>& filters,
                    std::string* out_path, uint64_t max_size);

// Lets the user pick a destination, suggesting suggested_name (cut to 259 UTF-16 units), and
// replaces it with bytes atomically. False when cancelled or when writing failed.
bool SaveFileDialog(std::string_view suggested_name, std::string_view bytes,
                    const std::vector<FileFilter>& filters);
