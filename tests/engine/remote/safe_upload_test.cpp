// Uploads under a temporary name: a reader of the server's directory never
// sees a partly written target, a server that refuses the temporary name or
// the rename gets direct uploads, retries work in both modes, and what an
// interrupted run left is deleted by the next one.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include "publish_fixture.h"

namespace publishtest {
namespace {

// Names in the server's directory that begin with the temporary prefix.
// Entries may come and go while a run works: errors end the walk.
Lines Temporaries(const fs::path &root) {
  Lines found;
  std::error_code error;
  for (fs::recursive_directory_iterator it(root, error), end; !error && it != end; it.increment(error))
    if (it->path().filename().string().rfind(".tarnwell-part.", 0) == 0)
      found.push_back(fs::relative(it->path(), root).string());
  return found;
}

struct ReaderCase {
  const char *label;
  bool safe_upload;
  bool sees_partial_file;
};

void PrintTo(const ReaderCase &c, std::ostream *os) { *os << c.label; }

class PollingReader : public Publish, public ::testing::WithParamInterface<ReaderCase> {};

// The page exists on the server with its old content; the run replaces it
// on a slow server. A reader polling the server's directory all the while
// must find the old page or the new one, never a part. The throttled server
// takes in twice its rate at once before it first pauses (two seconds per
// rate's worth after that), so the new page is four times the rate: a part
// of it stands on the server for seconds, not for the moment of one burst.
TEST_P(PollingReader, SeesTheOldOrTheNewFileOnly) {
  const ReaderCase &c = GetParam();
  StartServer({"--throttle", "131072"});
  const std::string old_page = Pattern(200 * 1024, 1), new_page = Pattern(512 * 1024, 2);
  testsupport::WriteFile(server->Root() / "page.bin", old_page);
  Write("page.bin", new_page);
  settings.SafeUpload = c.safe_upload;
  std::atomic<bool> stop{false};
  int looks = 0, partial = 0, temporaries_seen = 0;
  std::thread reader([&] {
    while (!stop) {
      if (!Temporaries(server->Root()).empty()) ++temporaries_seen;
      const std::string seen = testsupport::ReadFile(server->Root() / "page.bin");
      ++looks;
      if (seen != old_page && seen != new_page) ++partial;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
  });
  view = testsupport::RecordingView{};
  run.view = &view;
  tarnwell::RunProfile(run, settings);
  stop = true;
  reader.join();
  ASSERT_TRUE(view.error_boxes.empty());
  EXPECT_GT(looks, 10);
  EXPECT_EQ(partial > 0, c.sees_partial_file) << partial << " of " << looks << " looks saw a part";
  EXPECT_EQ(temporaries_seen > 0, c.safe_upload);
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "page.bin"), new_page);
  EXPECT_EQ(Temporaries(server->Root()), Lines{});
  EXPECT_EQ(Errors(), Lines{});
  // The actions log reads the same in both modes.
  const std::string root = Root();
  EXPECT_EQ(Section(Actions(), "Upload Files:"),
            (Lines{"Upload Files:", "=============", "",
                   root + "/page.bin uploaded as ./page.bin [" + root + "/page.bin]", "{OK}"}));
}

INSTANTIATE_TEST_SUITE_P(Modes, PollingReader,
                         ::testing::Values(ReaderCase{"safe_upload", true, false},
                                           ReaderCase{"direct_upload", false, true}),
                         [](const ::testing::TestParamInfo<ReaderCase> &info) { return info.param.label; });

struct RefusalCase {
  const char *label;
  std::string refusal;  // --refuse argument
  std::string warning;  // the one errors-log line
  int stor;             // STOR commands in the trace
};

void PrintTo(const RefusalCase &c, std::ostream *os) { *os << c.label; }

class Refusal : public Publish, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(Refusal, FallsBackToDirectUploadsWithOneLine) {
  const RefusalCase &c = GetParam();
  StartServer({"--refuse", c.refusal});
  WriteOld("a.html", "first page");
  WriteOld("docs/b.html", "second page");
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"a.html", "first page"}, {"docs/b.html", "second page"}}));
  EXPECT_EQ(Errors(), Lines{c.warning});
  // The first file tries the temporary name, then goes directly, as every
  // later one does.
  EXPECT_EQ(TraceCount("STOR"), c.stor) << Trace();
  EXPECT_EQ(TraceCount("STOR ./docs/b.html"), 1) << Trace();
  const std::string root = Root();
  EXPECT_EQ(Section(Actions(), "Upload Files:"),
            (Lines{"Upload Files:", "=============", "", root + "/a.html uploaded as ./a.html [" + root + "/a.html]",
                   root + "/docs/b.html uploaded as ./docs/b.html [" + root + "/docs/b.html]", "{OK}"}));
}

