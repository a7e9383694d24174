// The real GTK file chooser under an X server: the test plays the user through GLib timeouts that
// run inside the dialog's own modal loop.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <locale.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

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
};

GtkWidget* VisibleChooserDialog() {
  GList* windows = gtk_window_list_toplevels();
  GtkWidget* found = nullptr;
  for (GList* w = windows; w; w = w->next) {
    GtkWidget* widget = GTK_WIDGET(w->data);
    if (GTK_IS_FILE_CHOOSER_DIALOG(widget) && gtk_widget_get_visible(widget)) found = widget;
  }
  g_list_free(windows);
  return found;
}

// Polled every 50 ms: waits for the dialog, points it at the plan's folder and file, and answers
// once the chooser shows that choice (it loads folders asynchronously).
gboolean PlayUser(gpointer data) {
  auto* plan = static_cast<UserPlan*>(data);
  if (++plan->polls > 200) return G_SOURCE_REMOVE;  // 10 s: the test fails on the result
  GtkWidget* dialog = VisibleChooserDialog();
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
  return G_SOURCE_REMOVE;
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
  void TearDown() override { fs::remove_all(dir_); }

  std::string dir_;
};

TEST_F(NativeFileChooserTest, OpenDialogReturnsTheFileTheUserPicked) {
  std::ofstream(dir_ + "/keys.json") << "{}";
  UserPlan plan{dir_, "keys.json"};
  g_timeout_add(50, PlayUser, &plan);
  std::string bytes, path;
  ASSERT_TRUE(OpenFileDialog(bytes, {{"JSON files", "*.json"}}, &path, 1024));
  EXPECT_TRUE(plan.answered);
  EXPECT_EQ(path, dir_ + "/keys.json");
  EXPECT_EQ(bytes, "{}");
}

TEST_F(NativeFileChooserTest, SaveDialogWritesUnderTheSuggestedName) {
  UserPlan plan{dir_, ""};
  g_timeout_add(50, PlayUser, &plan);
  ASSERT_TRUE(SaveFileDialog("export.json", "[1,2]", {{"JSON files", "*.json"}}));
  std::ifstream in(dir_ + "/export.json");
  std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(written, "[1,2]");
}

TEST_F(NativeFileChooserTest, TheProcessKeepsItsNumberFormat) {
  UserPlan plan{dir_, "", GTK_RESPONSE_CANCEL};
  g_timeout_add(50, PlayUser, &plan);
  NativeFileChooser chooser;
  chooser.PickSave("out.json", {});
  EXPECT_STREQ(setlocale(LC_NUMERIC, nullptr), "C");
  EXPECT_STREQ(setlocale(LC_CTYPE, nullptr), "C");
}

TEST_F(NativeFileChooserTest, CancelReturnsNothing) {
  UserPlan plan{dir_, "", GTK_RESPONSE_CANCEL};
  g_timeout_add(50, PlayUser, &plan);
  NativeFileChooser chooser;
  EXPECT_EQ(chooser.PickOpen({}), std::nullopt);
  EXPECT_TRUE(plan.answered);
}

}  // namespace
