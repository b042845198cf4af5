// The main window with real profile files in a temporary program directory.
#include <QAbstractButton>
#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QTest>
#include <QCheckBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "modal_helpers.h"
#include "window_controls.h"
#include "engine/run_files.h"
#include "test_ftp_server.h"
#include "ui/store/profile_store.h"
#include "ui/windows/tarnwell_windows.h"

using windowstest::Find;

namespace tarnwell {
namespace {

using windowstest::ModalAnswerer;

// A profile in which every setting differs from the controls' initial state.
ProfileRecord Unusual(const std::string &name) {
  // Nearly every text field is built from the name, so two records can be told apart field by
  // field: Unusual("beta") has the host "ftp.beta.example:2121" and the remote root
  // "/htdocs/beta". Connections is not set here and keeps the record's default, which the
  // connections test expects to be 1.
  ProfileRecord p;
  p.Name = name;
  p.Host = "ftp." + name + ".example:2121";
  p.User = "user-" + name;
  p.Pass = "pw " + name + " !";
  p.LocalRoot = "/srv/Sites/" + name;
  p.LongRoot = "/srv/Sites/" + name;
  p.RemoteRoot = "/htdocs/" + name;
  p.SubDirs = false;
  p.AllFiles = true;
  p.Delete = true;
  p.DelFromRoot = false;
  p.Rename = true;
  p.Upper = true;
  p.TimeDif = -90;
  p.UseLongFN = false;
  p.AllLogs = true;
  // The two pause values differ from each other on purpose: LoadingFillsEveryControl looks for 3
  // in TxtPFor and 7 in TxtPFiles, so boxes wired the wrong way round would show.
  p.PauseFor = 3;
  p.PauseAfter = 7;
  p.Exclude = "drafts/;*.psd";
  p.Security = SecurityMode::Implicit;
  p.Certificate = "SHA256:" + std::string(64, 'A');
  return p;
}

// Each test gets a directory and windows of its own. The usual order is WriteProfiles, then Open,
// then actions on Main(). Results are checked at two levels: Stored reads the running program's
// store, ReadBack reads the file on disk.
class MainWindowTest : public testing::Test {
 protected:
  void WriteProfiles(const std::vector<ProfileRecord> &profiles) {
    // A new store is filled for each call, so the file holds just the given profiles, in the given
    // order. The call has to come before Open, because the windows load the file during their
    // start-up.
    ProfileStore store(dir_.Path() / "Trnwl.ini");
    for (const auto &p : profiles) store.AddProfile(p);
    store.WriteIniFile();
  }

  // Creates the windows and shows the main window; the start-up runs once
  // the window is up. answer prepares the dialogs it may open.
  void Open(std::optional<std::string> arg = std::nullopt) {
    // When a test calls Open again, make_unique builds the new windows before the assignment
    // destroys the old ones. A test that wants the old ones gone first resets windows_ itself.
    windows_ = std::make_unique<TarnwellWindows>(dir_.Path(), arg);
    // Ending the program is only counted here, so the test process lives on and can check how
    // often it happened. It is set before show() because the start-up itself can end the program,
    // as it does when the first profile is cancelled.
    Main().SetEndProgram([this] { ++end_calls_; });
    Main().show();
    // Start-up is over in one of two ways: the exit timer runs, or the program has already ended.
    // Without the second condition a cancelled first start would wait until the time-out. A failed
    // ASSERT returns from Open only; the test body still goes on after it.
    ASSERT_TRUE(windowstest::WaitFor([this] { return Main().TmrExit().isActive() || Main().Ended(); }));
  }

  // Looks at the store in memory, so a change seen here need not be in the file yet.
  ProfileRecord Stored(const std::string &name) { return windows_->Store().GetProfile(name); }
  // The file as a fresh program start would read it.
  ProfileStore ReadBack() {
    // A store that has seen none of the test's edits is filled from disk, so whatever it returns
    // must really have been written.
    ProfileStore store(dir_.Path() / "Trnwl.ini");
    store.ReadIniFile();
    return store;
  }
  // findText gives -1 for a name that is not in the list, which fails here instead of clearing the
  // selection. Setting the index from code is not a user's pick and does not emit activated(), so
  // the change handler is called directly to load the profile into the controls.
  void Select(const std::string &name) {
    const int index = Find<QComboBox>(Main(), "LstProfiles")->findText(QString::fromStdString(name));
    ASSERT_GE(index, 0) << name;
    Find<QComboBox>(Main(), "LstProfiles")->setCurrentIndex(index);
    Main().LstProfilesChange();
  }
  TFrmOptions &Main() { return windows_->FrmOptions(); }

  // Members are destroyed in reverse order, so windows_ goes before dir_. The windows therefore
  // still have their program directory while they shut down; keep this order.
  testsupport::TempDir dir_;
  std::unique_ptr<TarnwellWindows> windows_;
  int end_calls_ = 0;
};

TEST_F(MainWindowTest, FirstStartAsksForAProfileAndCancelEndsTheProgram) {
  ModalAnswerer answer;
  // The answer is queued before Open, because with no profile file the name dialog comes up during
  // the start-up and nobody is there to close it.
  answer.Then(windowstest::Reject());
  Open();
  EXPECT_EQ(answer.modals_seen, 1);
  EXPECT_TRUE(Main().Ended());
  EXPECT_EQ(end_calls_, 1);
  EXPECT_EQ(windows_->Store().ProfileCount(), 0);
  // A cancelled first start leaves no file behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "Trnwl.ini"));
}

TEST_F(MainWindowTest, FirstStartWithANameGivesOneProfileWithTheInitialSettings) {
  ModalAnswerer answer;
  answer.Then(windowstest::TypeAndAccept("My site"));
  Open();
  ASSERT_FALSE(Main().Ended());
  ASSERT_EQ(windows_->Store().ProfileCount(), 1);
  // The whole record is compared with a default-constructed one, so any setting that the controls
  // or the store would change on the way shows up here, with Name and Security as the only
  // intended differences.
  ProfileRecord expected;  // sub-directories on, new files only, pause 10 s every 20 files ...
  expected.Name = "My site";
  expected.Security = SecurityMode::Tls;  // a new profile is secured
  EXPECT_EQ(Stored("My site"), expected);
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "My site");
  // Both boxes are disabled as a result of the default settings: the root box needs Delete
  // switched on, the upper-case box needs long names switched off.
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkDelFromRoot")->isEnabled());
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkUpper")->isEnabled());
}

TEST_F(MainWindowTest, NewCopiesEverySettingOfTheProfileShown) {
  WriteProfiles({Unusual("alpha"), Unusual("beta")});
  Open();
  // The second profile is selected, not the one shown after start-up, so a copy taken from the
  // first profile would be noticed.
  Select("beta");
  ModalAnswerer answer;
  answer.Then(windowstest::TypeAndAccept("gamma"));
  Main().ComPNewClick();
  ProfileRecord expected = Unusual("beta");
  expected.Name = "gamma";
  // Except the security: a new profile starts as TLS, without another
  // server's pinned certificate.
  expected.Security = SecurityMode::Tls;
  expected.Certificate.clear();
  EXPECT_EQ(Stored("gamma"), expected);
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "gamma");
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), 3);
  // Copying must leave its source alone, including the security mode and certificate that the copy
  // did not take over.
  EXPECT_EQ(Stored("beta"), Unusual("beta"));
}