INSTANTIATE_TEST_SUITE_P(
    Refusals, Refusal,
    ::testing::Values(
        RefusalCase{"rename_refused", "RNTO=553 Cannot rename over a file.",
                    "Warning - the server refused to rename ./.tarnwell-part.a.html to ./a.html (" +
                        ftplib::FtpResultText(FTP4W_ERR_FILE_ACTION) +
                        "), so this and the later files of this run are uploaded directly under their names "
                        "(SafeUpload=0 does so from the start)",
                    3},
        RefusalCase{"temporary_name_refused", "STOR:*.tarnwell-part.*=553 No hidden files here.",
                    "Warning - the server refused the upload to the temporary name ./.tarnwell-part.a.html (" +
                        ftplib::FtpResultText(FTP4W_ERR_REMOTE_FILE) +
                        "), so this and the later files of this run are uploaded directly under their names "
                        "(SafeUpload=0 does so from the start)",
                    3}),
    [](const ::testing::TestParamInfo<RefusalCase> &info) { return info.param.label; });

// A file that fails both ways keeps safe uploads on for the next ones: the
// trouble was not the temporary name.
TEST_F(Publish, AFileThatFailsDirectlyTooKeepsSafeUploads) {
  StartServer({"--refuse", "MKD:*lost*=550 Not here."});
  WriteOld("lost/page.html", "page");
  WriteOld("z.html", "last");
  RunOnce();
  EXPECT_EQ(TraceCount("STOR ./.tarnwell-part.z.html"), 1) << Trace();
  EXPECT_EQ(TraceCount("RNTO ./z.html"), 1) << Trace();
  const Lines errors = Errors();
  EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                          [](const std::string &line) { return line.find("uploaded directly") != std::string::npos; }),
            0);
}

class Retry : public Publish, public ::testing::WithParamInterface<bool> {};

TEST_P(Retry, ADroppedDataConnectionIsRetriedInBothModes) {
  StartServer({"--drop", "STOR:1:65536"});
  settings.SafeUpload = GetParam();
  const std::string big = Pattern(300 * 1024, 3);
  WriteOld("big.bin", big);
  RunOnce();
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "big.bin"), big);
  EXPECT_EQ(Temporaries(server->Root()), Lines{});
  EXPECT_EQ(TraceCount("STOR"), 2) << Trace();
  EXPECT_EQ(TraceCount("RNTO"), GetParam() ? 1 : 0) << Trace();
  EXPECT_EQ(Errors(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Modes, Retry, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool> &info) { return info.param ? "safe" : "direct"; });

// A run cancelled in the middle of an upload leaves the temporary file; the
// next run deletes it (Delete is off) and publishes the page.
TEST_F(Publish, TheNextRunDeletesWhatACancelledUploadLeft) {
  StartServer({"--throttle", "131072"});
  const std::string big = Pattern(2 * 1024 * 1024, 4);
  WriteOld("docs/big.bin", big);
  view = testsupport::RecordingView{};
  view.on_process_messages = [&] {
    if (!run.DisconnectDone && fs::exists(server->Root() / "docs/.tarnwell-part.big.bin")) tarnwell::CancelRun(run);
  };
  run.view = &view;
  tarnwell::RunProfile(run, settings);
  ASSERT_TRUE(run.DisconnectDone);
  ASSERT_FALSE(fs::exists(server->Root() / "docs/big.bin"));
  ASSERT_EQ(Temporaries(server->Root()), Lines{"docs/.tarnwell-part.big.bin"});

  // The same tree on a server without the throttle.
  testsupport::TempDir copy{"tarnwell-server-copy"};
  fs::copy(server->Root(), copy.Path(), fs::copy_options::recursive);
  StartServer({});
  fs::copy(copy.Path(), server->Root(), fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  RunOnce();
  EXPECT_EQ(Temporaries(server->Root()), Lines{});
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "docs/big.bin"), big);
  EXPECT_EQ(Section(Actions(), "Delete Old Files:"),
            (Lines{"Delete Old Files:", "=================", "", "docs/.tarnwell-part.big.bin deleted", "{OK}"}));
  EXPECT_EQ(Errors(), Lines{});
}

// A site file named like a temporary upload is left out: published, the
// next run would take it for an interrupted upload, delete it and send it
// again, run after run.
TEST_F(Publish, ASiteFileWithTheTemporaryPrefixIsLeftOut) {
  StartServer();
  WriteOld("index.html", "home");
  WriteOld(".tarnwell-part.notes.html", "mine");
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"index.html", "home"}}));
  const Lines files = FileLines("locfiles.lst");
  EXPECT_NE(std::find(files.begin(), files.end(),
                      "Left out (the name of an unfinished upload): .tarnwell-part.notes.html"),
            files.end());
  RunOnce();
  EXPECT_EQ(TraceCount("STOR"), 0) << Trace();
  EXPECT_EQ(TraceCount("DELE"), 0) << Trace();
}

