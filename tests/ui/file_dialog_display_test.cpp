// The real GTK file chooser under an X server: the test plays the user through GLib timeouts that
// run inside the dialog's own modal loop. Every dialog must leave nothing on stderr from GTK or
// GLib at CRITICAL level: each test records those messages while it runs and fails on any.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ui/file_dialog.h"

namespace {

namespace fs = std::filesystem;

// What the simulated user does once the dialog is on screen.
struct UserPlan {
  std::string folder;
  std::string file;        // selected in an open dialog; empty to keep the suggested name
  int response = GTK_RESPONSE_ACCEPT;
  int polls = 0;
  bool answered = false;
  bool asked_to_replace = false;  // GTK's question before a save over an existing file
};

GtkWidget* VisibleToplevel(GType type) {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (G_TYPE_CHECK_INSTANCE_TYPE(widget, type) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Polled every 50 ms: waits for the dialog, points it at the plan's folder and file, and answers
// once the chooser shows that choice (it loads folders asynchronously). After a save, it answers
// "Replace" if GTK asks before overwriting a file.
gboolean PlayUser(gpointer data) {
  auto* plan = static_cast<UserPlan*>(data);
  if (++plan->polls > 200) return G_SOURCE_REMOVE;  // 10 s: the test fails on the result
  if (plan->answered) {
    GtkWidget* question = VisibleToplevel(GTK_TYPE_MESSAGE_DIALOG);
    if (!question) {
      return VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG) ? G_SOURCE_CONTINUE : G_SOURCE_REMOVE;
    }
    plan->asked_to_replace = true;
    gtk_dialog_response(GTK_DIALOG(question), GTK_RESPONSE_ACCEPT);
    return G_SOURCE_REMOVE;
  }
  GtkWidget* dialog = VisibleToplevel(GTK_TYPE_FILE_CHOOSER_DIALOG);
  if (!dialog) return G_SOURCE_CONTINUE;
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  if (plan->response != GTK_RESPONSE_ACCEPT) {
    gtk_dialog_response(GTK_DIALOG(dialog), plan->response);
    plan->answered = true;
    return G_SOURCE_REMOVE;
  }
  const std::string wanted = plan->file.empty() ? "" : plan->folder + "/" + plan->file;
  gchar* current = gtk_file_chooser_get_filename(chooser);
  const bool ready = current && (wanted.empty() ? fs::path(current).parent_path() == plan->folder
                                                : wanted == current);
  g_free(current);
  if (!ready) {
    if (wanted.empty()) {
      gtk_file_chooser_set_current_folder(chooser, plan->folder.c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, wanted.c_str());
    }
    return G_SOURCE_CONTINUE;
  }
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  plan->answered = true;
  return G_SOURCE_CONTINUE;
}

// Plays the plan while in scope: the poll never outlives the plan it reads.
class Player {
 public:
  explicit Player(UserPlan& plan) : id_(g_timeout_add(50, PlayUser, &plan)) {}
  ~Player() {
    if (GSource* source = g_main_context_find_source_by_id(nullptr, id_)) g_source_destroy(source);
  }
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

 private:
  guint id_;
};

// Every CRITICAL that GTK and the GLib libraries under it log while installed; each is still
// printed as usual.
class CriticalRecorder {
 public:
  CriticalRecorder() {
    for (const char* domain : kDomains) {
      ids_.push_back(g_log_set_handler(domain, kLevels, Record, this));
    }
  }
  ~CriticalRecorder() {
    for (size_t i = 0; i < ids_.size(); ++i) g_log_remove_handler(kDomains[i], ids_[i]);
  }
  CriticalRecorder(const CriticalRecorder&) = delete;
  CriticalRecorder& operator=(const CriticalRecorder&) = delete;

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  static constexpr const char* kDomains[] = {"Gtk", "Gdk", "GLib", "GLib-GObject", "GLib-GIO"};
  static constexpr GLogLevelFlags kLevels = static_cast<GLogLevelFlags>(
      G_LOG_LEVEL_CRITICAL | G_LOG_FLAG_FATAL | G_LOG_FLAG_RECURSION);

  static void Record(const gchar* domain, GLogLevelFlags level, const gchar* message,
                     gpointer self) {
    static_cast<CriticalRecorder*>(self)->lines_.push_back(std::string(domain) + "-CRITICAL: " +
                                                           message);
    g_log_default_handler(domain, level, message, nullptr);
  }

  std::vector<guint> ids_;
  std::vector<std::string> lines_;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class NativeFileChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GTK_USE_PORTAL", "0", 1);  // the in-process dialog, not a desktop portal
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);  // a user locale GTK must not install for the whole process
  }
  void SetUp() override {
    char pattern[] = "/tmp/vd_chooser_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern).string();
  }
  void TearDown() override {
    fs::remove_all(dir_);
    for (const std::string& line : criticals_.lines()) ADD_FAILURE() << line;
  }

  std::string dir_;
  CriticalRecorder criticals_;
};

TEST_F(NativeFileChooserTest, OpenDialogReturnsTheFileTheUserPicked) {
  std::ofstream(dir_ + "/keys.json") << "{}";
  UserPlan plan{dir_, "keys.json"};
  Player player(plan);
  std::string bytes, path;
  ASSERT_TRUE(OpenFileDialog(bytes, {{"JSON files", "*.json"}}, &path, 1024));
  EXPECT_TRUE(plan.answered);
  EXPECT_EQ(path, dir_ + "/keys.json");
  EXPECT_EQ(bytes, "{}");
}

TEST_F(NativeFileChooserTest, SaveDialogWritesUnderTheSuggestedName) {
  UserPlan plan{dir_, ""};
  Player player(plan);
  ASSERT_TRUE(SaveFileDialog("export.json", "[1,2]", {{"JSON files", "*.json"}}));
  EXPECT_EQ(Contents(dir_ + "/export.json"), "[1,2]");
}

TEST_F(NativeFileChooserTest, SavingOverAFileAsksFirstThenReplacesIt) {
  std::ofstream(dir_ + "/export.json") << "old";
  UserPlan plan{dir_, ""};
  Player player(plan);
  ASSERT_TRUE(SaveFileDialog("export.json", "[1,2]", {{"JSON files", "*.json"}}));
  EXPECT_TRUE(plan.asked_to_replace);
  EXPECT_EQ(Contents(dir_ + "/export.json"), "[1,2]");
}

TEST_F(NativeFileChooserTest, TheProcessKeepsItsNumberFormat) {
  UserPlan plan{dir_, "", GTK_RESPONSE_CANCEL};
  Player player(plan);
  NativeFileChooser chooser;
  chooser.PickSave("out.json", {});
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
}

TEST_F(NativeFileChooserTest, CancelReturnsNothing) {
  UserPlan plan{dir_, "", GTK_RESPONSE_CANCEL};
  Player player(plan);
  NativeFileChooser chooser;
  EXPECT_EQ(chooser.PickOpen({}), std::nullopt);
  EXPECT_TRUE(plan.answered);
}

}  // namespace