// With one, two, three in the file, renaming "one" to "uno" gives two, three, uno after Close.
// Code that holds an index into the store across a rename would therefore point at another
// profile. All settings but the name travel along, the certificate included.
TEST_F(MainWindowTest, RenameMovesTheProfileToTheEndOfTheFile) {
  WriteProfiles({Unusual("one"), Unusual("two"), Unusual("three")});
  Open();
  Select("one");
  ModalAnswerer answer;
  answer.Then(windowstest::TypeAndAccept("uno"));
  Main().ComPNameClick();
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "uno");
  Main().ComCloseClick();  // writes the file
  EXPECT_EQ(end_calls_, 1);
  ProfileStore file = ReadBack();
  ASSERT_EQ(file.ProfileCount(), 3);
  EXPECT_EQ(file.GetProfileByIndex(0).Name, "two");
  EXPECT_EQ(file.GetProfileByIndex(1).Name, "three");
  ProfileRecord expected = Unusual("one");
  expected.Name = "uno";
  EXPECT_EQ(file.GetProfileByIndex(2), expected);
}

// Names are compared without regard to case, and the profile being renamed is not exempt: "SHOP"
// counts as taken by "Shop" itself. Changing only the case of a name is therefore not possible in
// one step.
TEST_F(MainWindowTest, RenameRefusesTheProfilesOwnNameInOtherCase) {
  WriteProfiles({Unusual("Shop")});
  Open();
  ModalAnswerer answer;
  answer.Then(windowstest::TypeAndAccept("SHOP"));
  Main().ComPNameClick();
  EXPECT_EQ(windows_->Store().ProfileCount(), 1);
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "Shop");
}

TEST_F(MainWindowTest, DeleteSelectsThePreviousItemOrTheNewFirst) {
  // After a deletion the selected index is the deleted one minus one, but not below 0. Deleting
  // beta at 1 selects alpha at 0; deleting alpha at 0 leaves beta and gamma, so index 0 now shows
  // beta.
  struct Case {
    const char *name;
    int deleted;
    int selected;
    const char *shown;
  };
  // The list is sorted: alpha, beta, gamma.
  const Case cases[] = {
      {"last item", 2, 1, "beta"},
      {"middle item", 1, 0, "alpha"},
      {"first item", 0, 0, "beta"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The file order differs from the sorted order of the list: gamma is first in the file but
    // last in the list. Deleting by list position instead of by name would remove the wrong
    // profile and fail here.
    WriteProfiles({Unusual("gamma"), Unusual("alpha"), Unusual("beta")});
    Open();
    Find<QComboBox>(Main(), "LstProfiles")->setCurrentIndex(c.deleted);
    Main().LstProfilesChange();
    ModalAnswerer answer;
    answer.Then(windowstest::PressBox(QMessageBox::Yes));
    Main().ComPDelClick();
    ASSERT_EQ(answer.box_texts, std::vector<std::string>{"Are you sure?"});
    EXPECT_EQ(windows_->Store().ProfileCount(), 2);
    EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentIndex(), c.selected);
    EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), c.shown);
    // The host box proves that the controls were reloaded for the newly selected profile, and that
    // not just the list moved on.
    EXPECT_EQ(Find<QLineEdit>(Main(), "TxtHost")->text().toStdString(), Unusual(c.shown).Host);
    std::filesystem::remove(dir_.Path() / "Trnwl.ini");
  }
}

TEST_F(MainWindowTest, DeleteAnsweredNoKeepsTheProfile) {
  WriteProfiles({Unusual("alpha"), Unusual("beta")});
  Open();
  ModalAnswerer answer;
  answer.Then(windowstest::PressBox(QMessageBox::No));
  Main().ComPDelClick();
  EXPECT_EQ(windows_->Store().ProfileCount(), 2);
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), 2);
}

TEST_F(MainWindowTest, LoadedProfilesSetTheEnablingRules) {
  struct Case {
    const char *name;
    bool del, del_from_root, long_names;
    bool root_box_enabled, upper_enabled;
  };
  // Two rules are at work: the root box is enabled exactly when Delete is on, and the upper-case
  // box exactly when long names are off. In the third case Delete and long names are both off,
  // which gives false and true. A disabled root box keeps its check mark, so the stored value is
  // not lost.
  const Case cases[] = {
      {"delete off, root box checked", false, true, true, false, false},
      {"delete on", true, false, true, true, false},
      {"long names off", false, true, false, false, true},
  };
  std::vector<ProfileRecord> profiles;
  for (const Case &c : cases) {
    ProfileRecord p;
    p.Name = c.name;
    p.Delete = c.del;
    p.DelFromRoot = c.del_from_root;
    p.UseLongFN = c.long_names;
    profiles.push_back(p);
  }
  WriteProfiles(profiles);
  Open();
  // Each case is loaded after each other one, so a rule never holds only
  // because of the previous state.
  for (const Case &before : cases) {
    // Three cases before three cases give nine transitions, among them each case followed by
    // itself.
    for (const Case &c : cases) {
      SCOPED_TRACE(std::string(before.name) + " then " + c.name);
      Select(before.name);
      Select(c.name);
      EXPECT_EQ(Find<QCheckBox>(Main(), "ChkDelete")->isChecked(), c.del);
      EXPECT_EQ(Find<QCheckBox>(Main(), "ChkDelFromRoot")->isChecked(), c.del_from_root);
      EXPECT_EQ(Find<QCheckBox>(Main(), "ChkDelFromRoot")->isEnabled(), c.root_box_enabled);
      EXPECT_EQ(Find<QCheckBox>(Main(), "ChkUpper")->isEnabled(), c.upper_enabled);
    }
  }
}

