// The reply reader: replies fed whole, byte by byte and in two halves at
// every offset must come out the same.
#include "reply_reader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using ftp4w::detail::Reply;
using ftp4w::detail::ReplyReader;

// What a reader gave, in a form that compares as a whole. The defaulted equality takes in every
// field, so one added later is compared too.
struct Outcome {
  std::vector<int> codes;
  std::vector<std::vector<std::string>> lines;
  ReplyReader::State state = ReplyReader::State::Ok;
  bool operator==(const Outcome &) const = default;
};

// Takes out the replies that are complete so far and adds them to the outcome passed in, so
// results build up over several feeds. The state is read after the last reply is out:
// good_then_bad must give its 200 and still end as Malformed.
Outcome Drain(ReplyReader &reader, Outcome outcome) {
  Reply reply;
  while (reader.Next(&reply)) {
    outcome.codes.push_back(reply.code);
    outcome.lines.push_back(reply.lines);
  }
  outcome.state = reader.CurrentState();
  return outcome;
}

// The cuts are offsets into the input in ascending order; a smaller one after a larger would make
// the unsigned difference below wrap. What follows the last cut is fed at the end, so no cuts
// means the whole input at once. With "200\r\n" and a cut at 4, the reader gets "200\r" and then
// "\n".
Outcome FeedInPieces(const std::string &input, const std::vector<std::size_t> &cuts) {
  ReplyReader reader;
  Outcome outcome;
  std::size_t from = 0;
  for (std::size_t cut : cuts) {
    reader.Feed(std::string_view(input).substr(from, cut - from));
    outcome = Drain(reader, outcome);
    from = cut;
  }
  reader.Feed(std::string_view(input).substr(from));
  return Drain(reader, outcome);
}

struct Case {
  const char *name;
  std::string input;
  std::vector<int> codes;
  std::vector<std::vector<std::string>> lines;
  ReplyReader::State state;
};

const std::vector<Case> &Cases() {
  static const std::vector<Case> cases = {
      {"single_line", "220 ready\r\n", {220}, {{"220 ready"}}, ReplyReader::State::Ok},
      {"code_only", "200\r\n", {200}, {{"200"}}, ReplyReader::State::Ok},
      {"bare_line_feed", "200 ok\n", {200}, {{"200 ok"}}, ReplyReader::State::Ok},
      {"two_replies",
       "150 opening\r\n226 done\r\n",
       {150, 226},
       {{"150 opening"}, {"226 done"}},
       ReplyReader::State::Ok},
      {"multi_line",
       "211-Features:\r\n UTF8\r\n SIZE\r\n211 End\r\n",
       {211},
       {{"211-Features:", " UTF8", " SIZE", "211 End"}},
       ReplyReader::State::Ok},
      // Inner lines that start with the code and '-' or another code do not end it.
      {"multi_line_inner_codes",
       "214-help\r\n214-more\r\n200 not the end\r\n214 end\r\n",
       {214},
       {{"214-help", "214-more", "200 not the end", "214 end"}},
       ReplyReader::State::Ok},
      {"incomplete_is_held", "257 \"/a\" cre", {}, {}, ReplyReader::State::Ok},
      {"incomplete_multi_line", "230-welcome\r\nto the", {}, {}, ReplyReader::State::Ok},
      {"no_code", "hello\r\n", {}, {}, ReplyReader::State::Malformed},
      {"two_digits", "20 x\r\n", {}, {}, ReplyReader::State::Malformed},
      {"code_out_of_range", "099 x\r\n", {}, {}, ReplyReader::State::Malformed},
      {"letter_after_code", "200x\r\n", {}, {}, ReplyReader::State::Malformed},
      {"good_then_bad", "200 ok\r\nbad\r\n", {200}, {{"200 ok"}}, ReplyReader::State::Malformed},
      {"overlong_line",
       "200 " + std::string(ReplyReader::kMaxLineBytes, 'x') + "\r\n",
       {},
       {},
       ReplyReader::State::TooLong},
  };
  return cases;
}

