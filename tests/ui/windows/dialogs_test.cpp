// The name dialogs, the directory chooser and the certificate question.
#include <QCheckBox>
#include <QMessageBox>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "modal_helpers.h"
#include "window_controls.h"
#include "test_ftp_server.h"
#include "ui/store/profile_store.h"
#include "ui/windows/boxes.h"
#include "ui/windows/frm_profile_name.h"
#include "ui/windows/frm_sel_dir.h"

using windowstest::Find;

namespace tarnwell {
namespace {

// The question for an untrusted certificate shows its details; only the
// Trust button trusts it, Cancel (also Escape) does not.
TEST(CertificateQuestion, ShowsTheDetailsAndOnlyTrustTrusts) {
  // Subject and issuer are the same name, which fits the problem text of a self-signed
  // certificate.
  ftplib::ServerCertificate c;
  c.subject = "CN=ftp.example.org";
  c.issuer = "CN=ftp.example.org";
  c.not_before = "2026-01-01 00:00:00 UTC";
  c.not_after = "2027-01-01 00:00:00 UTC";
  // 64 characters is the length of a SHA-256 digest in hexadecimal, so the box is tried with a
  // fingerprint of full length.
  c.fingerprint = "SHA256:" + std::string(64, 'B');
  c.problem = "self-signed certificate";
  struct Case {
    const char *name;
    const char *button;  // object name of the button clicked; nullptr: Escape
    bool trusted;
  } cases[] = {{"trust", "ComTrust", true}, {"cancel", "ComCancelTrust", false}, {"escape", nullptr, false}};
  for (const Case &k : cases) {
    SCOPED_TRACE(k.name);
    windowstest::ModalAnswerer answer;
    // Copies taken while the box is open, so that the checks after the call need not touch the
    // box.
    QString details;
    std::vector<QString> buttons;
    // Queued before the question is asked, because AskTrustCertificate does not return until the
    // box is answered. The button is found by its object name, so its caption can be checked
    // separately.
    answer.Then([&](QWidget *modal) {
      auto *box = qobject_cast<QMessageBox *>(modal);
      // An ASSERT leaves only this lambda, which is enough to keep a null box from being used
      // below.
      ASSERT_NE(box, nullptr);
      details = box->informativeText();
      for (QAbstractButton *b : box->buttons()) buttons.push_back(b->text());
      if (k.button != nullptr) {
        box->findChild<QPushButton *>(k.button)->click();
      } else {
        QTest::keyClick(box, Qt::Key_Escape);
      }
    });
    EXPECT_EQ(AskTrustCertificate(nullptr, c), k.trusted);
    for (const char *part :
         {"CN=ftp.example.org", "2026-01-01 00:00:00 UTC", "2027-01-01 00:00:00 UTC", "self-signed certificate"}) {
      EXPECT_NE(details.indexOf(part), -1) << part;
    }
    EXPECT_NE(details.indexOf(QString::fromStdString(c.fingerprint)), -1);
    // Comparing the whole list also rules out a third button.
    EXPECT_EQ(buttons, (std::vector<QString>{"Trust this certificate", "Cancel"}));
  }
}

// The parameter picks the dialog: false for the new profile, true for the rename. Both face a
// store that already holds "Home Page", so the tests run once for each and expect the same
// behaviour.
class NameDialogTest : public testing::TestWithParam<bool> {
 protected:
  NameDialogTest() : store_(dir_.Path() / "Trnwl.ini") {
    ProfileRecord p;
    p.Name = "Home Page";
    store_.AddProfile(p);
    if (GetParam()) {
      dialog_ = std::make_unique<TFrmRenameProfile>(store_);
    } else {
      dialog_ = std::make_unique<TFrmNewProfile>(store_);
    }
  }

