// The tarnwell program run as a process without a display: naming a profile,
// the profile commands, real runs against the real test server and Ctrl+C.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <sys/stat.h>

#include <map>
#include <string>
#include <vector>

#include "engine/run_files.h"
#include "ftplib/ftp_binding.h"
#include "tarnwell_process.h"
#include "ui/store/profile_store.h"

namespace uitest {
namespace {

// Runs the built program as a child process and judges it by its exit status, its two output
// streams and the files it leaves. The fixture's tests build profiles with MakeProfile, start
// commands or runs on the shared program directory home_, then read the result back as text or
// through the program's own ProfileStore. The ProgramDirectory tests stand outside the fixture and
// lay out their own directories, because the choice of directory is what they check. Across the
// tests, status 0 is success, 1 a run or command that failed, and 2 a command line or value that
// was refused.
class TarnwellCli : public TarnwellProcess {
 protected:
  // Reads the file anew on each call, so the result shows what the last child wrote. A store kept
  // in a variable does not follow later edits; call this again after another command.
  tarnwell::ProfileStore Store() const {
    tarnwell::ProfileStore store(home_.Path() / "Trnwl.ini");
    store.ReadIniFile();
    return store;
  }

  // A small site: pages, a style sheet, an image, a sub-directory, a space.
  void MakeSite(const fs::path &root) const {
    WriteFile(root / "index.html", "<html><body>Home</body></html>\n");
    WriteFile(root / "about us.html", "<html><body>About</body></html>\n");
    WriteFile(root / "style.css", "body { color: #333; }\n");
    // The length is given because the text holds zero bytes: built from the bare literal, the
    // string would end at the first one, after 8 of the 16 bytes. The count must follow any change
    // to the literal.
    WriteFile(root / "logo.png", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
    // Nothing here creates the news directory first, so WriteFile is relied on to make missing
    // parent directories.
    WriteFile(root / "news" / "2026.html", "<html><body>News</body></html>\n");
  }
};

TEST_F(TarnwellCli, HelpVersionAndWrongOptions) {
  ChildResult help = Tarnwell({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("Usage: tarnwell"), std::string::npos);
  ChildResult version = Tarnwell({"--version"});
  EXPECT_EQ(version.status, 0);
  // rfind with position 0 can match only at the very start, so this tests that the output begins
  // with the text. The same form is used for this purpose further down.
  EXPECT_EQ(version.out.rfind("tarnwell ", 0), 0u) << version.out;
  // The first element names its type because the loop's element type is deduced from it; the bare
  // braces after it are then converted to string vectors.
  for (std::vector<std::string> wrong : {std::vector<std::string>{"--bogus"},
                                         {"--home"},
                                         {"--list", "x"},
                                         {"--password"},
                                         {"--edit"},
                                         {"--edit", "p", "NoEquals"}}) {
    // The command line is put together here from the program and the wrong words alone. That way
    // the --home case really ends after the option, with the directory it needs left out.
    ChildResult r = RunChild([&] {
      std::vector<std::string> a = {TARNWELL_PROGRAM};
      a.insert(a.end(), wrong.begin(), wrong.end());
      return a;
    }());
    EXPECT_EQ(r.status, 2) << wrong.front();
    EXPECT_NE(r.err.find("tarnwell: "), std::string::npos) << wrong.front();
  }
}

TEST_F(TarnwellCli, UnknownNameOrNoFileListsWhatThereIs) {
  ChildResult none = Tarnwell({"anything"});
  EXPECT_EQ(none.status, 2);
  EXPECT_NE(none.err.find("no profile is named \"anything\""), std::string::npos) << none.err;
  EXPECT_NE(none.err.find("There is no profile file"), std::string::npos) << none.err;

  MakeProfile("My Site", {"Host=127.0.0.1:1"});
  MakeProfile("Other", {"Host=127.0.0.1:1"});
  // A near miss of My Site: the underscore may stand for the space, but the different spelling
  // must not be taken as a match and start a run.
  ChildResult unknown = Tarnwell({"My_Sight"});
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("The profiles in "), std::string::npos) << unknown.err;
  // The leading line break and the two spaces pin down whole lines of the list, and the order is
  // the one in which the profiles were made.
  EXPECT_NE(unknown.err.find("\n  My Site\n  Other\n"), std::string::npos) << unknown.err;
  EXPECT_EQ(Log("errors.log"), "");  // no run started
}

// A profile file that is no file, or that other systems' editors wrote: the
// commands neither crash nor wait, and --edit never replaces a file with
// only what it could read of it.
TEST_F(TarnwellCli, ProfileFilesThatAreNoFilesOrComeFromOtherEditors) {
  const fs::path ini = home_.Path() / "Trnwl.ini";
  fs::create_directory(ini);
  for (std::vector<std::string> args : {std::vector<std::string>{"--list"}, {"--edit", "New", "Host=h"}, {"Site"}}) {
    // Finish gets a time limit here because waiting without end is one of the failures looked for.
    ChildProcess child(Args(args));
    ChildResult r = child.Finish(std::chrono::seconds(20));
    // 134 is 128 plus 6, the number of SIGABRT, which is how a shell reports a process that
    // aborted.
    EXPECT_NE(r.status, 134) << args.front();  // no abort on an uncaught exception
    EXPECT_TRUE(r.status == 1 || r.status == 2) << args.front() << " " << r.status;
    EXPECT_NE(r.err.find("Cannot open file " + ini.string() + " (a directory, not a file)"), std::string::npos)
        << args.front() << r.err;
  }
  EXPECT_TRUE(fs::is_directory(ini));

  // fs::remove deletes a directory only while it is empty, so this would also throw if one of the
  // commands had left something inside.
  fs::remove(ini);
  // Opening a FIFO for reading normally blocks until somebody opens it for writing, and nobody
  // does here. The program therefore has to notice the file type instead of simply opening and
  // reading the path.
  ASSERT_EQ(::mkfifo(ini.c_str(), 0600), 0);
  ChildProcess list(Args({"--list"}));
  ChildResult listed = list.Finish(std::chrono::seconds(20));
  EXPECT_EQ(listed.status, 1) << listed.err;
  EXPECT_NE(listed.err.find("(not a regular file)"), std::string::npos) << listed.err;

  fs::remove(ini);
  // A UTF-8 byte order mark stands before the first section and the lines end in CR LF. If the
  // mark were read as part of the section line, [Main] would not be recognised; if the CR were
  // kept, the values would end in it.
  WriteFile(ini, "\xef\xbb\xbf[Main]\r\nVersion=141\r\nNumProfiles=1\r\n[Profile0]\r\nName=From Windows\r\nHost=w\r\n");
  // An edit is the hard case: it writes the file back, so a profile that was not understood on
  // reading would be lost. Two profiles afterwards, the old one with its exact name and host, show
  // that nothing was dropped.
  ChildResult bom = Tarnwell({"--edit", "Added", "Host=a"});
  ASSERT_EQ(bom.status, 0) << bom.err;
  tarnwell::ProfileStore store = Store();
  ASSERT_EQ(store.ProfileCount(), 2);
  EXPECT_EQ(store.GetProfileByIndex(0).Name, "From Windows");
  EXPECT_EQ(store.GetProfileByIndex(0).Host, "w");

  // Lines that end in CR alone: a reader that splits only at LF would see this whole file as one
  // line and list no profile.
  WriteFile(ini, "[Main]\rNumProfiles=1\r[Profile0]\rName=Old Mac\r");
  ChildResult cr = Tarnwell({"--list"});
  EXPECT_EQ(cr.status, 0) << cr.err;
  EXPECT_EQ(cr.out.rfind("Old Mac\n", 0), 0u) << cr.out;
}

TEST(ProgramDirectory, ChosenInItsOrderAndCreated) {
  TempDir top;
  const fs::path option = top.Path() / "from-option", variable = top.Path() / "from-variable";
  struct Case {
    const char *name;
    bool with_option;
    bool with_variable;
    fs::path expected;
  };
  // In the first case both the option and the variable name a directory and the option must win;
  // in the second only the variable is set. Neither directory exists beforehand, so the later
  // check that the expected one is there proves that the program created it.
  for (const Case &c : {Case{"option_wins", true, true, option}, Case{"variable", false, true, variable}}) {
    std::vector<std::string> args = {TARNWELL_PROGRAM};
    if (c.with_option) args.insert(args.end(), {"--home", option.string()});
    args.push_back("--list");
    std::map<std::string, std::string> env;
    if (c.with_variable) env["TARNWELL_HOME"] = variable.string();
    ChildResult r = RunChild(args, env);
    EXPECT_EQ(r.status, 0) << c.name << r.err;
    // With no profile file yet, --list succeeds and names the path where it looked, which reveals
    // the directory it chose.
    EXPECT_NE(r.out.find("There is no profile file " + (c.expected / "Trnwl.ini").string()), std::string::npos)
        << c.name << "\n"
        << r.out;
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.name;
  }
}

// The program's own directory counts only when its user may write there. As
// root (who may write everywhere) the program runs as "nobody" for this.
TEST(ProgramDirectory, ConfigurationDirectoryWhenTheProgramsOwnIsReadOnly) {
  const bool as_root = ::geteuid() == 0;
  if (as_root && !fs::exists("/usr/bin/setpriv")) GTEST_SKIP() << "no setpriv to leave root";
  TempDir top;
  const fs::path bin = top.Path() / "bin";
  fs::create_directories(bin);
  fs::copy_file(TARNWELL_PROGRAM, bin / "tarnwell");
  // This number must agree with the one in the setpriv arguments below, or the files would belong
  // to a different user than the one the program runs as.
  constexpr uid_t kNobody = 65534;
  if (as_root) {
    // The copied program and its directory go to the user who will run it, so that the missing
    // write permission is the only thing that rules the directory out.
    for (const auto &entry : fs::recursive_directory_iterator(top.Path()))
      ASSERT_EQ(::chown(entry.path().c_str(), kNobody, kNobody), 0);
    // The recursive iterator does not yield the directory it starts from, so this one needs its
    // own call. The program has to create the configuration directories directly below it.
    ASSERT_EQ(::chown(top.Path().c_str(), kNobody, kNobody), 0);
  }
  // Mode 0555, set only after the copy is in place, since a user other than root could no longer
  // add a file to the directory.
  fs::permissions(bin, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read | fs::perms::group_exec |
                           fs::perms::others_read | fs::perms::others_exec);
  struct Case {
    std::map<std::string, std::string> env;
    fs::path expected;
  };
  // The first case expects tarnwell below XDG_CONFIG_HOME. The second supplies HOME and expects
  // .config/tarnwell below that, so two missing levels have to be created.
  for (const Case &c : {Case{{{"XDG_CONFIG_HOME", (top.Path() / "cfg").string()}}, top.Path() / "cfg" / "tarnwell"},
                        Case{{{"XDG_CONFIG_HOME", ""}, {"HOME", (top.Path() / "h").string()}},
                             top.Path() / "h" / ".config" / "tarnwell"}}) {
    std::vector<std::string> args = {(bin / "tarnwell").string(), "--list"};
    // setpriv goes in front because it changes the user and group and then executes the rest of
    // its arguments. Clearing the supplementary groups keeps root's group rights from being
    // carried over.
    if (as_root) args.insert(args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    ChildResult r = RunChild(args, c.env);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find((c.expected / "Trnwl.ini").string()), std::string::npos) << r.out;
    EXPECT_TRUE(fs::is_directory(c.expected)) << c.expected;
  }
  // Write permission has to come back before the tree can be deleted, since removing a file needs
  // write permission on its directory.
  fs::permissions(bin, fs::perms::owner_all);
}

// An installed copy (the library in its private directory, as the package
// lays it out) keeps its files in the configuration directory even where its
// own directory is writable; a portable copy (the library beside the program)
// keeps them beside itself. Both find the library: the run gets as far as
// the connection to a closed port.
TEST(ProgramDirectory, InstalledCopyUsesTheConfigurationDirectory) {
  struct Case {
    const char *name;
    fs::path library_from_bin;  // where the library goes, relative to bin/
    bool expect_beside_program;
  };
  // Both places come from the ftplib functions rather than from literals, so the test follows the
  // names that the library loader uses.
  const Case cases[] = {
      {"installed", ftplib::InstalledLibraryPath(), false},
      {"portable", ftplib::FtpLibraryFileName(), true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // New directories for each case, so that a library or profile file left by the installed
    // layout cannot influence the portable one.
    TempDir top, site;
    const fs::path bin = top.Path() / "usr" / "bin";
    fs::create_directories(bin);
    fs::copy_file(TARNWELL_PROGRAM, bin / "tarnwell");
    // Folds any parent steps in the joined path as text, without consulting the disk, where the
    // directories do not exist yet.
    const fs::path library = (bin / c.library_from_bin).lexically_normal();
    fs::create_directories(library.parent_path());
    fs::copy_file(FTP4W_LIBRARY, library);
    const std::map<std::string, std::string> env = {{"XDG_CONFIG_HOME", (top.Path() / "cfg").string()},
                                                    {"LD_LIBRARY_PATH", ""}};
    const fs::path expected = c.expect_beside_program ? bin : top.Path() / "cfg" / "tarnwell";
    const std::string program = (bin / "tarnwell").string();
    // The profile is made by the copied program itself and without --home, so this command already
    // has to choose the directory, and the run below must arrive at the same one.
    ChildResult edit =
        RunChild({program, "--edit", "Site", "Host=127.0.0.1:1", "LocalRoot=" + site.Path().string()}, env);
    ASSERT_EQ(edit.status, 0) << edit.err;
    EXPECT_TRUE(fs::exists(expected / "Trnwl.ini"));
    // For the installed copy this rules out a second file beside the program; for the portable
    // copy it agrees with the line above, because bin is the expected directory there.
    EXPECT_EQ(fs::exists(bin / "Trnwl.ini"), c.expect_beside_program);
    ChildResult run = RunChild({program, "--console", "Site"}, env);
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    // A missing library also ends in status 1, so the status alone would not show that the library
    // was found. This check and the log written in the expected directory separate the two.
    EXPECT_EQ(run.err.find("Unable to load FTP4W.DLL"), std::string::npos) << run.err;
    EXPECT_NE(ReadFile(expected / "errors.log"), "") << run.out;
  }
}

// Other local users must not be able to plant links among the profile file
// and the logs: a program directory that they can write to, or that is not
// the user's own, is refused before anything is read or written there.
TEST(ProgramDirectory, OneThatOthersCanWriteToOrThatIsNotTheUsersIsRefused) {
  TempDir top;
  const fs::path open_dir = top.Path() / "open";
  fs::create_directory(open_dir);
  // Set in a step of its own because the mode of a newly created directory is reduced by the
  // umask, which usually removes the write permission for others that this test needs.
  fs::permissions(open_dir, static_cast<fs::perms>(0777));
  const std::string reason = "the directory " + open_dir.string() + " can be written to by other users (mode 0777)";
  // One command that reads, one that writes and one that runs a profile: each must meet the check
  // of the directory before doing its own work.
  for (std::vector<std::string> command :
       {std::vector<std::string>{"--list"}, {"--edit", "Site", "Host=h"}, {"Site"}}) {
    std::vector<std::string> args = {TARNWELL_PROGRAM, "--home", open_dir.string()};
    args.insert(args.end(), command.begin(), command.end());
    ChildResult r = RunChild(args);
    EXPECT_EQ(r.status, 1) << command.front() << r.err;
    EXPECT_NE(r.err.find(reason), std::string::npos) << command.front() << r.err;
  }
  // The directory is refused in the same way when it comes from the variable instead of the
  // option.
  ChildResult from_variable = RunChild({TARNWELL_PROGRAM, "--list"}, {{"TARNWELL_HOME", open_dir.string()}});
  EXPECT_EQ(from_variable.status, 1) << from_variable.err;
  EXPECT_NE(from_variable.err.find(reason), std::string::npos) << from_variable.err;
  EXPECT_TRUE(fs::is_empty(open_dir));

  // Only root can set up a directory that belongs to somebody else than the user who runs the
  // program. The test returns instead of skipping because its first half has already been checked.
  if (::geteuid() != 0 || !fs::exists("/usr/bin/setpriv")) return;
  // Root's directory, readable by all, used by "nobody".
  const fs::path roots = top.Path() / "roots";
  fs::create_directory(roots);
  // Others may not write here, so the refusal for mode 0777 cannot apply and ownership is the only
  // reason left.
  fs::permissions(roots, static_cast<fs::perms>(0755));
  // The other user must be able to pass through the parent directory; otherwise the program could
  // not even be started and the message would never appear.
  fs::permissions(top.Path(), static_cast<fs::perms>(0755));
  fs::copy_file(TARNWELL_PROGRAM, roots / "tarnwell");
  fs::permissions(roots / "tarnwell", static_cast<fs::perms>(0755));
  ChildResult theirs = RunChild({"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                 (roots / "tarnwell").string(), "--home", roots.string(), "--list"});
  EXPECT_EQ(theirs.status, 1) << theirs.err;
  EXPECT_NE(theirs.err.find("the directory " + roots.string() + " belongs to another user (uid 0), not to you"),
            std::string::npos)
      << theirs.err;
  fs::permissions(top.Path(), fs::perms::owner_all);
}

TEST_F(TarnwellCli, NameMatchingWithUnderscoresAndLetterCase) {
  TempDir site;
  // Port 1 refuses at once: each run gets as far as Connect and fails there.
  for (const char *name : {"My Site", "Other", "under_score"})
    MakeProfile(name, {"Host=127.0.0.1:1", "LocalRoot=" + site.Path().string()});
  struct Case {
    const char *argument;
    const char *runs;
  };
  // Letter case is ignored and an underscore in the argument may stand for a space, so MY_SITE
  // finds My Site. An underscore that belongs to the name still matches itself: UNDER_SCORE finds
  // under_score.
  for (const Case &c : {Case{"My_Site", "My Site"}, Case{"MY_SITE", "My Site"}, Case{"my site", "My Site"},
                        Case{"oTHER", "Other"}, Case{"UNDER_SCORE", "under_score"}}) {
    ChildResult r = Tarnwell({"--console", c.argument});
    // The line shows the stored spelling and not the argument, which proves which profile was
    // picked.
    EXPECT_NE(r.out.find(std::string("Publishing profile \"") + c.runs + "\""), std::string::npos) << c.argument << "\n"
                                                                                                   << r.out << r.err;
    EXPECT_EQ(r.status, 1) << c.argument << ": a failed connection is an error line\n" << r.out;
  }
}

TEST_F(TarnwellCli, EditRefusesBadValuesAndWritesNothing) {
  MakeProfile("Site", {"Host=h", "PauseFor=5"});
  // The whole file is kept as text, so that a change to any byte of it would be noticed, not just
  // one in the edited field.
  const std::string before = ReadFile(home_.Path() / "Trnwl.ini");
  for (const char *bad :
       {"PauseFor=40000", "TimeDif=-40000", "PauseAfter=abc", "SubDirs=maybe", "Colour=red", "Pass=visible",
        "Name=", "Host=012345678901234567890123456789012345678901234567890123456789012345678901234567890"}) {
    // The valid User assignment comes before the bad one. A program that applied and saved
    // assignments one at a time would already have changed the file, so the comparison below shows
    // that an edit takes effect as a whole or not at all.
    ChildResult r = Tarnwell({"--edit", "Site", "User=changed", bad});
    EXPECT_EQ(r.status, 2) << bad;
    EXPECT_NE(r.err.find("tarnwell: "), std::string::npos) << bad;
    EXPECT_EQ(ReadFile(home_.Path() / "Trnwl.ini"), before) << bad;
  }
  // 32768 is one more than a signed 16-bit number can hold; the message must give the range as the
  // reason.
  ChildResult range = Tarnwell({"--edit", "Site", "TimeDif=32768"});
  EXPECT_NE(range.err.find("out of range"), std::string::npos) << range.err;
  ChildResult name = Tarnwell({"--edit", "A name of more than thirty characters"});
  EXPECT_EQ(name.status, 2);
}

TEST_F(TarnwellCli, EditChangesOrCreatesProfiles) {
  MakeProfile("First", {"Host=one", "TimeDif=-90", "Delete=1"});
  MakeProfile("Second", {"Host=two"});
  // The path holds a parent step on purpose: the profile must end up with www directly below the
  // home directory, as checked near the end.
  const std::string local = (home_.Path() / "site" / ".." / "www").string();
  ChildResult r = Tarnwell({"--edit", "FIRST", "LocalRoot=" + local, "Upper=yes", "Name=Renamed"});
  ASSERT_EQ(r.status, 0) << r.err;
  // The names differ only in letter case. As a run ignores case, two such profiles could not be
  // told apart on the command line, so the new name is refused.
  ChildResult clash = Tarnwell({"--edit", "Second", "Name=renamed"});
  EXPECT_EQ(clash.status, 2);
  // Written as for a run, the name finds the same profile as a run would.
  MakeProfile("Third one", {"Host=three"});
  ASSERT_EQ(Tarnwell({"--edit", "THIRD_ONE", "PauseFor=7"}).status, 0);
  // Still three: the edit of THIRD_ONE changed the existing profile and did not create a fourth
  // under the name as typed.
  EXPECT_EQ(Store().ProfileCount(), 3);
  EXPECT_EQ(Store().GetProfile("Third one").PauseFor, 7);
  ASSERT_EQ(Tarnwell({"--edit", "Third one", "Name=Second"}).status, 2);
  ASSERT_EQ(Tarnwell({"--edit", "Third one", "Name=Third"}).status, 0);
  MakeProfile("Third one", {"Host=three"});  // the old name is free again

  // The order follows from the steps above. Renaming First gives Second, Renamed; adding Third one
  // puts it last; renaming that to Third leaves it last; the new Third one then takes index 3.
  tarnwell::ProfileStore store = Store();
  ASSERT_EQ(store.ProfileCount(), 4);
  EXPECT_EQ(store.GetProfileByIndex(0).Name, "Second");  // a renamed profile moves to the end
  EXPECT_EQ(store.GetProfileByIndex(2).Name, "Third");
  EXPECT_EQ(store.GetProfileByIndex(3).Name, "Third one");
  const tarnwell::ProfileRecord p = store.GetProfileByIndex(1);
  EXPECT_EQ(p.Name, "Renamed");
  // Host, TimeDif and Delete were set when the profile was made and not named in the edit, so they
  // must survive both the edit and the rename.
  EXPECT_EQ(p.Host, "one");
  EXPECT_EQ(p.TimeDif, -90);
  EXPECT_TRUE(p.Delete);
  EXPECT_TRUE(p.Upper);
  EXPECT_EQ(p.LocalRoot, (home_.Path() / "www").string());
  EXPECT_EQ(p.LongRoot, p.LocalRoot);
  EXPECT_EQ(p.Pass, TestFtpServer::kPassword);

  struct stat st {};
  ASSERT_EQ(::stat((home_.Path() / "Trnwl.ini").c_str(), &st), 0);
  // The mask drops the file type bits from st_mode. What remains must be read and write for the
  // owner alone, as the file holds passwords.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  ChildResult list = Tarnwell({"--list"});
  EXPECT_EQ(list.status, 0);
  EXPECT_NE(list.out.find("Second\n"), std::string::npos) << list.out;
  EXPECT_NE(list.out.find("Renamed\n"), std::string::npos) << list.out;
  EXPECT_EQ(list.out.find(TestFtpServer::kPassword), std::string::npos);
}

TEST_F(TarnwellCli, EditSetsTheExclusionList) {
  MakeProfile("Site", {"Host=h"});
  // A new profile starts with this list although no assignment mentioned it.
  EXPECT_EQ(Store().GetProfile("Site").Exclude, ".git/;.svn/;.hg/;.env*;*.swp;*~;.DS_Store;Thumbs.db");
  // The key is accepted in lower case, and the value replaces the list instead of adding to it:
  // .svn/ and the other defaults are gone afterwards.
  ASSERT_EQ(Tarnwell({"--edit", "Site", "exclude=.git/;drafts/;*.psd"}).status, 0);
  EXPECT_EQ(Store().GetProfile("Site").Exclude, ".git/;drafts/;*.psd");
  ASSERT_EQ(Tarnwell({"--edit", "Site", "Exclude="}).status, 0);  // nothing left out at all
  EXPECT_EQ(Store().GetProfile("Site").Exclude, "");
  // The key must stay in the file without a value. If it were left out, a later read could not
  // tell a list emptied by the user from one never set, which gets the default.
  EXPECT_NE(ReadFile(home_.Path() / "Trnwl.ini").find("\nExclude=\n"), std::string::npos);

  const std::string before = ReadFile(home_.Path() / "Trnwl.ini");
  // One character over the limit of 1024.
  ChildResult too_long = Tarnwell({"--edit", "Site", "Exclude=" + std::string(1025, 'x')});
  EXPECT_EQ(too_long.status, 2);
  EXPECT_NE(too_long.err.find("Exclude is longer than 1024 characters"), std::string::npos) << too_long.err;
  EXPECT_EQ(ReadFile(home_.Path() / "Trnwl.ini"), before);
  ChildResult unknown = Tarnwell({"--edit", "Site", "Colour=red"});
  EXPECT_NE(unknown.err.find("PauseAfter, Exclude"), std::string::npos) << unknown.err;
}

TEST_F(TarnwellCli, EditSetsConnectionsFromOneToEight) {
  MakeProfile("Site", {"Host=h"});
  EXPECT_EQ(Store().GetProfile("Site").Connections, 1);
  ASSERT_EQ(Tarnwell({"--edit", "Site", "Connections=4"}).status, 0);
  EXPECT_EQ(Store().GetProfile("Site").Connections, 4);
  EXPECT_NE(ReadFile(home_.Path() / "Trnwl.ini").find("\nConnections=4\n"), std::string::npos);
  const std::string before = ReadFile(home_.Path() / "Trnwl.ini");
  // 0 and 9 lie just outside the range on either side; the others are a negative number, a word
  // and no value.
  for (const char *wrong : {"0", "9", "-1", "two", ""}) {
    ChildResult r = Tarnwell({"--edit", "Site", std::string("Connections=") + wrong});
    EXPECT_EQ(r.status, 2) << wrong;
    EXPECT_NE(r.err.find("Connections must be a whole number from 1 to 8"), std::string::npos) << r.err;
  }
  // One comparison after the loop is enough, since a change made by any of the refused edits would
  // still show here.
  EXPECT_EQ(ReadFile(home_.Path() / "Trnwl.ini"), before);
}

TEST_F(TarnwellCli, PasswordFromAPipe) {
  MakeProfile("Site", {"Host=h"}, "first one");
  // The CR LF at the end is the line ending and is removed; the spaces and the equals sign belong
  // to the password and must be kept.
  ChildResult r = Tarnwell({"--password", "site"}, "with spaces and = signs\r\n");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(Store().GetProfile("Site").Pass, "with spaces and = signs");
  // The password must not stand in the file as readable text, although the store gives it back
  // unchanged.
  EXPECT_EQ(ReadFile(home_.Path() / "Trnwl.ini").find("with spaces"), std::string::npos);

  EXPECT_EQ(Tarnwell({"--password", "Site"}, "").status, 2);  // nothing given: nothing changed
  EXPECT_EQ(Store().GetProfile("Site").Pass, "with spaces and = signs");
  ChildResult unknown = Tarnwell({"--password", "Nobody"}, "x\n");
  EXPECT_EQ(unknown.status, 2);
  EXPECT_NE(unknown.err.find("  Site\n"), std::string::npos) << unknown.err;
}

// Reads from a pseudo-terminal until text appears (or the child closes it).
std::string ReadTerminalUntil(int fd, const std::string &text, std::string sofar = {}) {
  char buffer[512];
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // Text handed in as sofar is searched first, so nothing is read if it already holds the wanted
  // words. After 20 seconds the function returns what it has, so the caller must check that the
  // text really came.
  while (sofar.find(text) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
    pollfd p{fd, POLLIN, 0};
    // Waiting in steps of 100 milliseconds lets the loop look at the deadline even when the child
    // prints nothing.
    if (::poll(&p, 1, 100) <= 0) continue;
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    // On Linux, reading the master side fails with EIO once the child's side is closed, so an
    // error counts as the end of the output here, just like a zero.
    if (n <= 0) break;
    sofar.append(buffer, static_cast<std::size_t>(n));
  }
  return sofar;
}

// Waits for a child on a pseudo-terminal; one that is still running after
// the limit is killed (and reported as killed).
int WaitOrKill(pid_t pid, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // waitpid returns 0 while the child is still running. The result is the raw wait status, to be
  // taken apart with WIFEXITED and WEXITSTATUS; a killed child fails the WIFEXITED test.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      break;
    }
    ::usleep(20000);
  }
  return status;
}

TEST_F(TarnwellCli, PasswordOnATerminalIsNotEchoed) {
  MakeProfile("Site", {"Host=h"}, "old");
  int terminal = -1;
  // The child gets a new terminal as its standard input, output and error, and the parent keeps
  // the other end in terminal.
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child must never return into the test program. If execl fails, _exit ends it at once,
  // without running the exit handlers or flushing the buffers it inherited from the parent.
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    const std::string home = home_.Path().string();
    ::execl(TARNWELL_PROGRAM, TARNWELL_PROGRAM, "--home", home.c_str(), "--password", "Site", nullptr);
    ::_exit(127);
  }
  // Typing has to wait for the prompt: characters sent while the terminal still echoes would
  // appear in the output and fail the test.
  std::string seen = ReadTerminalUntil(terminal, "Password for profile \"Site\": ");
  ASSERT_NE(seen.find("Password for profile"), std::string::npos) << seen;
  const std::string typed = "typed-on-a-tty";
  // The Enter key sends a carriage return, which a terminal in its usual mode hands to the program
  // as a line feed. The extra 1 in the length counts that character.
  ASSERT_EQ(::write(terminal, (typed + "\r").data(), typed.size() + 1), static_cast<ssize_t>(typed.size() + 1));
  // The earlier text is passed on so that the search for the password below covers everything the
  // terminal showed, from the prompt to the end.
  seen = ReadTerminalUntil(terminal, "saved in", seen);
  const int status = WaitOrKill(pid, std::chrono::seconds(10));
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  EXPECT_EQ(seen.find(typed), std::string::npos) << seen;
  EXPECT_EQ(Store().GetProfile("Site").Pass, typed);
}

TEST_F(TarnwellCli, PublishWithoutAnErrorLineExitsZero) {
  TestFtpServer server;
  TempDir site;
  MakeSite(site.Path());
  MakeProfile("Demo site", {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                            "LocalRoot=" + site.Path().string(), "RemoteRoot=/", "AllLogs=1"});
  ChildResult r = Tarnwell({"demo_SITE"});
  EXPECT_EQ(r.status, 0) << r.out << r.err << Log("errors.log");
  for (const char *file : {"index.html", "about us.html", "style.css", "logo.png", "news/2026.html"})
    EXPECT_EQ(ReadFile(server.Root() / file), ReadFile(site.Path() / file)) << file;
  EXPECT_EQ(Log("errors.log"), "");
  EXPECT_NE(Log("session.log").find("Disconnect:"), std::string::npos);
  // One line as each phase starts and one as it ends, in plain text.
  EXPECT_NE(r.out.find("Scan local files ...\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("Disconnect: Done\n"), std::string::npos) << r.out;
  // Neither an escape sequence nor a carriage return may appear, since this output is captured and
  // not shown on a terminal. Redrawing lines is checked in the pseudo-terminal test.
  EXPECT_EQ(r.out.find('\033'), std::string::npos);
  EXPECT_EQ(r.out.find('\r'), std::string::npos);
}

// A self-signed server: the terminal run fails with the error line and says
// how to trust the certificate; --trust shows it and pins it after "yes"
// (one line from a pipe); the next run publishes over TLS.
TEST_F(TarnwellCli, UntrustedCertificateIsPinnedWithTrust) {
  testsupport::FtpServerOptions options;
  options.tls = testsupport::ServerTls::Explicit;
  options.tls_required = true;
  options.self_signed = true;
  TestFtpServer server(options);
  TempDir site;
  MakeSite(site.Path());
  MakeProfile("My Site", {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                          "LocalRoot=" + site.Path().string(), "Security=tls", "AllLogs=1"});
  // The expected fingerprint is taken from the test certificates themselves, so it needs no change
  // when they are generated anew.
  const std::string fingerprint = testsupport::Certificates().self_signed_fingerprint;

  ChildResult refused = Tarnwell({"My_Site"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_NE(refused.err.find("tarnwell --trust 'My Site'"), std::string::npos) << refused.err;
  EXPECT_NE(refused.err.find(fingerprint), std::string::npos) << refused.err;
  // Compared as a whole, so the log must hold this one line and nothing more.
  EXPECT_EQ(Log("errors.log"),
            "Error connecting to " + server.Host() + ", Error was Server certificate is not trusted\r\n");
  // The run has to stop before the password is sent to a server whose certificate has not been
  // accepted.
  EXPECT_EQ(Log("ftpp21.log").find("PASS"), std::string::npos) << Log("ftpp21.log");
  EXPECT_EQ(ReadFile(server.Root() / "index.html"), "");

  ChildResult no = Tarnwell({"--trust", "My Site"}, "no\n");
  EXPECT_EQ(no.status, 1);
  EXPECT_NE(no.out.find("Fingerprint: " + fingerprint), std::string::npos) << no.out;
  EXPECT_NE(no.out.find("Trust this certificate"), std::string::npos) << no.out;
  // The answer no leaves the profile without a certificate, so the server stays untrusted.
  EXPECT_EQ(Store().GetProfile("My Site").Certificate, "");

  ChildResult yes = Tarnwell({"--trust", "my_site"}, "yes\n");
  EXPECT_EQ(yes.status, 0) << yes.out << yes.err;
  EXPECT_NE(yes.out.find("Subject:     CN=localhost, O=Self Signed"), std::string::npos) << yes.out;
  EXPECT_EQ(Store().GetProfile("My Site").Certificate, fingerprint);

  // The same command as the refused one at the start; only the pinned certificate has changed in
  // between.
  ChildResult published = Tarnwell({"My_Site"});
  EXPECT_EQ(published.status, 0) << published.out << published.err << Log("errors.log");
  EXPECT_EQ(ReadFile(server.Root() / "index.html"), ReadFile(site.Path() / "index.html"));
  EXPECT_NE(Log("ftpp21.log").find("AUTH TLS"), std::string::npos);
}

// Security and Certificate through --edit: the values a user may type, and
// the ones refused without a change. A new profile starts as TLS.
TEST_F(TarnwellCli, EditSetsSecurityAndCertificate) {
  ASSERT_EQ(Tarnwell({"--edit", "Site", "Host=h"}).status, 0);
  EXPECT_EQ(Store().GetProfile("Site").Security, tarnwell::SecurityMode::Tls);
  // A SHA-256 digest has 32 bytes, which makes 64 hexadecimal digits. They are given in lower case
  // here and expected back in upper case.
  const std::string hex(64, 'c');
  struct Case {
    std::string assignment;
    int status;
    tarnwell::SecurityMode security;
    std::string certificate;
  } cases[] = {
      {"Security=none", 0, tarnwell::SecurityMode::None, ""},
      {"security=IMPLICIT", 0, tarnwell::SecurityMode::Implicit, ""},
      {"Security=ssl", 2, tarnwell::SecurityMode::Implicit, ""},
      {"Certificate=sha256:" + hex, 0, tarnwell::SecurityMode::Implicit, "SHA256:" + std::string(64, 'C')},
      {"Certificate=SHA256:1234", 2, tarnwell::SecurityMode::Implicit, "SHA256:" + std::string(64, 'C')},
      {"Certificate=", 0, tarnwell::SecurityMode::Implicit, ""},
  };
  // The order of the cases matters, because they all edit one profile and each expects the state
  // left by those before it. Security=ssl is refused, so Implicit from the previous case must
  // remain; the certificate of four digits is refused and the full one stays.
  for (const Case &c : cases) {
    SCOPED_TRACE(c.assignment);
    EXPECT_EQ(Tarnwell({"--edit", "Site", c.assignment}).status, c.status);
    EXPECT_EQ(Store().GetProfile("Site").Security, c.security);
    EXPECT_EQ(Store().GetProfile("Site").Certificate, c.certificate);
  }
}

TEST_F(TarnwellCli, OnATerminalTheRunningPhaseIsRedrawnInPlace) {
  TestFtpServer server;
  TempDir site;
  MakeSite(site.Path());
  MakeProfile("Site", {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                       "LocalRoot=" + site.Path().string()});
  int terminal = -1;
  const pid_t pid = ::forkpty(&terminal, nullptr, nullptr, nullptr);
  ASSERT_GE(pid, 0);
  // The child drops the variables through which a display could be found, so that the run stays on
  // the terminal even when the tests are started from a desktop session.
  if (pid == 0) {
    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    ::unsetenv("QT_QPA_PLATFORM");
    const std::string home = home_.Path().string();
    ::execl(TARNWELL_PROGRAM, TARNWELL_PROGRAM, "--home", home.c_str(), "Site", nullptr);
    ::_exit(127);
  }
  const std::string seen = ReadTerminalUntil(terminal, "the logs are in");
  const int status = WaitOrKill(pid, std::chrono::seconds(30));
  ::close(terminal);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  // Each phase's line is rewritten while it runs and left with its final text.
  EXPECT_NE(seen.find("\r\033[KScan local files: "), std::string::npos) << seen;
  // A carriage return and the sequence that erases to the end of the line come before each redraw.
  // The CR LF at the end arises because the terminal turns the program's line feed into both
  // characters.
  EXPECT_NE(seen.find("\r\033[KCopy Files: Done\r\n"), std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[KDisconnect: Done\r\n"), std::string::npos) << seen;
  EXPECT_EQ(ReadFile(server.Root() / "style.css"), ReadFile(site.Path() / "style.css"));
}

TEST_F(TarnwellCli, RunWithAnErrorLineExitsOne) {
  // Refusing MKD stops the news directory from being created, while the files at the top level
  // need no new directory. The run must go on and publish those, yet still count as failed.
  TestFtpServer server({{"--refuse", "MKD=550 Not allowed."}});
  TempDir site;
  MakeSite(site.Path());
  MakeProfile("Site", {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                       "LocalRoot=" + site.Path().string()});
  ChildResult r = Tarnwell({"site"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(Log("errors.log"), "");
  EXPECT_NE(r.out.find("Tarnwell has encountered at least one problem"), std::string::npos) << r.out;
  EXPECT_EQ(ReadFile(server.Root() / "index.html"), ReadFile(site.Path() / "index.html"));
}

TEST_F(TarnwellCli, AFailedLoginIsAFailedRun) {
  struct Case {
    const char *name;
    std::vector<std::string> server_args;
    std::string password;
  };
  // The first case fails at the password, the second already at the user name, although its
  // password is right. Both must end in the same way.
  const Case cases[] = {
      {"wrong password", {}, "not the password"},
      {"user name refused at once", {"--refuse", "USER=530 This user may not log in."}, TestFtpServer::kPassword},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    TestFtpServer server({c.server_args});
    TempDir site;
    MakeSite(site.Path());
    // The second pass reuses the name Site in the same home directory, so the new host, local
    // directory and password replace those of the first case.
    MakeProfile("Site",
                {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                 "LocalRoot=" + site.Path().string()},
                c.password);
    ChildResult r = Tarnwell({"Site"});
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    // The odd spelling is the program's own text and has to be matched as it is. Finding it at the
    // start of the log also shows that no older line precedes it.
    EXPECT_EQ(Log("errors.log").rfind("Error loging-on, Error was ", 0), 0u) << Log("errors.log");
    // The Login line tells of the failure, never "Done".
    EXPECT_NE(r.out.find("Login: Server rejects Userid/Passwd\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("Login: Done"), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(server.Root() / "index.html"));
  }
}

// A run that cannot start replaces the previous run's errors.log with its
// reason: the scheduled job of the README mails errors.log when the run
// fails, and must not mail a stale one.
TEST_F(TarnwellCli, ARunThatCannotStartWritesItsReasonAsTheNewErrorsLog) {
  TempDir site;
  const fs::path missing = home_.Path() / "missing";
  MakeProfile("Site", {"Host=127.0.0.1:1", "LocalRoot=" + site.Path().string()});
  MakeProfile("Gone", {"Host=127.0.0.1:1", "LocalRoot=" + missing.string()});
  // This is planted again before each of the three failures below. Comparing the complete log
  // afterwards proves that it was replaced and not added to.
  const std::string stale = "Error connecting to an older run's host, Error was Connection refused\r\n";

  WriteFile(home_.Path() / "errors.log", stale);
  ChildResult gone = Tarnwell({"Gone"});
  EXPECT_EQ(gone.status, 1) << gone.err;
  EXPECT_EQ(Log("errors.log"),
            "Directory specified as containing the local copy can not be accessed (" + missing.string() + ")\r\n");

  // Another run holds the program directory.
  WriteFile(home_.Path() / "errors.log", stale);
  const std::string ini = Log("Trnwl.ini");
  {
    // The test process itself holds the lock while the child tries to run. The inner block ends
    // the lock's life before the last part, which must fail for want of the library and not
    // because the directory is held.
    tarnwell::ProgramDirLock other;
    std::string why;
    ASSERT_TRUE(other.Take(home_.Path(), why)) << why;
    ChildProcess child(Args({"Site"}));
    ChildResult held = child.Finish(std::chrono::seconds(20));
    EXPECT_EQ(held.status, 1) << held.out << held.err;
    const std::string reason = tarnwell::LockHeldText(home_.Path());
    EXPECT_NE((held.out + held.err).find(reason), std::string::npos) << held.out << held.err;
    EXPECT_EQ(Log("errors.log"), reason + "\r\n");
    EXPECT_EQ(Log("Trnwl.ini"), ini);  // the run stopped before it wrote anything
    EXPECT_FALSE(fs::exists(home_.Path() / "session.log"));
  }

  // No FTP library beside the program (nor on the system).
  TempDir bin;
  // Only the program is copied, so that it finds no library next to itself.
  fs::copy_file(TARNWELL_PROGRAM, bin.Path() / "tarnwell");
  WriteFile(home_.Path() / "errors.log", stale);
  ChildResult nolib = RunChild({(bin.Path() / "tarnwell").string(), "--home", home_.Path().string(), "Site"},
                               {{"LD_LIBRARY_PATH", ""}});
  EXPECT_EQ(nolib.status, 1) << nolib.err;
  EXPECT_EQ(Log("errors.log"), std::string(ftplib::kTarnwellLoadFailureText) + "\r\n");
}

TEST_F(TarnwellCli, LocalDirectoryThatCannotBeEntered) {
  MakeProfile("Site", {"Host=127.0.0.1:1", "LocalRoot=" + (home_.Path() / "missing").string()});
  ChildResult r = Tarnwell({"Site"});
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Directory specified as containing the local copy can not be accessed"), std::string::npos)
      << r.err;
  // The local directory is checked before the run begins its session log. Had the run gone on, it
  // would have failed at the closed port instead, with a different message.
  EXPECT_FALSE(fs::exists(home_.Path() / "session.log"));
}

TEST_F(TarnwellCli, AnErrorTheRunDoesNotHandleIsAFailure) {
  // A directory in the place of "session.log": the log cannot be created,
  // not even the cancellation's lines can be saved.
  TempDir site;
  MakeProfile("Site", {"Host=127.0.0.1:1", "LocalRoot=" + site.Path().string(), "AllLogs=1"});
  // Writing a file inside it makes session.log a directory that is not empty, so a plain remove
  // cannot clear it out of the way before the log is created.
  WriteFile(home_.Path() / "session.log" / "keep", "");
  ChildResult r = Tarnwell({"Site"});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Cannot create file " + (home_.Path() / "session.log").string()), std::string::npos) << r.err;
}

TEST_F(TarnwellCli, WithoutTheFtpLibraryTheBoxGoesToStandardError) {
  // A copy of the program with no libftp4w beside it (nor on the system).
  TempDir bin, site;
  fs::copy_file(TARNWELL_PROGRAM, bin.Path() / "tarnwell");
  MakeProfile("Site", {"Host=127.0.0.1:1", "LocalRoot=" + site.Path().string()});
  ChildResult r = RunChild({(bin.Path() / "tarnwell").string(), "--home", home_.Path().string(), "Site"},
                           {{"LD_LIBRARY_PATH", ""}});
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  EXPECT_NE(r.err.find("Unable to load FTP4W.DLL (either it or Winsock could not be found and initialised)"),
            std::string::npos)
      << r.err;
}

// Ctrl+C, a scheduler's kill and a closed terminal each cancel the run the
// way the window's Cancel button does.
class TarnwellCliSignal : public TarnwellCli, public ::testing::WithParamInterface<int> {};

TEST_P(TarnwellCliSignal, DuringASlowUploadCancelsTheRun) {
  // 4 MiB at 32768 bytes a second takes 128 seconds, longer than the 60 and 30 seconds allowed
  // below together. The upload therefore cannot finish by itself before the test has its answer.
  TestFtpServer server({{"--throttle", "32768"}});
  TempDir site;
  WriteFile(site.Path() / "big.bin", std::string(4 << 20, 'x'));  // two minutes at this rate
  MakeProfile("Slow", {"Host=" + server.Host(), std::string("User=") + TestFtpServer::kUser,
                       "LocalRoot=" + site.Path().string(), "AllLogs=1"});
  ChildProcess child(Args({"Slow"}));
  // The signal must arrive during the transfer. Sent straight after the start, it could hit the
  // program before the run exists and test something else.
  ASSERT_TRUE(child.WaitForOutput("  1:  ", std::chrono::seconds(60))) << child.Out();
  child.Signal(GetParam());
  ChildResult r = child.Finish(std::chrono::seconds(30));
  EXPECT_EQ(r.status, 1) << r.out << r.err;
  const std::string session = Log("session.log");
  const std::string block =
      "\r\n\r\n\r\n**********************\r\nUser Cancelled Process\r\n**********************\r\n";
  const auto cancelled = session.find(block);
  ASSERT_NE(cancelled, std::string::npos) << session;
  // The search starts at the cancellation block, so the Disconnect section has to come after it: a
  // cancelled run still takes leave of the server.
  EXPECT_NE(session.find("Disconnect:\r\n===========\r\n", cancelled), std::string::npos) << session;
  EXPECT_NE(Log("errors.log").find("\r\n\r\n** User Cancelled Process **\r\n"), std::string::npos) << Log("errors.log");
  EXPECT_NE(r.out.find("Cancelled by the user"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Signals, TarnwellCliSignal, ::testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const ::testing::TestParamInfo<int> &info) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names, and they must differ from one another. They end the test's
                           // name, so that a failure shows which signal caused it.
                           return std::string(info.param == SIGINT    ? "SIGINT"
                                              : info.param == SIGTERM ? "SIGTERM"
                                                                      : "SIGHUP");
                         });

}  // namespace
}  // namespace uitest