TEST(ReplyReader, SameResultForEverySplit) {
  for (const Case &c : Cases()) {
    SCOPED_TRACE(c.name);
    const Outcome expected{c.codes, c.lines, c.state};
    EXPECT_EQ(FeedInPieces(c.input, {}), expected) << "whole";
    std::vector<std::size_t> every_byte;
    // Cuts start at 1, so no piece is empty, and the last byte goes in as the rest: 5 bytes give 4
    // cuts and 5 pieces.
    for (std::size_t i = 1; i < c.input.size(); ++i) every_byte.push_back(i);
    EXPECT_EQ(FeedInPieces(c.input, every_byte), expected) << "byte by byte";
    // Offsets 0 and size() feed an empty piece first or last, which must change nothing.
    for (std::size_t i = 0; i <= c.input.size(); ++i) {
      EXPECT_EQ(FeedInPieces(c.input, {i}), expected) << "halves at " << i;
    }
  }
}

TEST(ReplyReader, EndlessMultiLineReplyIsCut) {
  ReplyReader reader;
  reader.Feed("200-start\r\n");
  // The '-' after the code keeps the reply open. A line is 1006 bytes with its end, so the loop
  // offers about a million bytes and stops as soon as the reader gives up.
  const std::string line = "200-" + std::string(1000, 'y') + "\r\n";
  for (int i = 0; i < 1000 && reader.CurrentState() == ReplyReader::State::Ok; ++i) reader.Feed(line);
  EXPECT_EQ(reader.CurrentState(), ReplyReader::State::TooLong);
  EXPECT_FALSE(reader.HasReply());
}

// Lines that hold little or nothing still cost memory each: a reply of
// empty or one-character lines is cut as well, and long before it reaches
// millions of lines.
TEST(ReplyReader, MultiLineReplyOfShortLinesIsCut) {
  for (const std::string line : {"\r\n", "\n", "x\r\n", " \r\n"}) {
    SCOPED_TRACE(testing::PrintToString(line));
    ReplyReader reader;
    reader.Feed("211-start\r\n");
    std::string block;
    for (int i = 0; i < 1000; ++i) block += line;
    int fed = 0;
    // The block in which the cut falls is counted too, so the bound of 200 below means at most
    // 200,000 lines, out of the million this loop could feed.
    for (; fed < 1000 && reader.CurrentState() == ReplyReader::State::Ok; ++fed) reader.Feed(block);
    EXPECT_EQ(reader.CurrentState(), ReplyReader::State::TooLong);
    EXPECT_LE(fed, 200) << "thousand-line blocks fed before the cut";
    EXPECT_FALSE(reader.HasReply());
  }
  // A long reply of ordinary lines within the bounds is whole.
  ReplyReader reader;
  reader.Feed("211-start\r\n");
  for (int i = 0; i < 2000; ++i) reader.Feed(" feature " + std::to_string(i) + "\r\n");
  reader.Feed("211 end\r\n");
  Reply reply;
  ASSERT_TRUE(reader.Next(&reply));
  // The 2000 inner lines and the first and last one.
  EXPECT_EQ(reply.lines.size(), 2002u);
}

TEST(ReplyReader, FloodOfUnaskedRepliesIsCut) {
  ReplyReader reader;
  // Nothing calls Next, so finished replies pile up. They are just 8 bytes each, 8000 in all, far
  // less than the long reply above that passes, so size alone cannot be what stops them.
  for (int i = 0; i < 1000; ++i) reader.Feed("200 ok\r\n");
  EXPECT_EQ(reader.CurrentState(), ReplyReader::State::TooLong);
}

TEST(ReplyReader, TextHelpers) {
  ReplyReader reader;
  reader.Feed("257 \"/a b\" created\r\n");
  Reply reply;
  ASSERT_TRUE(reader.Next(&reply));
  // FirstLineText leaves out the code and the blank after it, while Text keeps them; neither
  // touches the quotes.
  EXPECT_EQ(reply.FirstLineText(), "\"/a b\" created");
  EXPECT_EQ(reply.Text(), "257 \"/a b\" created");
}

}  // namespace
