#include <gtest/gtest.h>

#include <random>

#include "engine/run_errors.h"
#include "engine_test_support.h"

namespace enginetest {
namespace {

using testsupport::ReadFile;
using testsupport::RecordingView;
using testsupport::TempDir;

std::string FullRewrite(const std::vector<std::string> &lines) {
  std::string bytes;
  for (const auto &line : lines) bytes += line + "\r\n";
  return bytes;
}

// After every save the file must hold exactly what rewriting all lines
// would give, whatever the pattern of appends and saves.
TEST(LogFile, IncrementalSavesGiveTheBytesOfAFullRewrite) {
  TempDir dir;
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    tarnwell::LogFile log;
    const fs::path path = dir.Path() / "session.log";
    testsupport::WriteFile(path, "left over from an older run, longer than what follows\r\n");
    log.Reset(path);
    for (int step = 0; step < 60; ++step) {
      const int appends = static_cast<int>(random() % 4);
      for (int i = 0; i < appends; ++i) log.Append(std::string(random() % 5, 'a' + static_cast<char>(step % 26)));
      if (random() % 2 == 0) {
        log.Save();
        ASSERT_EQ(ReadFile(path), FullRewrite(log.Lines())) << "round " << round << " step " << step;
      }
    }
    log.Save();
    ASSERT_EQ(ReadFile(path), FullRewrite(log.Lines()));
  }
}

TEST(LogFile, FirstSaveTruncatesAndAChangedFileIsRewritten) {
  TempDir dir;
  const fs::path path = dir.Path() / "errors.log";
  testsupport::WriteFile(path, "an old run's line\r\n");
  tarnwell::LogFile log;
  log.Reset(path);
  log.Save();
  EXPECT_EQ(ReadFile(path), "");  // empty, not the old run's line
  log.Append("one");
  log.Save();
  // Someone truncated the file between two saves: the next save rewrites it.
  testsupport::WriteFile(path, "");
  log.Append("two");
  log.Save();
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\n");
  // ... and also when the file was removed.
  fs::remove(path);
  log.Append("three");
  log.Save();
  EXPECT_EQ(ReadFile(path), "one\r\ntwo\r\nthree\r\n");
}

TEST(LogFile, AFileThatCannotBeCreatedIsAnUnhandledError) {
  TempDir dir;
  tarnwell::LogFile log;
  const fs::path path = dir.Path() / "missing" / "session.log";
  log.Reset(path);
  log.Append("line");
  try {
    log.Save();
    FAIL() << "no error";
  } catch (const tarnwell::UnhandledError &error) {
    EXPECT_EQ(std::string(error.what()), "Cannot create file " + path.string());
  }
}

struct LogsFixture : ::testing::Test {
  TempDir dir;
  RecordingView view;
  tarnwell::RunLogs logs;
  bool Exists(const char *name) const { return fs::exists(dir.Path() / name); }
};

TEST_F(LogsFixture, WithoutAllLogsOnlyTheErrorsLogReachesTheDisk) {
  logs.Begin(dir.Path(), /*all_logs=*/false, &view);
  logs.LogSession("session", true);
  logs.LogAction("action", true);
  logs.LogLocFiles("local", true);
  logs.LogRemFiles("remote", true);
  EXPECT_FALSE(Exists("session.log"));
  EXPECT_FALSE(Exists("errors.log"));
  logs.LogError("problem", false);  // written at once, whatever save says
  EXPECT_EQ(ReadLines(dir.Path() / "errors.log"), std::vector<std::string>{"problem"});
  logs.SaveAtEnd();
  for (const char *name : {"session.log", "actions.log", "locfiles.lst", "remfiles.lst"})
    EXPECT_FALSE(Exists(name)) << name;
  EXPECT_TRUE(logs.ErrorLogged());
}

TEST_F(LogsFixture, WithAllLogsSavedLinesReachTheDiskAndUnsavedOnesWait) {
  logs.Begin(dir.Path(), /*all_logs=*/true, &view);
  logs.LogSession("first", false);
  EXPECT_FALSE(Exists("session.log"));
  logs.LogSession("second", true);
  EXPECT_EQ(ReadLines(dir.Path() / "session.log"), (std::vector<std::string>{"first", "second"}));
  logs.LogAction("pending", false);
  logs.SaveAtEnd();
  EXPECT_EQ(ReadLines(dir.Path() / "actions.log"), std::vector<std::string>{"pending"});
  EXPECT_EQ(ReadFile(dir.Path() / "errors.log"), "");  // written empty at the end
  EXPECT_EQ(ReadFile(dir.Path() / "remfiles.lst"), "");
  EXPECT_FALSE(logs.ErrorLogged());
  // The lists are released: a late line changes nothing on disk.
  logs.LogError("late", false);
  logs.LogSession("late", true);
  EXPECT_EQ(ReadFile(dir.Path() / "errors.log"), "");
  EXPECT_EQ(ReadLines(dir.Path() / "session.log"), (std::vector<std::string>{"first", "second"}));
}

TEST_F(LogsFixture, TheProblemNoticeTurnsMaroonWithItsTextAndStaysSo) {
  logs.Begin(dir.Path(), false, &view);
  logs.LogSession("a", false);
  EXPECT_EQ(view.Colour(tarnwell::Label::LblLog), LabelColour::Green);
  EXPECT_EQ(view.Text(tarnwell::Label::LblLog), "");
  logs.LogError("b", false);
  EXPECT_EQ(view.Colour(tarnwell::Label::LblLog), LabelColour::Maroon);
  EXPECT_EQ(
      view.Text(tarnwell::Label::LblLog),
      "Tarnwell has encountered at least one problem, all errors/warnings will be saved in the file \"errors.log\"");
  // Later session lines leave the problem in its colour.
  logs.LogSession("c", false);
  EXPECT_EQ(view.Colour(tarnwell::Label::LblLog), LabelColour::Maroon);
  EXPECT_EQ(view.Texts(tarnwell::Label::LblLog).size(), 1u);  // the text is never restored
  EXPECT_EQ(view.Colours(tarnwell::Label::LblLog),
            (std::vector<LabelColour>{LabelColour::Green, LabelColour::Maroon, LabelColour::Maroon}));
}

TEST_F(LogsFixture, BeginStartsAfreshAndKeepsNothingOfTheRunBefore) {
  logs.Begin(dir.Path(), true, &view);
  logs.LogError("old", false);
  logs.LogSession("old", true);
  logs.SaveAtEnd();
  logs.Begin(dir.Path(), true, &view);
  EXPECT_FALSE(logs.ErrorLogged());
  logs.LogSession("new", true);
  EXPECT_EQ(ReadLines(dir.Path() / "session.log"), std::vector<std::string>{"new"});
  EXPECT_EQ(logs.Lines(LogKind::Errors).size(), 0u);
}

// A name may hold any byte but "/" and NUL: each logged line must stay one
// line of its file, and a control character must not reach a terminal that
// shows the log.
TEST(OneLogLine, ControlCharactersAreShownAsEscapes) {
  const struct {
    std::string text, line;
  } cases[] = {
      {"plain text, UTF-8 \xc3\xa9 and \\ stay", "plain text, UTF-8 \xc3\xa9 and \\ stay"},
      {"two\nlines", "two\\nlines"},
      {"cr\r\nlf", "cr\\r\\nlf"},
      {"tab\there", "tab\\there"},
      {std::string("nul\0bell\a", 9), "nul\\x00bell\\x07"},
      {"esc\x1b[2Jdel\x7f", "esc\\x1b[2Jdel\\x7f"},
      {"next line \xc2\x85 csi \xc2\x9b", "next line \\u0085 csi \\u009b"},
      {"no-break space \xc2\xa0 stays", "no-break space \xc2\xa0 stays"},
      {"cut \xc2", "cut \xc2"},
  };
  for (const auto &c : cases) EXPECT_EQ(tarnwell::OneLogLine(c.text), c.line) << c.text;
}

// Another program wrote the errors log meanwhile (a second run, refused
// because this one holds the directory, leaves its reason there): the final
// save puts this run's lines back, also when none came after.
TEST_F(LogsFixture, TheFinalSaveRestoresALogChangedMeanwhile) {
  logs.Begin(dir.Path(), /*all_logs=*/true, &view);
  logs.LogError("this run's problem", false);
  logs.LogSession("this run's line", true);
  testsupport::WriteFile(dir.Path() / "errors.log", "another run's reason\r\n");
  testsupport::WriteFile(dir.Path() / "session.log", "");
  logs.SaveAtEnd();
  EXPECT_EQ(ReadFile(dir.Path() / "errors.log"), "this run's problem\r\n");
  EXPECT_EQ(ReadFile(dir.Path() / "session.log"), "this run's line\r\n");
}

TEST_F(LogsFixture, ANameWithALineBreakGivesOneLineInTheErrorsLog) {
  logs.Begin(dir.Path(), /*all_logs=*/true, &view);
  logs.LogError("Error (Bad argument) when uploading file /site/a\nb.html as ./a\nb.html [/site/a\nb.html]", true);
  logs.LogAction("x\ry", true);
  logs.SaveAtEnd();
  EXPECT_EQ(ReadLines(dir.Path() / "errors.log"),
            std::vector<std::string>{
                "Error (Bad argument) when uploading file /site/a\\nb.html as ./a\\nb.html [/site/a\\nb.html]"});
  EXPECT_EQ(ReadFile(dir.Path() / "actions.log"), "x\\ry\r\n");
}

}  // namespace
}  // namespace enginetest
