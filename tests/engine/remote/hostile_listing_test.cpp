// Listings that no real file system can hold, sent by a scripted server:
// names that would lead outside the remote root, NUL bytes, duplicates,
// names cut to nothing. Nothing the run sends may leave the root, and
// nothing is deleted where the listing cannot be trusted.
#include <algorithm>

#include "publish_fixture.h"

namespace publishtest {
namespace {

std::string Mlsd(const std::string &type, const std::string &name, int size = 3) {
  return "type=" + type + (type == "file" ? ";size=" + std::to_string(size) : std::string()) +
         ";modify=20200101000000; " + name + "\r\n";
}
std::string ListLine(char kind, const std::string &name, int size = 3) {
  return std::string(1, kind) + "rw-r--r--   1 owner    group    " + std::to_string(size) + " Jan 01  2020 " + name +
         "\r\n";
}

struct HostileListing : Publish {
  testsupport::TempDir canned{"tarnwell-canned"};

  // The site lives in /site on the server; /private beside it must stay.
  void SetUpServer(const std::string &command, const std::string &root_listing, std::vector<std::string> more = {}) {
    const fs::path file = canned.Path() / "root.txt";
    testsupport::WriteFile(file, root_listing);
    std::vector<std::string> args = {"--listing", command + ":/site=" + file.string()};
    args.insert(args.end(), more.begin(), more.end());
    StartServer(args);
    testsupport::WriteFile(server->Root() / "private/keep.txt", "private");
    testsupport::WriteFile(server->Root() / "etc/passwd", "root:x:0:0");
    testsupport::WriteFile(server->Root() / "site/index.html", "old");
    testsupport::WriteFile(server->Root() / "site/sub/page.html", "page");
    testsupport::WriteFile(server->Root() / "site/sub/deep/x.html", "deep");
    settings.RemoteRoot = "/site";
    settings.Delete = true;
    settings.DelFromRoot = true;
    WriteOld("index.html", "new home");
  }

  // Every path argument the run sent stays inside the site: never absolute
  // but below the way home, never "..", never empty, no empty component.
  void ExpectNothingOutsideTheRoot() {
    std::string line;
    for (char c : Trace() + "\n") {
      if (c != '\n') {
        if (c != '\r') line += c;
        continue;
      }
      for (const char *command : {"DELE ", "RMD ", "MKD ", "STOR ", "CWD ", "RNFR ", "RNTO ", "MDTM ", "MFMT "}) {
        if (line.rfind(command, 0) != 0) continue;
        const std::string argument = line.substr(std::string(command).size());
        EXPECT_FALSE(argument.empty()) << line;
        EXPECT_EQ(argument.find(".."), std::string::npos) << line;
        if (argument[0] == '/') {
          EXPECT_TRUE(argument == "/site" || argument.rfind("/site/", 0) == 0) << line;
          EXPECT_EQ(argument.find("//"), std::string::npos) << line;
          EXPECT_NE(argument.back(), '/') << line;
        }
      }
      line.clear();
    }
    EXPECT_EQ(testsupport::ReadFile(server->Root() / "private/keep.txt"), "private");
    EXPECT_EQ(testsupport::ReadFile(server->Root() / "etc/passwd"), "root:x:0:0");
  }

