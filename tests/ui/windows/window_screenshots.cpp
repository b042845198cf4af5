// Takes the screenshots of docs/: each window as a person sees it, with a
// real profile and a real run against the loopback test server. Not a test;
// run it under a display (xvfb-run) with the output directory as argument.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <filesystem>
#include <string>

#include "test_ftp_server.h"
#include "window_controls.h"
#include "ui/store/profile_store.h"
#include "ui/windows/frm_flash.h"
#include "ui/windows/frm_plan.h"
#include "ui/windows/tarnwell_windows.h"

using windowstest::Find;

namespace fs = std::filesystem;

namespace {

bool Save(QWidget &window, const fs::path &file) {
  window.raise();
  QTest::qWait(200);  // let the window manager-less server paint it
  const bool ok = window.grab().save(QString::fromStdString(file.string()), "PNG");
  std::printf("%s %s\n", ok ? "wrote" : "FAILED", file.c_str());
  return ok;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: window_screenshots OUTPUT_DIR\n");
    return 2;
  }
  const fs::path out = fs::absolute(argv[1]);
  QApplication app(argc, argv);
  QApplication::setApplicationName("Tarnwell");

  // A slow server, so that the run can be seen while it sends; one file it
  // refuses, so that the end shows a problem.
  testsupport::TestFtpServer server({{"--throttle", "3145728", "--refuse", "STOR:*old*=550 Permission denied."}});
  testsupport::TempDir home("tarnwell-shots-home");
  testsupport::TempDir sites("sites");
  struct Site {
    fs::path dir;
    fs::path Path() const { return dir; }
  } site{sites.Path() / "Harbour Society"};
  testsupport::WriteFile(site.Path() / "index.html", std::string(4000, 'h'));
  testsupport::WriteFile(site.Path() / "about" / "team.html", std::string(6000, 't'));
  testsupport::WriteFile(site.Path() / "about" / "old-news.html", std::string(3000, 'o'));
  testsupport::WriteFile(site.Path() / "media" / "harbour-film.mp4", std::string(24 * 1024 * 1024, 'f'));
  // What the server holds that the site no longer does: the preview lists it
  // for deletion.
  testsupport::WriteFile(server.Root() / "events-2019.html", std::string(2000, 'e'));
  testsupport::WriteFile(server.Root() / "old-gallery" / "regatta.jpg", std::string(9000, 'r'));

  {
    tarnwell::ProfileStore store(home.Path() / "Trnwl.ini");
    tarnwell::ProfileRecord p;
    p.Name = "Harbour Society";
    p.Host = server.Host();
    p.User = testsupport::TestFtpServer::kUser;
    p.Pass = testsupport::TestFtpServer::kPassword;
    p.LocalRoot = site.Path().string();
    p.LongRoot = site.Path().string();
    p.RemoteRoot = "/";
    p.Delete = true;
    p.Rename = false;
    p.AllLogs = true;
    store.AddProfile(p);
    tarnwell::ProfileRecord other = p;
    other.Name = "Family pages";
    store.AddProfile(other);
    store.WriteIniFile();
  }

  bool ok = true;
  {
    tarnwell::TFrmFlash flash;
    flash.show();
    ok &= Save(flash, out / "splash.png");
  }

  tarnwell::TarnwellWindows windows(home.Path(), std::nullopt);
  auto &main_window = windows.FrmOptions();
  main_window.SetEndProgram([] {});
  main_window.show();
  if (!QTest::qWaitFor([&] { return main_window.TmrExit().isActive(); }, 5000)) return 1;
  main_window.TmrExit().stop();  // Go is pressed below, not by the timer
  QComboBox *profiles = Find<QComboBox>(main_window, "LstProfiles");
  profiles->setCurrentIndex(profiles->findText("Harbour Society"));
  main_window.LstProfilesChange();
  ok &= Save(main_window, out / "main-window.png");

  auto &new_profile = windows.FrmNewProfile();
  new_profile.show();
  QTest::keyClicks(Find<QLineEdit>(new_profile, "Password"), "Holiday pictures");
  ok &= Save(new_profile, out / "new-profile.png");
  new_profile.hide();

  auto &rename = windows.FrmRenameProfile();
  rename.show();
  QTest::keyClicks(Find<QLineEdit>(rename, "Password"), "harbour society");  // held already: OK stays disabled
  ok &= Save(rename, out / "rename-profile.png");
  rename.hide();

  auto &chooser = windows.FrmSelDir();
  chooser.SetDirectory(site.Path());
  chooser.show();
  ok &= Save(chooser, out / "directory-chooser.png");
  chooser.hide();

  // The preview's plan, then Close: nothing is changed yet.
  bool plan_shot = false;
  QTimer plan_watch;
  QObject::connect(&plan_watch, &QTimer::timeout, [&] {
    QWidget *modal = QApplication::activeModalWidget();
    auto *plan = modal != nullptr ? qobject_cast<tarnwell::TFrmPlan *>(modal) : nullptr;
    if (plan == nullptr || plan_shot) return;
    plan_shot = true;
    ok &= Save(*plan, out / "preview-plan.png");
    Find<QPushButton>(*plan, "ComClose")->click();
  });
  plan_watch.start(50);
  main_window.ComPreviewClick();  // returns when the dialog is closed
  plan_watch.stop();
  ok &= plan_shot;

  auto &progress = windows.FrmProgress();
  bool running_shot = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (!running_shot && progress.isVisible() && progress.LabelText(tarnwell::Label::LblCFProg).contains("%)")) {
      running_shot = true;
      ok &= Save(progress, out / "progress-running.png");
    }
  });
  watch.start(50);
  main_window.ComGoClick();  // returns when the run is over
  watch.stop();
  ok &= running_shot;
  ok &= Save(progress, out / "progress-after-problem.png");
  return ok ? 0 : 1;
}