TEST_F(MainWindowTest, ClickingTheRuleBoxesFollowsAndStores) {
  WriteProfiles({Unusual("alpha")});
  Open();
  // Unusual has long names off and Delete on, so both setChecked calls in this test are real
  // changes. Setting a box to the state it already has emits no toggled signal, and the checks of
  // the store would then prove nothing.
  Find<QCheckBox>(Main(), "ChkLong")->setChecked(true);
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkUpper")->isEnabled());
  EXPECT_TRUE(Stored("alpha").UseLongFN);
  Find<QCheckBox>(Main(), "ChkDelete")->setChecked(false);
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkDelFromRoot")->isEnabled());
  EXPECT_FALSE(Stored("alpha").Delete);
}

TEST_F(MainWindowTest, LoadingFillsEveryControl) {
  WriteProfiles({Unusual("alpha")});
  Open();
  const ProfileRecord p = Unusual("alpha");
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtHost")->text().toStdString(), p.Host);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtUser")->text().toStdString(), p.User);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtPass")->text().toStdString(), p.Pass);
  // Password mode only changes what is drawn; text() still returns the real password, which is why
  // the line before can compare it.
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtPass")->echoMode(), QLineEdit::Password);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtRemoteRoot")->text().toStdString(), p.RemoteRoot);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtExclude")->text().toStdString(), p.Exclude);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtLocalRoot")->text().toStdString(), p.LocalRoot);
  EXPECT_EQ(Find<QCheckBox>(Main(), "ChkSubDirs")->isChecked(), p.SubDirs);
  // AllFiles is shown by a pair of radio buttons, so both are checked: one must be on and the
  // other off.
  EXPECT_TRUE(Find<QRadioButton>(Main(), "ChkCopyAll")->isChecked());
  EXPECT_FALSE(Find<QRadioButton>(Main(), "ChkCopyChanges")->isChecked());
  EXPECT_EQ(Find<QCheckBox>(Main(), "ChkRename")->isChecked(), p.Rename);
  EXPECT_EQ(Find<QCheckBox>(Main(), "ChkUpper")->isChecked(), p.Upper);
  EXPECT_EQ(Find<QCheckBox>(Main(), "ChkLogs")->isChecked(), p.AllLogs);
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtTimeDif")->text(), "-90");
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtPFor")->text(), "3");
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtPFiles")->text(), "7");
  // Loading wrote nothing back.
  EXPECT_EQ(Stored("alpha"), p);
}

// The number of connections: a box of 1 to 8 with its hint; a change
// reaches the store at once, a profile shows its own count.
TEST_F(MainWindowTest, TheConnectionsBoxSetsTheProfilesCount) {
  // Only beta gets a count of its own. alpha keeps the default of 1 and is the profile shown after
  // start-up, so the box first shows 1 and then 4 when beta is selected.
  ProfileRecord four = Unusual("beta");
  four.Connections = 4;
  WriteProfiles({Unusual("alpha"), four});
  Open();
  QSpinBox *box = Find<QSpinBox>(Main(), "SpnConnections");
  EXPECT_EQ(box->minimum(), 1);
  EXPECT_EQ(box->maximum(), 8);
  EXPECT_NE(box->toolTip().indexOf("uploaded at once"), -1);
  EXPECT_EQ(box->value(), 1);
  Select("beta");
  EXPECT_EQ(box->value(), 4);
  // The new value has to reach the store without Close or a change of profile, and only in the
  // profile shown; alpha stays at 1.
  box->setValue(6);
  EXPECT_EQ(Stored("beta").Connections, 6);
  EXPECT_EQ(Stored("alpha").Connections, 1);
  box->setValue(99);  // the box keeps to its range
  EXPECT_EQ(Stored("beta").Connections, 8);
  Main().ComCloseClick();
  EXPECT_EQ(ReadBack().GetProfile("beta").Connections, 8);
}

// The exclusion list is one line: typed edits reach the store at once and
// the file on Close; its hint explains the patterns and its access key is
// no other control's.
TEST_F(MainWindowTest, TheExclusionLineEditsTheListWithItsOwnAccessKey) {
  WriteProfiles({Unusual("alpha"), Unusual("beta")});
  Open();
  Select("beta");
  QLineEdit *line = Find<QLineEdit>(Main(), "TxtExclude");
  EXPECT_NE(line->toolTip().indexOf("patterns separated by"), -1);
  line->clear();
  QTest::keyClicks(line, ".git/; *.bak");
  // The list is stored exactly as typed, including the blank after the semicolon; nothing is
  // trimmed or reordered on the way to the store.
  EXPECT_EQ(Stored("beta").Exclude, ".git/; *.bak");
  EXPECT_EQ(Stored("alpha").Exclude, Unusual("alpha").Exclude);
  line->clear();
  EXPECT_EQ(Stored("beta").Exclude, "");  // an empty list leaves nothing out
  QTest::keyClicks(line, "tmp/");
  Main().ComCloseClick();
  EXPECT_EQ(ReadBack().GetProfile("beta").Exclude, "tmp/");

  // Collects the captions by access key, so that a clash names the controls involved. Labels,
  // buttons and group boxes are looked at, since each keeps its caption in a different property.
  std::map<QChar, std::vector<std::string>> keys;
  for (QWidget *w : Main().findChildren<QWidget *>()) {
    QString caption;
    if (auto *label = qobject_cast<QLabel *>(w)) caption = label->text();
    if (auto *button = qobject_cast<QAbstractButton *>(w)) caption = button->text();
    if (auto *group = qobject_cast<QGroupBox *>(w)) caption = group->title();
    // In Qt "&&" is a literal ampersand and not an access key, so it is removed before the search
    // for a single one.
    caption.replace("&&", "");
    const int amp = caption.indexOf('&');
    // For "E&xclude:" the ampersand is at 1 and the key is the x at 2. The size test keeps a
    // caption that ends in an ampersand from being read past its end, and the lower-case form
    // makes "&X" and "&x" the same key.
    if (amp >= 0 && amp + 1 < caption.size()) keys[caption[amp + 1].toLower()].push_back(caption.toStdString());
  }
  EXPECT_EQ(keys[QChar('x')], std::vector<std::string>{"E&xclude:"});
}