  // The order matters: store_ is built from the path of dir_, and dialog_ is given store_. Members
  // are destroyed in reverse, so the dialog goes before the store and the store before its
  // directory.
  testsupport::TempDir dir_;
  ProfileStore store_;
  std::unique_ptr<TFrmProfileName> dialog_;
};

TEST_P(NameDialogTest, OpensEmptyWithOKDisabled) {
  // The name box goes by the object name "Password". Text put in before show() proves that opening
  // the dialog clears it.
  Find<QLineEdit>(*dialog_, "Password")->setText("left from last time");
  dialog_->show();
  EXPECT_TRUE(Find<QLineEdit>(*dialog_, "Password")->text().isEmpty());
  EXPECT_FALSE(Find<QPushButton>(*dialog_, "OKBtn")->isEnabled());
  dialog_->hide();
}

TEST_P(NameDialogTest, OKFollowsWhetherTheNameIsFree) {
  dialog_->show();
  struct Step {
    const char *typed;  // keys typed in this step ("\b" is Backspace)
    const char *text;   // the box's text after it
    bool ok;
  };
  // The steps share one box and build on each other, so their order counts: "s" turns the held
  // name into a free one, Backspace makes it held again, and "2" frees it once more.
  const Step steps[] = {
      {"hOME pAGE", "hOME pAGE", false},  // a held name in other letter case
      {"s", "hOME pAGEs", true},          // one more character
      {"\b", "hOME pAGE", false},         // and deleted again
      {"2", "hOME pAGE2", true},
  };
  for (const Step &s : steps) {
    // Backspace is sent as a key of its own, not as typed text.
    if (std::string(s.typed) == "\b") {
      QTest::keyClick(Find<QLineEdit>(*dialog_, "Password"), Qt::Key_Backspace);
    } else {
      QTest::keyClicks(Find<QLineEdit>(*dialog_, "Password"), s.typed);
    }
    EXPECT_EQ(Find<QLineEdit>(*dialog_, "Password")->text().toStdString(), s.text);
    EXPECT_EQ(Find<QPushButton>(*dialog_, "OKBtn")->isEnabled(), s.ok) << s.text;
  }
  // An empty name is no profile's name, yet it must not enable OK either.
  Find<QLineEdit>(*dialog_, "Password")->clear();
  EXPECT_FALSE(Find<QPushButton>(*dialog_, "OKBtn")->isEnabled());
  dialog_->hide();
}

TEST_P(NameDialogTest, NameIsAtMostThirtyCharacters) {
  dialog_->show();
  // Of the 40 characters typed the first 30 stay and the rest are dropped; the entry as a whole is
  // not refused.
  QTest::keyClicks(Find<QLineEdit>(*dialog_, "Password"), QString(40, 'x'));
  EXPECT_EQ(dialog_->Name(), std::string(30, 'x'));
  dialog_->hide();
}

TEST_P(NameDialogTest, EnterAcceptsAndEscapeRejects) {
  windowstest::ModalAnswerer answer;
  // exec() blocks until the dialog closes, so the keys are queued first. "News" is not in the
  // store, which leaves OK enabled when Return arrives.
  answer.Then([](QWidget *modal) {
    QTest::keyClicks(modal->findChild<QLineEdit *>("Password"), "News");
    QTest::keyClick(modal->findChild<QLineEdit *>("Password"), Qt::Key_Return);
  });
  EXPECT_EQ(dialog_->exec(), QDialog::Accepted);
  EXPECT_EQ(dialog_->Name(), "News");
  // The same dialog is opened a second time, so an earlier acceptance must not leak into the
  // result of Escape.
  answer.Then([](QWidget *modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(dialog_->exec(), QDialog::Rejected);
}

INSTANTIATE_TEST_SUITE_P(NewAndRename, NameDialogTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool> &info) { return info.param ? "Rename" : "New"; });

TEST(NameDialogs, CaptionsAndHints) {
  testsupport::TempDir dir;
  ProfileStore store(dir.Path() / "Trnwl.ini");
  TFrmNewProfile created(store);
  TFrmRenameProfile renamed(store);
  EXPECT_EQ(created.windowTitle(), "New Profile");
  EXPECT_EQ(renamed.windowTitle(), "Rename Profile");
  EXPECT_EQ(Find<QPushButton>(created, "OKBtn")->toolTip(), "Create the profile");
  EXPECT_EQ(Find<QPushButton>(created, "CancelBtn")->toolTip(), "Do not create a new profile");
  EXPECT_EQ(Find<QPushButton>(renamed, "OKBtn")->toolTip(), "Rename the profile");
  EXPECT_EQ(Find<QPushButton>(renamed, "CancelBtn")->toolTip(), "Keep the old name");
}

// Gives the chooser a real tree, Web/Site Root with Images and blog inside. The mixed letter case
// and the space in the names are there for the path comparisons.
class ChooserTest : public testing::Test {
 protected:
  ChooserTest() : site_(dir_.Path() / "Web" / "Site Root") {
    std::filesystem::create_directories(site_ / "Images");
    std::filesystem::create_directories(site_ / "blog");
  }
  testsupport::TempDir dir_;
  std::filesystem::path site_;
  TFrmSelDir chooser_;
};

// Both states of the LFN box must give the same unaltered path, in the short path field too.
TEST_F(ChooserTest, PathAndShortPathKeepTheLetterCaseOnDisk) {
  for (bool lfn : {false, true}) {
    chooser_.LFN()->setChecked(lfn);
    ASSERT_TRUE(chooser_.SetDirectory(site_));
    EXPECT_EQ(chooser_.Path()->text().toStdString(), site_.string()) << lfn;
    EXPECT_EQ(chooser_.ShortPath()->text().toStdString(), site_.string()) << lfn;
  }
  // The chooser is not shown here, so isVisible() would be false for any child. isVisibleTo()
  // tells whether the control would appear if the chooser were shown.
  EXPECT_FALSE(chooser_.ShortPath()->isVisibleTo(&chooser_));
  EXPECT_FALSE(chooser_.LFN()->isVisibleTo(&chooser_));
}

TEST_F(ChooserTest, ChoosingAnEntryMovesTheList) {
  ASSERT_TRUE(chooser_.SetDirectory(site_));
  QListWidget *dirs = Find<QListWidget>(chooser_, "Dirs");
  QListWidgetItem *images = nullptr;
  // The list holds the components of the path above as well as the subfolders; the texts are
  // trimmed before comparing, so padding around a name does not matter.
  for (int i = 0; i < dirs->count(); ++i)
    if (dirs->item(i)->text().trimmed() == "Images") images = dirs->item(i);
  ASSERT_NE(images, nullptr);
  // Emitting the signal stands in for a person activating the entry, so no window has to be shown.
  emit dirs->itemActivated(images);
  EXPECT_EQ(chooser_.Directory(), site_ / "Images");
  EXPECT_EQ(chooser_.Path()->text().toStdString(), (site_ / "Images").string());
  // The component above leads back up.
  QListWidgetItem *web = nullptr;
  // Looked up only now, after the list has moved. From Web/Site Root/Images this entry goes up two
  // levels in one step.
  for (int i = 0; i < dirs->count(); ++i)
    if (dirs->item(i)->text().trimmed() == "Web") web = dirs->item(i);
  ASSERT_NE(web, nullptr);
  emit dirs->itemActivated(web);
  EXPECT_EQ(chooser_.Directory(), dir_.Path() / "Web");
}

// Three ways to fail: a missing directory, an empty path and a path that names a file. Each
// returns false, and afterwards both the directory and the path field still show the site.
TEST_F(ChooserTest, ADirectoryThatCannotBeEnteredLeavesTheListWhereItWas) {
  ASSERT_TRUE(chooser_.SetDirectory(site_));
  EXPECT_FALSE(chooser_.SetDirectory(site_ / "missing"));
  EXPECT_FALSE(chooser_.SetDirectory(""));
  testsupport::WriteFile(site_ / "file.html", "x");
  EXPECT_FALSE(chooser_.SetDirectory(site_ / "file.html"));
  EXPECT_EQ(chooser_.Directory(), site_);
  EXPECT_EQ(chooser_.Path()->text().toStdString(), site_.string());
}

TEST_F(ChooserTest, PlacesStartWithRootAndHome) {
  QComboBox *drives = Find<QComboBox>(chooser_, "Drives");
  ASSERT_GE(drives->count(), 1);
  EXPECT_EQ(drives->itemText(0), "/");
  drives->setCurrentIndex(0);
  // setCurrentIndex() does not emit activated(), which Qt reserves for a choice by the user, so
  // the test emits it itself.
  emit drives->activated(0);
  EXPECT_EQ(chooser_.Directory(), "/");
}

}  // namespace
}  // namespace tarnwell

#include <QApplication>
#include <QMessageBox>

namespace tarnwell {
namespace {

// Returns the first entry whose trimmed text matches exactly, or nullptr when there is none.
QListWidgetItem *EntryNamed(QListWidget *dirs, const QString &name) {
  for (int i = 0; i < dirs->count(); ++i)
    if (dirs->item(i)->text().trimmed() == name) return dirs->item(i);
  return nullptr;
}

// The chooser as the main window opens it: modal, answered by a person.
class ChooserUseTest : public ChooserTest {
 protected:
  // The base constructor has already made Images; Icons inside it gives the tests a second level
  // to enter.
  ChooserUseTest() { std::filesystem::create_directories(site_ / "Images" / "Icons"); }
  // Starts from the site folder each time, whatever an earlier round chose. Handlers must be
  // queued before this call, since exec() blocks. EXPECT is used because an ASSERT cannot stand in
  // a function that returns a value.
  int Run() {
    EXPECT_TRUE(chooser_.SetDirectory(site_));
    return chooser_.exec();
  }
  void ExpectChosen(const std::filesystem::path &dir) {
    EXPECT_EQ(chooser_.Path()->text().toStdString(), dir.string());
    EXPECT_EQ(chooser_.ShortPath()->text().toStdString(), dir.string());
  }
  windowstest::ModalAnswerer answer_;
};

TEST_F(ChooserUseTest, AHighlightedFolderIsWhatOKReturns) {
  answer_.Then([](QWidget *modal) {
    auto *dirs = modal->findChild<QListWidget *>("Dirs");
    QListWidgetItem *images = EntryNamed(dirs, "Images");
    // visualItemRect() is in viewport coordinates, so the click goes to the viewport and not to
    // the list itself. One click only highlights the folder, and OK must take it without its
    // having been entered.
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, dirs->visualItemRect(images).center());
    modal->findChild<QPushButton *>("OKBtn")->click();
  });
  ASSERT_EQ(Run(), QDialog::Accepted);
  ExpectChosen(site_ / "Images");
}

TEST_F(ChooserUseTest, EnterAndDoubleClickEnterAFolderWithoutClosing) {
  std::vector<std::string> seen;
  answer_.Then([&seen](QWidget *modal) {
    auto *chooser = static_cast<TFrmSelDir *>(modal);
    QListWidget *dirs = Find<QListWidget>(*chooser, "Dirs");
    // The Return key must reach the list. In a QDialog, an Enter that no child handles presses the
    // default button, which would close the chooser; "closed" in seen would show that.
    dirs->setFocus();
    dirs->setCurrentItem(EntryNamed(dirs, "Images"));
    QTest::keyClick(dirs, Qt::Key_Return);
    seen.push_back(chooser->isVisible() ? chooser->Directory().string() : "closed");
    QListWidgetItem *icons = EntryNamed(dirs, "Icons");
    // Without Icons the first step did not work. Rejecting ends exec(), so the test fails at the
    // check on Run() instead of waiting on an open dialog.
    if (icons == nullptr) return chooser->reject();
    // A double-click as the display delivers it: a click, then the second
    // press reported as a double-click.
    const QPoint at = dirs->visualItemRect(icons).center();
    QTest::mouseClick(dirs->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(dirs->viewport(), Qt::LeftButton, {}, at);
    seen.push_back(chooser->isVisible() ? chooser->Directory().string() : "closed");
    Find<QPushButton>(*chooser, "OKBtn")->click();
  });
  ASSERT_EQ(Run(), QDialog::Accepted);
  EXPECT_EQ(seen, (std::vector<std::string>{(site_ / "Images").string(), (site_ / "Images" / "Icons").string()}));
  ExpectChosen(site_ / "Images" / "Icons");
}

// The relative case starts at Web/Site Root: two steps up reach the temporary directory, and
// srv/Other Site leads down from there. All three spellings must come back as the same plain path.
TEST_F(ChooserUseTest, ATypedPathIsThePathOKReturns) {
  const auto other = dir_.Path() / "srv" / "Other Site";
  std::filesystem::create_directories(other);
  struct Case {
    const char *name;
    std::string typed;
  };
  const Case cases[] = {
      {"full path", other.string()},
      {"with a trailing slash and a dot", other.string() + "/./"},
      {"relative to the folder shown", "../../srv/Other Site"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    answer_.Then([&c](QWidget *modal) {
      auto *path = modal->findChild<QLineEdit *>("Path");
      // Selects the path already in the field, so that the typed keys replace it instead of being
      // added to it.
      path->selectAll();
      QTest::keyClicks(path, QString::fromStdString(c.typed));
      modal->findChild<QPushButton *>("OKBtn")->click();
    });
    ASSERT_EQ(Run(), QDialog::Accepted);
    ExpectChosen(other);
    EXPECT_EQ(chooser_.Directory(), other);
  }
}

TEST_F(ChooserUseTest, ATypedPathThatCannotBeEnteredKeepsTheChooserOpen) {
  bool still_open = false;
  // Three answers in the order the windows need them: OK on the chooser with a missing path, OK on
  // the message that follows, then a look at the chooser, which must still be open, before it is
  // rejected.
  answer_.Then([this](QWidget *modal) {
    auto *path = modal->findChild<QLineEdit *>("Path");
    path->setText(QString::fromStdString((site_ / "missing").string()));
    modal->findChild<QPushButton *>("OKBtn")->click();
  });
  answer_.Then(windowstest::PressBox(QMessageBox::Ok));
  answer_.Then([&still_open](QWidget *modal) {
    still_open = modal->isVisible();
    static_cast<QDialog *>(modal)->reject();
  });
  EXPECT_EQ(Run(), QDialog::Rejected);
  EXPECT_TRUE(still_open);
  // Exactly one message is expected, and the ASSERT also guards the index used next.
  ASSERT_EQ(answer_.box_texts.size(), 1u);
  EXPECT_NE(answer_.box_texts[0].find((site_ / "missing").string()), std::string::npos) << answer_.box_texts[0];
}

TEST_F(ChooserTest, TheDialogIsWideEnoughForItsCaption) {
  chooser_.show();
  // The caption shares the title bar with the icon and three buttons.
  const int caption = QFontMetrics(QApplication::font()).horizontalAdvance(chooser_.windowTitle());
  // If the caption measures 200 pixels, for example, the dialog must be at least 340 wide.
  EXPECT_GE(chooser_.width(), caption + 140);
  chooser_.hide();
}

}  // namespace
}  // namespace tarnwell