  // Nothing left the root and nothing was deleted; the upload went on and
  // the live files stayed.
  void ExpectNothingDeletedAndTheUploadDone() {
    ExpectNothingOutsideTheRoot();
    EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
    EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
    EXPECT_EQ(ReadTree(server->Root() / "site"),
              (Tree{{"index.html", "new home"}, {"sub/page.html", "page"}, {"sub/deep/x.html", "deep"}}));
  }
};

TEST_F(HostileListing, NamesThatLeadOutsideTheRootAreLeftOutAndNothingIsDeleted) {
  const std::string nul_name = std::string("index.html\0~", 12);
  SetUpServer("MLSD", Mlsd("file", "x/../../private/keep.txt") + Mlsd("file", "/etc/passwd") + Mlsd("dir", "q/../..") +
                          Mlsd("dir", "..") + Mlsd("file", nul_name) + Mlsd("file", "index.html") +
                          Mlsd("file", "sub/page.html") + Mlsd("dir", "sub") + Mlsd("dir", "sub") + Mlsd("file", "") +
                          Mlsd("file", std::string(231, '\x80')) + Mlsd("file", std::string(256, 'n')));
  RunOnce();
  ExpectNothingDeletedAndTheUploadDone();
  const Lines errors = Errors();
  const Lines expected_start = {
      "Warning - remote entry \"x/../../private/keep.txt\" in . left out: a name may not hold \"/\"",
      "Warning - the listing of remote directory . cannot be trusted (an entry was left out): nothing is deleted in "
      "it or below it",
      "Warning - remote entry \"/etc/passwd\" in . left out: a name may not hold \"/\"",
      "Warning - remote entry \"q/../..\" in . left out: a name may not hold \"/\"",
      "Warning - remote entry \"..\" in . left out: a name may not be \".\" or \"..\"",
      "Warning - remote entry \"index.html\\x00~\" in . left out: a name may not hold a NUL byte",
      "Warning - remote entry \"sub/page.html\" in . left out: a name may not hold \"/\"",
      "Warning - remote entry \"sub\" in . left out: the name is listed twice",
      "Warning - remote entry \"\" in . left out: the name is empty",
      "Warning - remote entry \"" + std::string(231, '\x80') + "\" in . left out: the name is not valid UTF-8",
      "Warning - remote entry \"" + std::string(256, 'n') + "\" in . left out: the name is longer than 255 bytes",
  };
  ASSERT_GE(errors.size(), expected_start.size());
  EXPECT_EQ(Lines(errors.begin(), errors.begin() + static_cast<long>(expected_start.size())), expected_start);
}

// The same in the long form of LIST, on a server without MLSD.
TEST_F(HostileListing, TheLongFormIsCheckedTheSameWay) {
  SetUpServer("LIST",
              ListLine('-', "x/../../private/keep.txt") + ListLine('-', "/etc/passwd") + ListLine('d', "q/../..") +
                  ListLine('-', "index.html") + ListLine('d', "sub") + ListLine('d', "sub") + ListLine('-', "sub"),
              {"--no-mlst"});
  RunOnce();
  ExpectNothingDeletedAndTheUploadDone();
  const Lines errors = Errors();
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string &line) { return line.rfind("Warning - remote entry", 0) == 0; }),
            5);
}

// A doubtful directory below the root: only it and what is below it are
// kept from deletion; the rest of the site is cleaned up as usual.
TEST_F(HostileListing, ADuplicateInASubDirectoryKeepsOnlyThatBranch) {
  testsupport::TempDir sub_listing{"tarnwell-canned-sub"};
  const fs::path file = sub_listing.Path() / "sub.txt";
  testsupport::WriteFile(file, Mlsd("file", "page.html", 4) + Mlsd("file", "page.html", 4) + Mlsd("dir", "deep"));
  StartServer({"--listing", "MLSD:/site/sub=" + file.string()});
  testsupport::WriteFile(server->Root() / "site/old.html", "old");
  testsupport::WriteFile(server->Root() / "site/sub/page.html", "page");
  testsupport::WriteFile(server->Root() / "site/sub/deep/x.html", "deep");
  testsupport::WriteFile(server->Root() / "site/gone/y.html", "gone");
  settings.RemoteRoot = "/site";
  settings.Delete = true;
  WriteOld("index.html", "home");
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root() / "site"),
            (Tree{{"index.html", "home"}, {"sub/page.html", "page"}, {"sub/deep/x.html", "deep"}}));
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "old.html deleted", "gone/y.html deleted", "{OK}"}));
  EXPECT_EQ(Errors(), (Lines{"Warning - remote entry \"page.html\" in ./sub left out: the name is listed twice",
                             "Warning - the listing of remote directory ./sub cannot be trusted (an entry was left "
                             "out): nothing is deleted in it or below it"}));
}

// A listing the run cannot trust, because the server refused it or says it
// cut it short: what it sent is read, nothing is deleted in that directory
// or below it, the rest of the site is cleaned up and published as usual,
// and the run reports the problem.
struct UntrustedCase {
  const char *name;
  std::vector<std::string> fault_switches;
  const char *doubtful;  // the directory whose listing cannot be trusted
  int listing_error;     // result code of a refused listing (0: it was not refused)
  const char *reason;
  Tree left_of_the_old_files;
  int deletes;
};

void PrintTo(const UntrustedCase &c, std::ostream *os) { *os << c.name; }

class UntrustedListing : public Publish, public ::testing::WithParamInterface<UntrustedCase> {};