// The Security drop-down: its three texts, its own access key and tooltip;
// a choice reaches the store at once and keeps the pinned certificate.
TEST_F(MainWindowTest, SecurityDropDownShowsAndStoresTheMode) {
  ProfileRecord plain = Unusual("plain");
  plain.Security = SecurityMode::None;
  WriteProfiles({Unusual("alpha"), plain});
  Open();
  QComboBox *box = Find<QComboBox>(Main(), "LstSecurity");
  std::vector<std::string> texts;
  for (int i = 0; i < box->count(); ++i) texts.push_back(box->itemText(i).toStdString());
  // The order of the entries matters as well as their texts: index 0 has to be explicit TLS, which
  // is what setCurrentIndex(0) further down relies on.
  EXPECT_EQ(texts, (std::vector<std::string>{"FTP over TLS (explicit)", "FTP over TLS (implicit)",
                                             "Plain FTP - password sent in clear"}));
  EXPECT_NE(box->toolTip().indexOf("TLS"), -1);
  Select("alpha");
  EXPECT_EQ(box->currentText(), "FTP over TLS (implicit)");
  Select("plain");
  EXPECT_EQ(box->currentText(), "Plain FTP - password sent in clear");
  // Here the index is set without calling a handler by hand: the change of the drop-down alone
  // must update the store.
  box->setCurrentIndex(0);
  EXPECT_EQ(Stored("plain").Security, SecurityMode::Tls);
  EXPECT_EQ(Stored("plain").Certificate, plain.Certificate);
  EXPECT_EQ(Stored("alpha").Security, SecurityMode::Implicit);
  Main().ComCloseClick();
  EXPECT_EQ(ReadBack().GetProfile("plain").Security, SecurityMode::Tls);

  QLabel *label = nullptr;
  std::map<QChar, int> uses;
  for (QWidget *w : Main().findChildren<QWidget *>()) {
    QString caption;
    if (auto *l = qobject_cast<QLabel *>(w)) {
      caption = l->text();
      // A label's access key moves the focus to its buddy, so the label is found through that link
      // and not by its text. A label without the buddy would look right but its key would lead
      // nowhere.
      if (l->buddy() == box) label = l;
    }
    if (auto *button = qobject_cast<QAbstractButton *>(w)) caption = button->text();
    if (auto *group = qobject_cast<QGroupBox *>(w)) caption = group->title();
    caption.replace("&&", "");
    const int amp = caption.indexOf('&');
    if (amp >= 0 && amp + 1 < caption.size()) ++uses[caption[amp + 1].toLower()];
  }
  ASSERT_NE(label, nullptr);
  const int amp = label->text().indexOf('&');
  ASSERT_GE(amp, 0);
  // A count of 1 means that the label's own use of the letter is the only one among all captions
  // of the window.
  EXPECT_EQ(uses[label->text()[amp + 1].toLower()], 1) << label->text().toStdString();
}

TEST_F(MainWindowTest, ClockBoxLettersStoreZeroAndOutOfRangeStoresNothing) {
  WriteProfiles({Unusual("alpha")});
  Open();
  // Text that is not a number becomes 0 without a message; only a number that is out of range
  // brings up the error box.
  Find<QLineEdit>(Main(), "TxtTimeDif")->setText("abc");
  EXPECT_EQ(Stored("alpha").TimeDif, 0);

  ModalAnswerer answer;
  // The first edit fails on the clock value. The second changes only the host, but it fails too
  // and stores nothing, because the clock box still holds 40000: one bad box holds back the edits
  // in the others.
  Find<QLineEdit>(Main(), "TxtTimeDif")->setText("40000");
  Find<QLineEdit>(Main(), "TxtHost")->setText("changed.example");
  EXPECT_EQ(answer.box_texts, (std::vector<std::string>{"Range check error", "Range check error"}));
  EXPECT_EQ(Stored("alpha").TimeDif, 0);
  EXPECT_EQ(Stored("alpha").Host, Unusual("alpha").Host);

  // Close stops at the same error: nothing is written, the program goes on.
  const auto before = testsupport::ReadFile(dir_.Path() / "Trnwl.ini");
  Main().ComCloseClick();
  EXPECT_EQ(end_calls_, 0);
  EXPECT_EQ(testsupport::ReadFile(dir_.Path() / "Trnwl.ini"), before);
  // The texts add up over the test: two from the edits, and a third from Close.
  EXPECT_EQ(answer.box_texts.size(), 3u);

  // Once the clock value is valid again, this one edit stores the waiting host text as well; it
  // need not be typed a second time.
  Find<QLineEdit>(Main(), "TxtTimeDif")->setText("15");
  EXPECT_EQ(Stored("alpha").TimeDif, 15);
  EXPECT_EQ(Stored("alpha").Host, "changed.example");
}

TEST_F(MainWindowTest, BrowseSetsBothDirectoriesAsOnDisk) {
  // Mixed case and a blank in the directory name show that the chosen path is stored as it is
  // spelled on disk.
  const auto site = dir_.Path() / "Sites" / "MixedCase Site";
  std::filesystem::create_directories(site / "Sub");
  ProfileRecord p = Unusual("alpha");
  p.LocalRoot = site.string();
  p.LongRoot = site.string();
  WriteProfiles({p});
  Open();
  ModalAnswerer answer;
  // The cast is unchecked and relies on the chooser being the first dialog to appear. "Sub" is
  // added to the directory the chooser starts in, so the expected path comes out only if it opened
  // at the profile's own directory.
  answer.Then([](QWidget *modal) {
    auto *chooser = static_cast<TFrmSelDir *>(modal);
    chooser->SetDirectory(chooser->Directory() / "Sub");
    Find<QPushButton>(*chooser, "OKBtn")->click();
  });
  Main().Button1Click();
  EXPECT_EQ(Stored("alpha").LocalRoot, (site / "Sub").string());
  EXPECT_EQ(Stored("alpha").LongRoot, (site / "Sub").string());
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtLocalRoot")->text().toStdString(), (site / "Sub").string());
}

TEST_F(MainWindowTest, APathTypedIntoTheChooserIsThePathTheRunUses) {
  const auto old_site = dir_.Path() / "old-site";
  const auto other = dir_.Path() / "srv" / "other-site";
  std::filesystem::create_directories(old_site);
  std::filesystem::create_directories(other);
  ProfileRecord p = Unusual("alpha");
  // Unusual switches long names off; this test needs them on.
  p.UseLongFN = true;
  p.LocalRoot = old_site.string();
  p.LongRoot = old_site.string();
  WriteProfiles({p});
  Open();
  ModalAnswerer answer;
  answer.Then([&other](QWidget *modal) {
    auto *chooser = static_cast<TFrmSelDir *>(modal);
    // Everything is selected first so that the typed path replaces the old one instead of being
    // added to it.
    chooser->Path()->selectAll();
    QTest::keyClicks(chooser->Path(), QString::fromStdString(other.string()));
    Find<QPushButton>(*chooser, "OKBtn")->click();
  });
  Main().Button1Click();
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtLocalRoot")->text().toStdString(), other.string());
  EXPECT_EQ(Stored("alpha").LocalRoot, other.string());
  // Both roots have to follow the typed path. If one of them kept old-site, the window would show
  // one directory while the run could use the other.
  EXPECT_EQ(Stored("alpha").LongRoot, other.string());
}

