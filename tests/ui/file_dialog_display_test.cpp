// The real GTK file chooser under an X server: the test plays the user through GLib timeouts that
// run inside the dialog's own modal loop. No dialog leaves a CRITICAL or a WARNING on stderr.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <fcntl.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "core/log.h"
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

// What the process writes to stderr while in scope: GTK and GLib print their messages there.
class StderrCapture {
 public:
  explicit StderrCapture(const std::string& path) : path_(path) {
    std::fflush(stderr);
    saved_ = dup(STDERR_FILENO);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (saved_ >= 0 && fd >= 0) dup2(fd, STDERR_FILENO);
    if (fd >= 0) close(fd);
  }
  ~StderrCapture() { Restore(); }
  StderrCapture(const StderrCapture&) = delete;
  StderrCapture& operator=(const StderrCapture&) = delete;

  // Ends the capture and returns what was written.
  std::string Restore() {
    if (saved_ >= 0) {
      std::fflush(stderr);
      dup2(saved_, STDERR_FILENO);
      close(saved_);
      saved_ = -1;
    }
    std::ifstream in(path_);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

 private:
  std::string path_;
  int saved_ = -1;
};

std::string Contents(const std::string& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The user's data folder cannot be made (a home that cannot be written; a file stands in its way
// here, which also stops root): GTK's recently-used list, which every chooser opens, fails to
// make its folder and says so. The program's log takes GTK's messages; stderr stays clean.
class NativeFileChooserTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    setenv("GTK_USE_PORTAL", "0", 1);  // the in-process dialog, not a desktop portal
    setenv("NO_AT_BRIDGE", "1", 1);
    setenv("LC_ALL", "C.UTF-8", 1);  // a user locale GTK must not install for the whole process
    char pattern[] = "/tmp/vd_chooser_home_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    home_ = new std::string(pattern);
    std::ofstream(*home_ + "/not-a-folder") << "";
    setenv("XDG_DATA_HOME", (*home_ + "/not-a-folder/share").c_str(), 1);
    LogOpenFile(*home_ + "/app.log");
  }
  static void TearDownTestSuite() {
    LogOpenFile("");
    fs::remove_all(*home_);
    delete home_;
    home_ = nullptr;
  }
  void SetUp() override {
    char pattern[] = "/tmp/vd_chooser_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = fs::canonical(pattern).string();
    stderr_ = std::make_unique<StderrCapture>(*home_ + "/stderr");
  }
  void TearDown() override {
    const std::string printed = stderr_->Restore();
    fs::remove_all(dir_);
    EXPECT_EQ(printed.find("CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
  }

  static std::string AppLog() { return Contents(*home_ + "/app.log"); }

  static std::string* home_;
  std::string dir_;
  std::unique_ptr<StderrCapture> stderr_;
};

std::string* NativeFileChooserTest::home_ = nullptr;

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

// What GTK had to say (here: that the recently-used list has no folder) is in the program's log.
TEST_F(NativeFileChooserTest, GtksMessagesGoToTheProgramsLog) {
  UserPlan plan{dir_, "", GTK_RESPONSE_CANCEL};
  Player player(plan);
  NativeFileChooser chooser;
  chooser.PickOpen({});
  EXPECT_NE(AppLog().find("recently used files list"), std::string::npos) << AppLog();
}

}  // namespace