TEST_P(UntrustedListing, KeepsItsBranch) {
  const UntrustedCase &c = GetParam();
  StartServer(c.fault_switches);
  const Tree old_files = {{"old.html", "old"}, {"sub/old.html", "old"}, {"sub/deep/old.html", "old"}};
  for (const auto &[path, content] : old_files) testsupport::WriteFile(server->Root() / path, content);
  WriteOld("index.html", "home");
  settings.Delete = true;
  RunOnce();
  Tree expected = c.left_of_the_old_files;
  expected["index.html"] = "home";
  EXPECT_EQ(ReadTree(server->Root()), expected);
  Lines errors;
  if (c.listing_error != 0) {
    errors.push_back(std::string("Error listing remote directory ") + c.doubtful + ", Error was " +
                     ftplib::FtpResultText(c.listing_error));
  }
  errors.push_back(std::string("Warning - the listing of remote directory ") + c.doubtful + " cannot be trusted (" +
                   c.reason + "): nothing is deleted in it or below it");
  EXPECT_EQ(Errors(), errors);
  EXPECT_EQ(TraceCount("DELE"), c.deletes) << Trace();
  EXPECT_EQ(TraceCount("RMD"), 0) << Trace();
  if (c.listing_error == 0) {
    const Lines remfiles = RemFiles();
    EXPECT_NE(std::find_if(remfiles.begin(), remfiles.end(),
                           [](const std::string &line) { return line.rfind("Found file: old.html", 0) == 0; }),
              remfiles.end());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Servers, UntrustedListing,
    ::testing::Values(UntrustedCase{.name = "cut_short_below_the_root",
                                    .fault_switches = {"--truncated-listing", "/sub"},
                                    .doubtful = "./sub",
                                    .listing_error = 0,
                                    .reason = "the server says its listing was cut short",
                                    .left_of_the_old_files = {{"sub/old.html", "old"}, {"sub/deep/old.html", "old"}},
                                    .deletes = 1},
                      UntrustedCase{.name = "root_listing_refused",
                                    .fault_switches = {"--refuse", "MLSD=550 No listing today."},
                                    .doubtful = ".",
                                    .listing_error = FTP4W_ERR_REMOTE_FILE,
                                    .reason = "it could not be listed",
                                    .left_of_the_old_files = {{"old.html", "old"},
                                                              {"sub/old.html", "old"},
                                                              {"sub/deep/old.html", "old"}},
                                    .deletes = 0}),
    [](const ::testing::TestParamInfo<UntrustedCase> &info) { return std::string(info.param.name); });

// Legal but odd names, published once and then found current: the second
// and third runs send nothing, with exact listings and with LIST alone (a
// server that shows dot-files only to "LIST -a").
class OddNames : public Publish, public ::testing::WithParamInterface<std::vector<std::string>> {};

TEST_P(OddNames, AreFoundAsPublishedOnEveryLaterRun) {
  StartServer(GetParam());
  const Tree site = {{"10:30 meeting/f.txt", "f"},
                     {"meeting/g.txt", "g"},
                     {" lead.txt", "lead"},
                     {"a[1]/one.txt", "in a[1]"},
                     {"a1/one.txt", "in a1"},
                     {"12:34/t.txt", "t"},
                     {"x y  z/two  spaces.txt", "spaces"},
                     {".htaccess", "Options -Indexes"},
                     {".well-known/security.txt", "Contact: mailto:web@example.org"},
                     {"index.html", "home"},
                     // Names over 230 bytes, up to the file system's 255, are kept whole.
                     {std::string(240, 'd') + "/" + std::string(250, 'f'), "long"}};
  for (const auto &[path, content] : site) WriteOld(path, content);
  settings.Delete = true;
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), site);
  EXPECT_EQ(Errors(), Lines{});
  for (int round = 2; round <= 3; ++round) {
    SCOPED_TRACE("run " + std::to_string(round));
    RunOnce();
    for (const char *command : {"STOR", "DELE", "RMD", "MKD"}) EXPECT_EQ(TraceCount(command), 0) << command << Trace();
    EXPECT_EQ(Errors(), Lines{});
    EXPECT_EQ(ReadTree(server->Root()), site);
    // Every directory was entered by name and listed without an argument:
    // no name reached the server as a pattern.
    EXPECT_GE(EnteredCount("a[1]"), 1) << Trace();
    EXPECT_GE(EnteredCount("10:30 meeting"), 1) << Trace();
    EXPECT_EQ(TraceCount("MLSD ") + TraceCount("LIST .") + TraceCount("LIST /") + TraceCount("LIST a"), 0) << Trace();
  }
}

INSTANTIATE_TEST_SUITE_P(Servers, OddNames,
                         ::testing::Values(std::vector<std::string>{},
                                           std::vector<std::string>{"--no-mlst", "--hide-dot-files"},
                                           std::vector<std::string>{"--no-mlst", "--hide-dot-files", "--no-tvfs"}),
                         [](const ::testing::TestParamInfo<std::vector<std::string>> &info) {
                           if (info.param.empty()) return std::string("machine_listing");
                           return info.param.size() == 2 ? std::string("list_only")
                                                         : std::string("list_only_entered_by_components");
                         });

}  // namespace
}  // namespace publishtest