TEST_F(MainWindowTest, GoRefusesALocalDirectoryThatCannotBeEntered) {
  ProfileRecord p = Unusual("alpha");
  // The directory is named but not created, so the check in Go has to fail.
  p.LocalRoot = (dir_.Path() / "missing").string();
  WriteProfiles({p});
  Open();
  ModalAnswerer answer;
  Main().ComGoClick();
  EXPECT_EQ(answer.box_texts,
            std::vector<std::string>{"Directory specified as containing the local copy can not be accessed"});
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(windows_->FrmProgress().isVisible());
}

// Another run holds the program directory: Go says so in a box and starts
// no run; the main window stays for editing.
TEST_F(MainWindowTest, GoRefusesWhileAnotherRunHoldsTheProgramDirectory) {
  ProfileRecord p = Unusual("alpha");
  // An existing directory lets Go get past the directory check, so that the lock is the only thing
  // left to stop it.
  p.LocalRoot = dir_.Path().string();
  WriteProfiles({p});
  Open();
  // The lock is taken after the windows are open and held until the end of the test. Both holders
  // live in one process here, so the refusal cannot depend on the other run being a separate
  // process.
  ProgramDirLock other;
  std::string why;
  ASSERT_TRUE(other.Take(dir_.Path(), why)) << why;
  ModalAnswerer answer;
  Main().ComGoClick();
  EXPECT_EQ(answer.box_texts, std::vector<std::string>{LockHeldText(dir_.Path())});
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(windows_->FrmProgress().isVisible());
  // The refusal has to come before any log is opened, since the logs in this directory belong to
  // the run that holds the lock.
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "session.log"));
  EXPECT_FALSE(std::filesystem::exists(dir_.Path() / "errors.log"));
}

TEST_F(MainWindowTest, CommandLineProfileIsSelectedAndTheProgressWindowShown) {
  // The run starts at the exit timer's first look, which comes at once: it
  // goes to a port where nobody listens, so that it ends quickly (and with
  // errors, which keep the progress window up).
  ProfileRecord refused = Unusual("my site");
  refused.Host = "127.0.0.1:1";
  refused.LocalRoot = dir_.Path().string();
  refused.LongRoot = dir_.Path().string();
  WriteProfiles({Unusual("alpha"), refused});
  // The name on the command line matches without regard to case, and an underscore stands for a
  // blank: "MY_Site" finds "my site". That profile is second in the list, so it cannot be selected
  // just by being first.
  Open("MY_Site");
  // With the timer stopped, no later tick can change the windows while they are checked.
  Main().TmrExit().stop();
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "my site");
  EXPECT_TRUE(Main().AutoRun());
  EXPECT_TRUE(windows_->FrmProgress().isVisible());
}

