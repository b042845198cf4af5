// Preview in the windows: the button beside Go runs the preview in the
// progress window and shows its plan; Close changes nothing, Publish now runs
// the plan. And the main window's controls for the delete guard and safe
// uploads, with the guard's question during a run.
#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QCheckBox>
#include <QLineEdit>
#include <QRegularExpression>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "modal_helpers.h"
#include "window_controls.h"
#include "test_ftp_server.h"
#include "ui/store/profile_store.h"
#include "ui/windows/frm_options.h"
#include "ui/windows/frm_plan.h"
#include "ui/windows/frm_progress.h"
#include "ui/windows/tarnwell_windows.h"

using windowstest::Find;

namespace tarnwell {
namespace {

using windowstest::ModalAnswerer;
using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

Lines Items(const QListWidget *list) {
  Lines items;
  for (int i = 0; i < list->count(); ++i) items.push_back(list->item(i)->text().toStdString());
  return items;
}

// Trace lines of commands that change the server.
Lines ChangingCommands(const std::string &trace) {
  Lines found;
  std::size_t start = 0;
  while (start < trace.size()) {
    std::size_t end = trace.find('\n', start);
    // A last line without a newline is still looked at.
    if (end == std::string::npos) end = trace.size();
    const std::string line = trace.substr(start, end - start);
    // The match is at the start of the line and includes the space, so a command name inside a
    // file name or a reply does not count.
    for (const char *command : {"STOR ", "APPE ", "DELE ", "RMD ", "MKD ", "RNFR ", "RNTO ", "MFMT ", "SITE "})
      if (line.rfind(command, 0) == 0) found.push_back(line);
    start = end + 1;
  }
  return found;
}

// Starts with one file only on the server and one only in the local site, so the plan is exactly
// one deletion and one upload. Each test gets its own server, directories and windows.
class PreviewWindow : public testing::Test {
 protected:
  void SetUp() override {
    testsupport::WriteFile(server_.Root() / "old.html", "gone locally");
    testsupport::WriteFile(site_.Path() / "index.html", "<html>home</html>\n");
    ProfileRecord p;
    p.Name = "site";
    p.Host = server_.Host();
    p.User = testsupport::TestFtpServer::kUser;
    p.Pass = testsupport::TestFtpServer::kPassword;
    p.LocalRoot = site_.Path().string();
    p.LongRoot = site_.Path().string();
    // Makes old.html, which has no local counterpart, a file to delete.
    p.Delete = true;
    p.AllLogs = true;
    p.PauseAfter = 0;
    ProfileStore store(dir_.Path() / "Trnwl.ini");
    store.AddProfile(p);
    // The windows are given only the directory, so the profile must be on disk before they are
    // built.
    store.WriteIniFile();
    windows_ = std::make_unique<TarnwellWindows>(dir_.Path(), std::nullopt);
    // Ending the program is replaced by a counter: the test process goes on and can check whether
    // the end was asked for.
    Main().SetEndProgram([this] { ++end_calls_; });
    Main().show();
    // Each test begins with the exit timer already running, which
    // ShowsThePlanAndCloseChangesNothing relies on when it waits at its end.
    ASSERT_TRUE(windowstest::WaitFor([this] { return Main().TmrExit().isActive(); }));
  }
  TFrmOptions &Main() { return windows_->FrmOptions(); }
  std::string ServerFile(const std::string &name) { return testsupport::ReadFile(server_.Root() / name); }