// With the library's word on what the server received, a safe upload asks
// no SIZE: a server whose SIZE answers are wrong publishes every file, each
// with one STOR and one rename.
TEST_F(Publish, TheTransferItselfChecksTheSizeAndSizeIsNotAsked) {
  StartServer({"--refuse", "SIZE=213 1"});
  WriteOld("a.html", "first page");
  WriteOld("docs/b.html", Pattern(100 * 1024, 5));
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"a.html", "first page"}, {"docs/b.html", Pattern(100 * 1024, 5)}}));
  EXPECT_EQ(TraceCount("SIZE"), 0) << Trace();
  EXPECT_EQ(TraceCount("STOR ./.tarnwell-part.a.html"), 1) << Trace();
  EXPECT_EQ(TraceCount("RNFR"), 2) << Trace();
  EXPECT_EQ(TraceCount("RNTO"), 2) << Trace();
  EXPECT_EQ(Errors(), Lines{});
}

struct PortAheadCase {
  const char *label;
  std::vector<std::string> server_args;
  int pause_after;
  int asked;  // uploads that asked for their data port on their own
};

void PrintTo(const PortAheadCase &c, std::ostream *os) { *os << c.label; }

class PortAhead : public Publish, public ::testing::WithParamInterface<PortAheadCase> {};

// The rename of one file asks for the next file's data port, unless a pause
// or a time to keep (MFMT, after the rename) comes before that upload.
TEST_P(PortAhead, TheRenameAsksForTheNextUploadsPort) {
  const PortAheadCase &c = GetParam();
  StartServer(c.server_args);
  settings.PauseAfter = c.pause_after;
  settings.PauseFor = 0;
  for (const char *name : {"a.html", "b.html", "c.html", "d.html"}) WriteOld(name, std::string("page ") + name);
  RunOnce();
  EXPECT_EQ(ReadTree(server->Root()), (Tree{{"a.html", "page a.html"},
                                            {"b.html", "page b.html"},
                                            {"c.html", "page c.html"},
                                            {"d.html", "page d.html"}}));
  // Each upload's port was asked for on its own or with the rename before
  // it (the EPSV traced right after that RNTO); none was asked in vain.
  const std::string trace = Trace();
  Lines lines;
  std::istringstream uploads(trace.substr(trace.find("\nSTOR ") + 1));
  for (std::string line; std::getline(uploads, line);) lines.push_back(line);
  int on_its_own = 1, with_a_rename = 0;  // the first file's EPSV came before the first STOR
  for (std::size_t i = 1; i < lines.size(); ++i) {
    if (lines[i] != "EPSV") continue;
    if (lines[i - 1].rfind("RNTO ", 0) == 0) {
      ++with_a_rename;
    } else {
      ++on_its_own;
    }
  }
  EXPECT_EQ(on_its_own, c.asked) << trace;
  EXPECT_EQ(with_a_rename, 4 - c.asked) << trace;
  EXPECT_EQ(TraceCount("STOR"), 4) << trace;
  EXPECT_EQ(TraceCount("RNTO"), 4) << trace;
  EXPECT_EQ(Errors(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(Cases, PortAhead,
                         ::testing::Values(PortAheadCase{"each_rename_asks", {"--no-mlst"}, 0, 1},
                                           // Pauses before the 2nd and the 4th file.
                                           PortAheadCase{"not_before_a_pause", {"--no-mlst"}, 2, 3},
                                           PortAheadCase{"not_before_mfmt", {}, 0, 4}),
                         [](const ::testing::TestParamInfo<PortAheadCase> &info) { return info.param.label; });

// A file that grows after its upload read the end of it: the server holds
// fewer bytes than the file has by the time the upload ends, so the target
// is not replaced (the next run sends the file again) and the run says so.
TEST_F(Publish, AFileThatGrowsWhileItIsSentDoesNotReplaceTheTarget) {
  StartServer({"--throttle", "131072"});
  testsupport::WriteFile(server->Root() / "grow.bin", "old");
  WriteOld("grow.bin", Pattern(512 * 1024, 6));
  int appended = 0;
  view = testsupport::RecordingView{};
  view.on_process_messages = [&] {
    if (appended >= 100 || !fs::exists(server->Root() / ".tarnwell-part.grow.bin")) return;
    std::ofstream(Site() / "grow.bin", std::ios::app | std::ios::binary) << 'x';
    ++appended;
  };
  run.view = &view;
  tarnwell::RunProfile(run, settings);
  ASSERT_GT(appended, 0);
  EXPECT_EQ(testsupport::ReadFile(server->Root() / "grow.bin"), "old");
  EXPECT_EQ(Temporaries(server->Root()), Lines{});
  EXPECT_EQ(TraceCount("RNFR"), 0) << Trace();
  const Lines errors = Errors();
  ASSERT_EQ(errors.size(), 1u) << testing::PrintToString(errors);
  EXPECT_NE(errors[0].find("Error (the server holds "), std::string::npos) << errors[0];
  EXPECT_NE(errors[0].find(" bytes) when uploading file " + Root() + "/grow.bin as ./grow.bin"), std::string::npos)
      << errors[0];
}

}  // namespace
}  // namespace publishtest