TEST_F(MainWindowTest, UnknownCommandLineProfileWaitsForTheUser) {
  WriteProfiles({Unusual("alpha")});
  Open("nobody");
  // A name that matches no profile does not fall back to the first one for a run; the window just
  // stays open.
  EXPECT_FALSE(Main().AutoRun());
  EXPECT_FALSE(windows_->FrmProgress().isVisible());
  EXPECT_TRUE(Main().isVisible());
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST_F(MainWindowTest, WithoutLongNamesTheBoxIsWithdrawnButStillShowsTheProfile) {
  ProfileRecord with_long = Unusual("alpha");
  with_long.UseLongFN = true;
  WriteProfiles({with_long});
  // Open is not used here because SetLongNamesAvailable has to be called between creating the
  // windows and showing them, before the start-up loads the profile.
  windows_ = std::make_unique<TarnwellWindows>(dir_.Path(), std::nullopt);
  Main().SetLongNamesAvailable(false);
  Main().SetEndProgram([this] { ++end_calls_; });
  Main().show();
  ASSERT_TRUE(windowstest::WaitFor([this] { return Main().TmrExit().isActive(); }));
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkLong")->isEnabled());
  // The box can no longer be changed but still shows the stored setting, and the upper-case box
  // follows that check mark: long names count as on, so it is disabled.
  EXPECT_TRUE(Find<QCheckBox>(Main(), "ChkLong")->isChecked());
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkUpper")->isEnabled());
}

TEST_F(MainWindowTest, NoControlTextIsCut) {
  WriteProfiles({Unusual("alpha")});
  Open();
  for (QWidget *w : Main().findChildren<QWidget *>()) {
    const bool text_control = qobject_cast<QLabel *>(w) != nullptr || qobject_cast<QAbstractButton *>(w) != nullptr;
    // Hidden controls are skipped, as the layout need not have given them their real size.
    if (!text_control || !w->isVisible()) continue;
    EXPECT_GE(w->width(), w->minimumSizeHint().width()) << w->objectName().toStdString();
    EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
  }
}

TEST_F(MainWindowTest, EscapePressesCloseWhichWritesTheFileAndEnds) {
  WriteProfiles({Unusual("alpha")});
  Open();
  // The file is removed after it was loaded, so the one read back at the end can only have been
  // written by the Close that Escape triggers.
  std::filesystem::remove(dir_.Path() / "Trnwl.ini");
  Main().activateWindow();
  QTest::keyClick(Find<QLineEdit>(Main(), "TxtHost"), Qt::Key_Escape);
  EXPECT_EQ(end_calls_, 1);
  ProfileStore file = ReadBack();
  ASSERT_EQ(file.ProfileCount(), 1);
  EXPECT_EQ(file.GetProfileByIndex(0), Unusual("alpha"));
}

TEST_F(MainWindowTest, AccessKeysTakeTheFocusToTheirControls) {
  WriteProfiles({Unusual("alpha")});
  Open();
  // Shortcuts and focusWidget() depend on the application having an active window; without this
  // the keys would have no effect that can be checked.
  QApplication::setActiveWindow(&Main());
  struct Case {
    Qt::Key key;
    QWidget *(*target)(TFrmOptions &);
  };
  // The lambdas capture nothing, so they convert to the plain function pointer of Case and look up
  // the control when the case runs. The L key leads to the Browse button, because the directory
  // box itself is not for typing.
  const Case cases[] = {
      {Qt::Key_H, [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtHost"); }},
      {Qt::Key_U, [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtUser"); }},
      {Qt::Key_A, [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtPass"); }},
      {Qt::Key_L, [](TFrmOptions &m) -> QWidget * { return Find<QPushButton>(m, "Button1"); }},
      {Qt::Key_X, [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtExclude"); }},
  };
  for (const Case &c : cases) {
    QTest::keyClick(&Main(), c.key, Qt::AltModifier);
    EXPECT_EQ(QApplication::focusWidget(), c.target(Main())) << QKeySequence(c.key).toString().toStdString();
  }
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST_F(MainWindowTest, NewAndRenameWithSixteenProfilesGiveARangeCheckError) {
  std::vector<ProfileRecord> full;
  // Counting from 10 keeps all names the same length, so sixteen profiles run from site10 to
  // site25 and sort in the order in which they were added.
  for (int i = 0; i < kMaxProfiles; ++i) full.push_back(Unusual("site" + std::to_string(10 + i)));
  WriteProfiles(full);
  Open();
  // Rename meets the limit just as New does, although it would not raise the number of profiles.
  // After the error the store and the list are unchanged, and the profile shown keeps its old
  // name.
  for (bool rename : {false, true}) {
    SCOPED_TRACE(rename ? "Rename" : "New");
    const std::string shown = Find<QComboBox>(Main(), "LstProfiles")->currentText().toStdString();
    ModalAnswerer answer;
    answer.Then(windowstest::TypeAndAccept("one too many"));
    if (rename) {
      Main().ComPNameClick();
    } else {
      Main().ComPNewClick();
    }
    EXPECT_EQ(answer.box_texts, std::vector<std::string>{"Range check error"});
    EXPECT_EQ(windows_->Store().ProfileCount(), kMaxProfiles);
    EXPECT_FALSE(windows_->Store().ProfileNameUsed("one too many"));
    EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), kMaxProfiles);
    EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText().toStdString(), shown);
  }
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

// Keys as a person presses them. The profile's local directory does not
// exist, so a press of Go shows its one box and starts no run: the box
// texts tell whether Go was pressed.
class MainWindowKeysTest : public MainWindowTest {
 protected:
  static constexpr const char *kGoBox = "Directory specified as containing the local copy can not be accessed";

  void OpenTwo() {
    WriteProfiles({Unusual("alpha"), Unusual("beta")});
    Open();
    QApplication::setActiveWindow(&Main());
    // Activation arrives through the event loop, and focus and key handling need it, so the tests
    // of this class start only once the window is active.
    ASSERT_TRUE(windowstest::WaitFor([this] { return QApplication::activeWindow() == &Main(); }));
  }
  void Focus(QWidget *widget) {
    // A dialog that was open may have left another window active.
    QApplication::setActiveWindow(&Main());
    widget->setFocus(Qt::TabFocusReason);
    // hasFocus() becomes true only in an active window, so a key is not sent before the widget can
    // really receive it.
    ASSERT_TRUE(windowstest::WaitFor([widget] { return widget->hasFocus(); }));
  }
  // Opens the profile list as a click would and waits until it is up.
  QWidget *OpenList() {
    Find<QComboBox>(Main(), "LstProfiles")->setFocus();
    Find<QComboBox>(Main(), "LstProfiles")->showPopup();
    // The view sits in a top-level window of its own while the list is open; that window is what
    // appears and disappears, so it is what the tests wait for.
    QWidget *popup = Find<QComboBox>(Main(), "LstProfiles")->view()->window();
    // EXPECT and not ASSERT, because the ASSERT macros return without a value and cannot be used
    // in a function that returns one.
    EXPECT_TRUE(windowstest::WaitFor([popup] { return popup->isVisible(); }));
    return popup;
  }
};

TEST_F(MainWindowKeysTest, EnterInAnOpenListPicksTheProfileAndStartsNothing) {
  OpenTwo();
  ASSERT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "alpha");
  // No dialog is expected. The answerer is there so that a wrongly pressed Go shows up in
  // box_texts.
  ModalAnswerer answer;
  QWidget *popup = OpenList();
  QTest::keyClick(Find<QComboBox>(Main(), "LstProfiles")->view(), Qt::Key_Down);
  QTest::keyClick(Find<QComboBox>(Main(), "LstProfiles")->view(), Qt::Key_Return);
  EXPECT_TRUE(windowstest::WaitFor([popup] { return !popup->isVisible(); }));
  // Leaves time for a press of Go that would arrive only after the list has closed.
  QTest::qWait(50);
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "beta");
  EXPECT_EQ(Find<QLineEdit>(Main(), "TxtHost")->text().toStdString(), Unusual("beta").Host);
  // The text after << is evaluated only when the check fails, so front() is not called on an empty
  // vector.
  EXPECT_TRUE(answer.box_texts.empty()) << answer.box_texts.front();
  EXPECT_TRUE(Main().isVisible());
  EXPECT_FALSE(windows_->FrmProgress().isVisible());
}

TEST_F(MainWindowKeysTest, EscapeInAnOpenListClosesTheListOnly) {
  OpenTwo();
  QWidget *popup = OpenList();
  QTest::keyClick(Find<QComboBox>(Main(), "LstProfiles")->view(), Qt::Key_Escape);
  EXPECT_TRUE(windowstest::WaitFor([popup] { return !popup->isVisible(); }));
  // As in the test above, a late reaction of the main window to the same key press gets time to
  // show itself.
  QTest::qWait(50);
  EXPECT_EQ(end_calls_, 0);
  EXPECT_FALSE(Main().Ended());
  EXPECT_TRUE(Main().isVisible());
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->currentText(), "alpha");
  // With the list closed, Escape is Close again.
  QTest::keyClick(Find<QComboBox>(Main(), "LstProfiles"), Qt::Key_Escape);
  EXPECT_EQ(end_calls_, 1);
}

TEST_F(MainWindowKeysTest, AFocusedButtonTakesItsOwnEnter) {
  OpenTwo();
  struct Case {
    const char *name;
    const char *button;
    bool opens_a_dialog;
  };
  const Case cases[] = {
      {"New", "ComPNew", true},
      {"Rename", "ComPName", true},
      {"Browse", "Button1", true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QPushButton *button = Find<QPushButton>(Main(), c.button);
    Focus(button);
    // Go gives up its default mark while another button has the focus, so the highlighted button
    // and the one Enter presses are the same.
    EXPECT_FALSE(Find<QPushButton>(Main(), "ComGo")->isDefault()) << "Go still looks like the button Enter presses";
    ModalAnswerer answer;
    answer.Then(windowstest::Reject());
    QTest::keyClick(button, Qt::Key_Return);
    // One dialog and no box text together mean that the button's own dialog opened and Go was not
    // pressed as well.
    EXPECT_EQ(answer.modals_seen, 1);
    EXPECT_TRUE(answer.box_texts.empty()) << answer.box_texts.front();
    EXPECT_TRUE(Main().isVisible());
  }
  // Delete asks first; No keeps everything.
  Focus(Find<QPushButton>(Main(), "ComPDel"));
  ModalAnswerer answer;
  answer.Then(windowstest::PressBox(QMessageBox::No));
  // Key_Enter is the key on the numeric pad, Key_Return the one on the main block. The cases above
  // use Return; this one covers the other key.
  QTest::keyClick(Find<QPushButton>(Main(), "ComPDel"), Qt::Key_Enter);
  EXPECT_EQ(answer.box_texts, std::vector<std::string>{"Are you sure?"});
  EXPECT_EQ(windows_->Store().ProfileCount(), 2);
  // Close takes its own Enter too.
  Focus(Find<QPushButton>(Main(), "ComClose"));
  QTest::keyClick(Find<QPushButton>(Main(), "ComClose"), Qt::Key_Return);
  EXPECT_EQ(end_calls_, 1);
}

TEST_F(MainWindowKeysTest, EnterElsewherePressesGo) {
  OpenTwo();
  struct Case {
    const char *name;
    QWidget *(*control)(TFrmOptions &);
  };
  // None of these controls uses Enter for itself while it has the focus, so the key has to reach
  // the default button. The combo box belongs here only while its list is closed; with the list
  // open, Enter picks an entry.
  const Case cases[] = {
      {"host box", [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtHost"); }},
      {"clock box", [](TFrmOptions &m) -> QWidget * { return Find<QLineEdit>(m, "TxtTimeDif"); }},
      {"closed profile list", [](TFrmOptions &m) -> QWidget * { return Find<QComboBox>(m, "LstProfiles"); }},
      {"check box", [](TFrmOptions &m) -> QWidget * { return Find<QCheckBox>(m, "ChkSubDirs"); }},
      {"Go itself", [](TFrmOptions &m) -> QWidget * { return Find<QPushButton>(m, "ComGo"); }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    QWidget *control = c.control(Main());
    Focus(control);
    EXPECT_TRUE(Find<QPushButton>(Main(), "ComGo")->isDefault());
    ModalAnswerer answer;
    QTest::keyClick(control, Qt::Key_Return);
    // Exactly one box: the key must not press Go twice, which could happen if both the control and
    // the window handled it. No run starts, so the window is ready for the next case.
    EXPECT_EQ(answer.box_texts, std::vector<std::string>{kGoBox});
  }
}

TEST_F(MainWindowTest, AnEmptyListDisablesGoRenameAndDelete) {
  WriteProfiles({Unusual("alpha")});
  Open();
  for (const char *name : {"ComGo", "ComPName", "ComPDel", "ComPNew"})
    EXPECT_TRUE(Find<QPushButton>(Main(), name)->isEnabled()) << name;
  ModalAnswerer answer;
  answer.Then(windowstest::PressBox(QMessageBox::Yes));
  // Deleting the only profile leaves an empty list while the program goes on.
  Main().ComPDelClick();
  ASSERT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), 0);
  EXPECT_FALSE(Find<QPushButton>(Main(), "ComGo")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(Main(), "ComPName")->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(Main(), "ComPDel")->isEnabled());
  // New has to stay enabled, as it is the way out of an empty list.
  EXPECT_TRUE(Find<QPushButton>(Main(), "ComPNew")->isEnabled());
  EXPECT_TRUE(Find<QPushButton>(Main(), "ComClose")->isEnabled());
  // A new profile brings them back.
  answer.Then(windowstest::TypeAndAccept("again"));
  Main().ComPNewClick();
  ASSERT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), 1);
  for (const char *name : {"ComGo", "ComPName", "ComPDel"})
    EXPECT_TRUE(Find<QPushButton>(Main(), name)->isEnabled()) << name;
}

TEST_F(MainWindowTest, CompleteLogsStaysWithItsProfile) {
  WriteProfiles({Unusual("alpha"), Unusual("beta")});
  Open();
  Select("alpha");
  ASSERT_TRUE(Find<QCheckBox>(Main(), "ChkLogs")->isChecked());
  // click() toggles like a user's click, here from checked to unchecked, and the store must have
  // the change before another profile is selected.
  Find<QCheckBox>(Main(), "ChkLogs")->click();
  EXPECT_FALSE(Stored("alpha").AllLogs);
  Select("beta");
  EXPECT_TRUE(Find<QCheckBox>(Main(), "ChkLogs")->isChecked());
  Select("alpha");
  EXPECT_FALSE(Find<QCheckBox>(Main(), "ChkLogs")->isChecked());
  Main().ComCloseClick();
  EXPECT_FALSE(ReadBack().GetProfile("alpha").AllLogs);
  EXPECT_TRUE(ReadBack().GetProfile("beta").AllLogs);
}

}  // namespace
}  // namespace tarnwell

namespace tarnwell {
namespace {

TEST_F(MainWindowTest, AFileReadOnlyInPartIsNeverWrittenBack) {
  WriteProfiles({Unusual("alpha"), Unusual("broken"), Unusual("gamma")});
  const auto ini = dir_.Path() / "Trnwl.ini";
  std::string text = testsupport::ReadFile(ini);
  const auto section = text.find("[Profile1]");
  ASSERT_NE(section, std::string::npos);
  const auto key = text.find("TimeDif=", section);
  ASSERT_NE(key, std::string::npos);
  // The replaced part reaches up to the line feed but not including it, so it contains the
  // carriage return; the new text puts that back and the line ending stays intact.
  text.replace(key, text.find('\n', key) - key, "TimeDif=99999\r");
  testsupport::WriteFile(ini, text);

  ModalAnswerer answer;
  Open("alpha");  // the profile named on the command line was read
  Main().TmrExit().stop();
  ASSERT_EQ(answer.box_texts.size(), 1u);
  // rfind with position 0 looks only at the start of the text, so the message has to begin with
  // these words.
  EXPECT_EQ(answer.box_texts[0].rfind("Range check error", 0), 0u) << answer.box_texts[0];
  EXPECT_NE(answer.box_texts[0].find(ini.string()), std::string::npos) << answer.box_texts[0];
  // Only alpha is listed: reading stopped at the damaged second profile, and gamma after it was
  // not taken either. Writing the store now would lose both, which is why the file must stay as it
  // is.
  EXPECT_EQ(Find<QComboBox>(Main(), "LstProfiles")->count(), 1);

  // Edits, a new profile, Go and Close: none of them writes the file.
  Find<QLineEdit>(Main(), "TxtHost")->setText("changed.example");
  answer.Then(windowstest::TypeAndAccept("delta"));
  Main().ComPNewClick();
  Main().ComGoClick();
  Main().ComCloseClick();
  EXPECT_EQ(end_calls_, 1);
  // The file is compared as a whole with the damaged text, so even rewriting just the readable
  // profile would fail.
  EXPECT_EQ(testsupport::ReadFile(ini), text);
}

TEST_F(MainWindowTest, TheLocalDirectoryIsReadableOnLightAndDarkPalettes) {
  // The palette belongs to the whole application, so it is saved here and put back at the end;
  // otherwise later tests would run with the last palette of the loop.
  const QPalette before = QApplication::palette();
  for (const auto &[name, palette] : windowstest::LightAndDarkPalettes()) {
    SCOPED_TRACE(name);
    // Set before Open, so the windows are created with the palette under test.
    QApplication::setPalette(palette);
    WriteProfiles({Unusual("alpha")});
    Open();
    QLineEdit *box = Find<QLineEdit>(Main(), "TxtLocalRoot");
    EXPECT_EQ(box->text().toStdString(), Unusual("alpha").LocalRoot);
    EXPECT_GE(windowstest::RenderedTextContrast(box, 4), 4.5);
    // Shown, not edited: only Browse changes it.
    EXPECT_TRUE(box->isReadOnly() || !box->isEnabled());
    // The old windows go first, so they are not alive when the next palette is set or the file is
    // removed.
    windows_.reset();
    std::filesystem::remove(dir_.Path() / "Trnwl.ini");
  }
  QApplication::setPalette(before);
}

// An unattended run is not held back by the exit timer's interval: it
// starts at the timer's first look and the program ends as the run ends,
// so a few passes of the event loop, far shorter than two ticks, see the
// whole run through.
TEST_F(MainWindowTest, CommandLineRunStartsAtOnceAndEndsWithItsRun) {
  testsupport::TestFtpServer server;
  testsupport::TempDir site("tarnwell-site");
  testsupport::WriteFile(site.Path() / "index.html", "<html>home</html>\n");
  ProfileRecord p;
  p.Name = "quick";
  p.Host = server.Host();
  p.User = testsupport::TestFtpServer::kUser;
  p.Pass = testsupport::TestFtpServer::kPassword;
  p.LocalRoot = site.Path().string();
  p.LongRoot = site.Path().string();
  p.RemoteRoot = "/";
  WriteProfiles({p});
  Open("quick");
  // The loop stops as soon as the program has ended. If the run needed a timer interval to start
  // or to end, five passes would be used up first and the check below would fail.
  for (int pass = 0; pass < 5 && end_calls_ == 0; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(end_calls_, 1);
  EXPECT_TRUE(Main().Ended());
  EXPECT_EQ(testsupport::ReadFile(server.Root() / "index.html"), "<html>home</html>\n");
  // On failure the message carries the contents of ftpp21.log, so the cause of a failed run can be
  // seen in the test output.
  EXPECT_EQ(testsupport::ReadFile(dir_.Path() / "errors.log"), "") << testsupport::ReadFile(dir_.Path() / "ftpp21.log");
}

// A run to a server with a self-signed certificate asks: "Trust this
// certificate" pins it in the profile file and publishes; "Cancel" fails the
// connect phase with its error line and publishes nothing.
TEST_F(MainWindowTest, UntrustedCertificateAsksAndTrustPinsIt) {
  // Cancel comes first and Trust second. Each pass has its own server, site and profile, and the
  // profile is written without a certificate, so nothing pinned in one pass can help the other.
  for (const char *button : {"ComCancelTrust", "ComTrust"}) {
    SCOPED_TRACE(button);
    testsupport::FtpServerOptions options;
    options.tls = testsupport::ServerTls::Explicit;
    options.tls_required = true;
    options.self_signed = true;
    testsupport::TestFtpServer server(options);
    testsupport::TempDir site("tarnwell-site");
    testsupport::WriteFile(site.Path() / "index.html", "<html>home</html>\n");
    ProfileRecord p;
    p.Name = "secure";
    p.Host = server.Host();
    p.User = testsupport::TestFtpServer::kUser;
    p.Pass = testsupport::TestFtpServer::kPassword;
    p.LocalRoot = site.Path().string();
    p.LongRoot = site.Path().string();
    p.RemoteRoot = "/";
    p.Security = SecurityMode::Tls;
    WriteProfiles({p});
    ModalAnswerer answer;
    QString details;
    // The answer runs inside Open or the loop below, while the captured button and details still
    // exist. A failed ASSERT in it leaves only the lambda.
    answer.Then([&](QWidget *modal) {
      auto *box = qobject_cast<QMessageBox *>(modal);
      ASSERT_NE(box, nullptr);
      // The text is copied before the click, since the box may be gone once it is answered.
      details = box->informativeText();
      box->findChild<QPushButton *>(button)->click();
    });
    Open("secure");
    // More passes than for a plain run, as the dialog and the TLS connection come on top. A run
    // with errors keeps the progress window up, so the cancelled pass may go through all of them.
    for (int pass = 0; pass < 50 && end_calls_ == 0; ++pass) QCoreApplication::processEvents();
    EXPECT_EQ(answer.modals_seen, 1);
    const std::string fingerprint = testsupport::Certificates().self_signed_fingerprint;
    EXPECT_NE(details.indexOf(QString::fromStdString(fingerprint)), -1) << details.toStdString();
    const bool trusted = std::string(button) == "ComTrust";
    // The pin is read back from disk, so trusting must have written the file and not just changed
    // the store; after Cancel the field has to be empty.
    EXPECT_EQ(ReadBack().GetProfile("secure").Certificate, trusted ? fingerprint : "");
    EXPECT_EQ(testsupport::ReadFile(server.Root() / "index.html"), trusted ? "<html>home</html>\n" : "");
    EXPECT_EQ(testsupport::ReadFile(dir_.Path() / "errors.log"),
              trusted ? ""
                      : "Error connecting to " + server.Host() + ", Error was Server certificate is not trusted\r\n");
    windows_.reset();
    // The count belongs to the fixture and lasts over both passes; left above zero, it would stop
    // the next pass's loop before its run was seen through.
    end_calls_ = 0;
  }
}

}  // namespace
}  // namespace tarnwell