  testsupport::TestFtpServer server_;
  testsupport::TempDir site_{"tarnwell-site"};
  testsupport::TempDir dir_;
  // Declared after the server and the directories, so it is destroyed before them.
  std::unique_ptr<TarnwellWindows> windows_;
  int end_calls_ = 0;
};

// What the dialog showed when it came up.
struct Shown {
  // Copies of the dialog's texts, to be compared after it has closed. titles follows the order of
  // Title(0) to Title(3): delete, remove, make, upload.
  Lines deletions, removals, makes, uploads, titles;
  bool publish_enabled = false;
};

// Copies the plan's contents, then runs before, then presses the named button. shown is held by
// reference, so it must outlive the ModalAnswerer; the tests declare it first. The slot for before
// lets a test change the site after the plan was made but before it is published.
ModalAnswerer::Action ReadPlan(Shown &shown, const char *button, std::function<void()> before = {}) {
  return [&shown, button, before](QWidget *modal) {
    auto *plan = qobject_cast<TFrmPlan *>(modal);
    // Another kind of window is left unanswered and shown stays empty, so the test's comparisons
    // fail.
    if (plan == nullptr) return;
    shown.deletions = Items(Find<QListWidget>(*plan, "LstDelete"));
    shown.removals = Items(Find<QListWidget>(*plan, "LstRemove"));
    shown.makes = Items(Find<QListWidget>(*plan, "LstMake"));
    shown.uploads = Items(Find<QListWidget>(*plan, "LstUpload"));
    for (int i = 0; i < 4; ++i) shown.titles.push_back(plan->Title(i)->text().toStdString());
    shown.publish_enabled = Find<QPushButton>(*plan, "ComPublish")->isEnabled();
    if (before) before();
    // Must come last, since the click ends the dialog that was being read.
    plan->findChild<QPushButton *>(button)->click();
  };
}

TEST_F(PreviewWindow, ShowsThePlanAndCloseChangesNothing) {
  Shown shown;
  ModalAnswerer answer;
  answer.Then(ReadPlan(shown, "ComClose"));
  // The dialog is opened and answered within this click, so the checks can follow without waiting.
  Find<QPushButton>(Main(), "ComPreview")->click();
  EXPECT_EQ(answer.modals_seen, 1);
  EXPECT_EQ(shown.deletions, Lines{"\u2716 old.html"});
  EXPECT_EQ(shown.removals, Lines{});
  EXPECT_EQ(shown.makes, Lines{});
  // 6 characters of opening tag, 4 of text, 7 of closing tag and the newline make 18 bytes, which
  // the title below shows as 0 KB.
  EXPECT_EQ(shown.uploads, Lines{"./index.html  (18 bytes)"});
  EXPECT_EQ(shown.titles, (Lines{"&Delete 1 files on the server:", "&Remove 0 directories on the server:",
                                 "&Make 0 directories:", "&Upload 1 files (0 KB):"}));
  EXPECT_TRUE(shown.publish_enabled);
  // Nothing changed; back to editing.
  EXPECT_EQ(ServerFile("old.html"), "gone locally");
  EXPECT_FALSE(fs::exists(server_.Root() / "index.html"));
  // Looks at the commands sent, not only at the result: a file created and deleted again would
  // leave no trace on the server. The preview logs into its own directory.
  EXPECT_EQ(ChangingCommands(testsupport::ReadFile(dir_.Path() / "preview" / "ftpp21.log")), Lines{});
  EXPECT_FALSE(fs::exists(dir_.Path() / "session.log")) << "the real run's logs are not touched";
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(windows_->FrmProgress().isVisible());
  EXPECT_EQ(end_calls_, 0);
  // The exit timer finds the editing state: it neither runs nor ends.
  QTest::qWait(600);
  EXPECT_EQ(end_calls_, 0);
  EXPECT_FALSE(fs::exists(server_.Root() / "index.html"));
}

TEST_F(PreviewWindow, PublishNowRunsThePlan) {
  Shown shown;
  ModalAnswerer answer;
  answer.Then(ReadPlan(shown, "ComPublish"));
  Find<QPushButton>(Main(), "ComPreview")->click();
  EXPECT_EQ(ServerFile("index.html"), "<html>home</html>\n");
  EXPECT_FALSE(fs::exists(server_.Root() / "old.html"));
  const std::string session = testsupport::ReadFile(dir_.Path() / "session.log");
  EXPECT_NE(session.find("Decide Actions"), std::string::npos);
  // The counterpart of the next test: with nothing changed in between, the notice must not appear.
  EXPECT_EQ(session.find("changed since the preview"), std::string::npos) << session;
  EXPECT_EQ(Find<QPushButton>(windows_->FrmProgress(), "Button1")->text(), "Close");
}

TEST_F(PreviewWindow, PublishNowAfterAChangeDecidesAgainAndSaysSo) {
  Shown shown;
  ModalAnswerer answer;
  // late.html is written once the plan has been read, so it is missing from the uploads shown and
  // yet reaches the server. Only a fresh decision can explain that.
  answer.Then(ReadPlan(shown, "ComPublish", [this] { testsupport::WriteFile(site_.Path() / "late.html", "late"); }));
  Find<QPushButton>(Main(), "ComPreview")->click();
  EXPECT_EQ(shown.uploads, Lines{"./index.html  (18 bytes)"});
  EXPECT_EQ(ServerFile("late.html"), "late");
  const std::string session = testsupport::ReadFile(dir_.Path() / "session.log");
  EXPECT_NE(session.find("{The site or the server changed since the preview: the run decided again}"),
            std::string::npos)
      << session;
  EXPECT_TRUE(windows_->FrmProgress().LabelText(Label::LblDAProg).endsWith("(changed since the preview)"));
}

TEST_F(PreviewWindow, TheGuardAsksAndNoKeepsTheFiles) {
  // Together with old.html these make the 5 of 5 files in the question.
  for (int i = 0; i < 4; ++i) testsupport::WriteFile(server_.Root() / ("more" + std::to_string(i) + ".html"), "x");
  ModalAnswerer answer;  // the question is closed with its default, No
  Find<QPushButton>(Main(), "ComGo")->click();
  EXPECT_EQ(answer.box_texts, Lines{"Delete 5 of 5 files on the server?"});
  EXPECT_EQ(ServerFile("old.html"), "gone locally");
  // Answering No holds back the deletions only; the run itself is not cancelled.
  EXPECT_EQ(ServerFile("index.html"), "<html>home</html>\n") << "the uploads go on";
}

TEST_F(PreviewWindow, AllowDeletesFromTheCommandLineDoesNotAsk) {
  for (int i = 0; i < 4; ++i) testsupport::WriteFile(server_.Root() / ("more" + std::to_string(i) + ".html"), "x");
  // Has to be set before Go, as the click performs the whole run.
  Main().SetAllowDeletes(true);
  // Nothing is queued because no box is expected. If one came up, it would be recorded and closed
  // instead of blocking the test.
  ModalAnswerer answer;
  Find<QPushButton>(Main(), "ComGo")->click();
  EXPECT_EQ(answer.box_texts, Lines{});
  EXPECT_FALSE(fs::exists(server_.Root() / "old.html"));
  EXPECT_FALSE(fs::exists(server_.Root() / "more3.html"));
}

TEST_F(PreviewWindow, MaxDeleteAndSafeUploadAreProfileSettings) {
  ModalAnswerer answer;
  // One above the highest percentage. Setting the text is enough to trigger the check, and the
  // answerer closes the box it raises.
  Find<QLineEdit>(Main(), "TxtMaxDelete")->setText("101");
  EXPECT_EQ(answer.box_texts, Lines{"Range check error"});
  // The refused value never reaches the store, which still holds 50.
  EXPECT_EQ(windows_->Store().GetProfile("site").MaxDelete, 50);
  Find<QLineEdit>(Main(), "TxtMaxDelete")->setText("30");
  Find<QCheckBox>(Main(), "ChkSafeUpload")->setChecked(false);
  EXPECT_EQ(windows_->Store().GetProfile("site").MaxDelete, 30);
  EXPECT_FALSE(windows_->Store().GetProfile("site").SafeUpload);
  EXPECT_FALSE(Find<QLineEdit>(Main(), "TxtMaxDelete")->toolTip().isEmpty());
  // Preview's access key is its own.
  int with_v = 0;
  // Matches an access key on V in either case.
  const QRegularExpression mnemonic("&[vV]");
  // Covers buttons (check boxes among them), labels and group boxes. Other widgets leave text
  // empty, which cannot match.
  for (QWidget *widget : Main().findChildren<QWidget *>()) {
    QString text;
    if (auto *button = qobject_cast<QAbstractButton *>(widget)) text = button->text();
    if (auto *label = qobject_cast<QLabel *>(widget)) text = label->text();
    if (auto *group = qobject_cast<QGroupBox *>(widget)) text = group->title();
    if (text.contains(mnemonic)) ++with_v;
  }
  // Two widgets with the same access key would make it ambiguous, so V may occur once, and the
  // next check shows that it belongs to Preview.
  EXPECT_EQ(with_v, 1);
  EXPECT_EQ(Find<QPushButton>(Main(), "ComPreview")->text(), "Pre&view");
}

}  // namespace
}  // namespace tarnwell
