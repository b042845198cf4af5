// The small parsers: passive replies, host arguments, line ends, and the
// reply-to-result table.
#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>

#include "exception_result.h"
#include "fingerprint.h"
#include "host_address.h"
#include "line_ends.h"
#include "passive_reply.h"
#include "result_table.h"

namespace {

using namespace ftp4w::detail;

// The port comes from the last two of the six numbers, high byte first: 4,1 gives 4 * 256 + 1 =
// 1025. The result holds a port and no address, so the first four numbers are checked but not
// reported.
TEST(PassiveReply, Pasv) {
  struct Case {
    const char *text;
    std::optional<int> port;
  };
  // The six numbers count with or without parentheses. A number above 255, a missing sixth number
  // and port 0 give no port. 1270 must not be read from its middle: 70,0,0,1,1,1 would be six
  // valid numbers and give port 257.
  const Case cases[] = {
      {"Entering Passive Mode (127,0,0,1,200,10).", 200 * 256 + 10},
      {"Entering Passive Mode 10,1,2,3,0,21", 21},  // RFC 1123: no parentheses
      {"=127,0,0,1,4,1", 1025},
      {"Entering Passive Mode (127,0,0,1,256,10).", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,200).", std::nullopt},
      {"Entering Passive Mode (127,0,0,1,0,0).", std::nullopt},
      {"Entering Passive Mode (1270,0,0,1,1,1).", std::nullopt},
      {"Entering Passive Mode", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(ParsePasvPort(c.text), c.port) << c.text;
}

// Here the port is one decimal number inside parentheses, with three delimiters before it and one
// after it.
TEST(PassiveReply, Epsv) {
  struct Case {
    const char *text;
    std::optional<int> port;
  };
  // The delimiter need not be '|', as the row with '!' shows, but a digit will not do: 1116441
  // would otherwise read as three delimiters, port 644 and a last delimiter. Ports run from 1 to
  // 65535. The lone parenthesis ends the text where the delimiters would start, so the parser has
  // to watch the length there.
  const Case cases[] = {
      {"Entering Extended Passive Mode (|||6446|)", 6446},
      {"Extended (!!!65535!)", 65535},
      {"Entering Extended Passive Mode (|||65536|)", std::nullopt},
      {"Entering Extended Passive Mode (|||0|)", std::nullopt},
      {"Entering Extended Passive Mode (||6446|)", std::nullopt},
      {"Entering Extended Passive Mode (|||6446)", std::nullopt},
      {"Entering Extended Passive Mode (|||6446|", std::nullopt},
      {"Entering Extended Passive Mode (1116441)", std::nullopt},
      {"Entering Extended Passive Mode (|||1234567|)", std::nullopt},
      {"(", std::nullopt},
  };
  for (const auto &c : cases) EXPECT_EQ(ParseEpsvPort(c.text), c.port) << c.text;
}

TEST(HostAddress, Forms) {
  struct Case {
    const char *text;
    bool ok;
    const char *host;
    int port;
  };
  // A single colon parts host and port. With more colons and no brackets the whole text is an IPv6
  // address: 2001:db8::1 must not lose its last group to a port 1. Brackets allow a port after
  // such an address and are not part of the host. A colon with no valid port behind it is an
  // error, not a reason to take the default.
  const Case cases[] = {
      {"ftp.example.org", true, "ftp.example.org", 21},
      {"ftp.example.org:2121", true, "ftp.example.org", 2121},
      {"192.0.2.1:21000", true, "192.0.2.1", 21000},
      {"[2001:db8::1]:990", true, "2001:db8::1", 990},
      {"[::1]", true, "::1", 21},
      {"2001:db8::1", true, "2001:db8::1", 21},
      {"  host  ", true, "host", 21},
      {"host:", false, "", 0},
      {"host:0", false, "", 0},
      {"host:65536", false, "", 0},
      {"host:12a", false, "", 0},
      {":21", false, "", 0},
      {"[::1", false, "", 0},
      {"[]:21", false, "", 0},
      {"[::1]21", false, "", 0},
      {"", false, "", 0},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.text);
    // 21 is the port for a text that names none.
    const auto split = SplitHostAndPort(c.text, 21);
    // ASSERT and not EXPECT: a mismatch leaves the test here, so the lines below do not read an
    // empty optional.
    ASSERT_EQ(split.has_value(), c.ok);
    // A refused row has no result to compare; its host and port are fillers.
    if (!c.ok) continue;
    EXPECT_EQ(split->host, c.host);
    EXPECT_EQ(split->port, c.port);
  }
}

TEST(Fingerprint, TypedAndPastedForms) {
  // 64 hexadecimal digits, the 32 bytes of a SHA-256 digest.
  const std::string hex = "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF";
  std::string colons;
  // A colon goes before each pair but the first, where i is 0. The 32 pairs and 31 colons make 95
  // characters.
  for (std::size_t i = 0; i < hex.size(); i += 2) colons += (i ? ":" : "") + hex.substr(i, 2);
  std::string lower = colons;
  for (char &ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  struct Case {
    std::string text;
    // Empty where the text is refused.
    std::string canonical;
  };
  // Accepted forms come out in one spelling, upper case without colons, so that fingerprints can
  // be compared as strings. The row with G still has 64 characters and the one with the doubled
  // colon still 95, so a check of the length alone would let both pass.
  const Case cases[] = {
      {"SHA256:" + hex, "SHA256:" + hex},
      {hex, "SHA256:" + hex},
      {"sha256:" + lower, "SHA256:" + hex},
      {"  SHA256:" + colons + " ", "SHA256:" + hex},
      {"SHA256:" + hex.substr(2), ""},        // too short
      {"SHA256:" + hex + "00", ""},           // too long
      {"SHA1:" + hex, ""},                    // another digest
      {"SHA256:" + hex.substr(1) + "G", ""},  // not hex
      {"SHA256::" + colons.substr(1), ""},    // a colon inside a pair
      {"SHA256:" + colons + ":", ""},         // a trailing colon
      {"", ""},
  };
  for (const Case &c : cases) EXPECT_EQ(CanonicalFingerprint(c.text), c.canonical) << c.text;
}

TEST(LineEnds, SameResultForEverySplit) {
  // Each field is the input of one direction and the expected output of the other.
  struct Case {
    std::string local;
    std::string network;
  };
  const Case to_network[] = {{"a\nb\n", "a\r\nb\r\n"}, {"a\r\nb", "a\r\nb"}, {"\n\n", "\r\n\r\n"}, {"", ""}};
  for (const auto &c : to_network) {
    // Both ends are included, so one piece may be empty, and the empty text still gets one pass.
    // The hardest cut falls between CR and LF: the converter has to remember the CR from the first
    // piece, or it would put a second one before the LF.
    for (std::size_t cut = 0; cut <= c.local.size(); ++cut) {
      ToNetworkLineEnds converter;
      std::string out, piece;
      converter.Convert(std::string_view(c.local).substr(0, cut), &piece);
      out += piece;
      // The piece still holds the first half's output here. Convert has to replace it, not append,
      // or that half would count twice.
      converter.Convert(std::string_view(c.local).substr(cut), &piece);
      out += piece;
      EXPECT_EQ(out, c.network) << cut;
    }
  }
  // A CR is dropped before an LF and kept elsewhere, be it between two letters or at the very end.
  const Case to_local[] = {{"a\nb\n", "a\r\nb\r\n"}, {"a\rb\n", "a\rb\r\n"}, {"x\r", "x\r"}, {"\n", "\r\n"}};
  for (const auto &c : to_local) {
    for (std::size_t cut = 0; cut <= c.network.size(); ++cut) {
      ToLocalLineEnds converter;
      std::string out, piece;
      converter.Convert(std::string_view(c.network).substr(0, cut), &piece);
      out += piece;
      converter.Convert(std::string_view(c.network).substr(cut), &piece);
      out += piece;
      // After a last CR, only the end of the input shows that no LF follows. Finish gives what was
      // held back for that reason, and has to leave the piece empty when nothing was, since its
      // content is added once more.
      converter.Finish(&piece);
      out += piece;
      EXPECT_EQ(out, c.local) << cut;
    }
  }
}

// The mapping as the public header documents it.
// An exception inside the library: resource shortages keep codes of their
// own, anything else is an internal fault whose text goes to the trace.
TEST(ExceptionResult, EachKindHasItsCodeAndSaysWhatHappened) {
  struct Case {
    const char *name;
    // A function per row, because the type thrown differs and one row throws a plain int.
    std::function<void()> thrower;
    int code;
    std::string what;
  };
  // The system_error row takes its expected text from an equal exception, since the wording of the
  // error belongs to the standard library.
  const Case cases[] = {
      {"bad_alloc", [] { throw std::bad_alloc(); }, FTP4W_ERR_NO_MEMORY, "out of memory"},
      {"system_error",
       [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread"); },
       FTP4W_ERR_NO_THREAD,
       std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again), "thread").what()},
      {"logic_error", [] { throw std::out_of_range("index 7 past the end"); }, FTP4W_ERR_UNEXPECTED_REPLY,
       "index 7 past the end"},
      {"not_an_exception", [] { throw 42; }, FTP4W_ERR_UNEXPECTED_REPLY, "an unknown exception"},
  };
  for (const Case &c : cases) {
    // Code 0 with an empty text matches no row, so a thrower that did not throw would fail the
    // test.
    ExceptionResult result{0, ""};
    try {
      c.thrower();
    } catch (...) {
      // The exception is current only inside the handler, so the call has to stand here and not
      // after it.
      result = DescribeCurrentException();
    }
    EXPECT_EQ(result.code, c.code) << c.name;
    EXPECT_EQ(result.what, c.what) << c.name;
  }
}

TEST(ResultTable, DocumentedMapping) {
  struct Case {
    ReplyTo to;
    int code;
    // 0 for success, an FTP4W_ERR_ code, a positive answer such as 1 or 2 for a login that needs
    // more, the reply code itself, or one of the two markers kPreliminary and kFallBack.
    int result;
  };
  // The same reply means different things to different commands: 550 is FTP4W_ERR_FILE_ACTION for
  // a directory change, FTP4W_ERR_REMOTE_FILE for the start of a transfer, and simply 550 for a
  // quoted command. A reply that does not fit its command, such as 220 to User, is an unexpected
  // one.
  const Case cases[] = {
      {ReplyTo::Greeting, 220, 0},
      {ReplyTo::Greeting, 120, kPreliminary},
      {ReplyTo::Greeting, 421, FTP4W_ERR_NO_FTP_SERVER},
      {ReplyTo::User, 230, 0},
      {ReplyTo::User, 331, 1},
      {ReplyTo::User, 332, 2},
      {ReplyTo::User, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Pass, 230, 0},
      {ReplyTo::Pass, 202, 0},
      {ReplyTo::Pass, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Pass, 421, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Pass, 332, 2},
      {ReplyTo::ChangeDir, 250, 0},
      {ReplyTo::ChangeDir, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::ChangeDir, 450, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::MakeDir, 257, 0},
      {ReplyTo::MakeDir, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::RemoveDir, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::Delete, 250, 0},
      {ReplyTo::Delete, 450, FTP4W_ERR_DELETE_TEMPORARY},
      {ReplyTo::Delete, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::RenameFrom, 350, 0},
      {ReplyTo::RenameFrom, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::RenameTo, 553, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::Size, 213, 0},
      {ReplyTo::Size, 550, FTP4W_ERR_FILE_ACTION},
      {ReplyTo::Type, 200, 0},
      {ReplyTo::Type, 504, FTP4W_ERR_TYPE_REFUSED},
      {ReplyTo::PrintDir, 257, 0},
      {ReplyTo::PrintDir, 502, FTP4W_ERR_CANNOT_ACT},
      {ReplyTo::TransferStart, 150, kPreliminary},
      {ReplyTo::TransferStart, 125, kPreliminary},
      {ReplyTo::TransferStart, 550, FTP4W_ERR_REMOTE_FILE},
      {ReplyTo::TransferStart, 553, FTP4W_ERR_REMOTE_FILE},
      {ReplyTo::TransferStart, 450, FTP4W_ERR_REMOTE_FILE},
      {ReplyTo::TransferStart, 451, FTP4W_ERR_REMOTE_FILE},
      {ReplyTo::TransferStart, 452, FTP4W_ERR_REMOTE_FILE},
      {ReplyTo::TransferStart, 425, FTP4W_ERR_TRANSFER_REFUSED},
      {ReplyTo::TransferStart, 552, FTP4W_ERR_TRANSFER_REFUSED},
      {ReplyTo::TransferStart, 226, FTP4W_ERR_UNEXPECTED_REPLY},
      {ReplyTo::TransferEnd, 226, 0},
      {ReplyTo::TransferEnd, 250, 0},
      {ReplyTo::TransferEnd, 426, FTP4W_ERR_UNEXPECTED_REPLY},
      {ReplyTo::TransferEnd, 451, FTP4W_ERR_UNEXPECTED_REPLY},
      {ReplyTo::TransferEnd, 150, FTP4W_ERR_CANNOT_ACT},
      {ReplyTo::Passive, 229, 0},
      {ReplyTo::Passive, 227, 0},
      {ReplyTo::Passive, 500, kFallBack},
      {ReplyTo::Active, 200, 0},
      {ReplyTo::Active, 522, kFallBack},
      {ReplyTo::System, 215, 0},
      {ReplyTo::System, 502, FTP4W_ERR_CANNOT_ACT},
      {ReplyTo::Help, 214, 0},
      {ReplyTo::Help, 502, 502},
      {ReplyTo::Quote, 200, 200},
      {ReplyTo::Quote, 550, 550},
      {ReplyTo::Quit, 221, 0},
      {ReplyTo::Quit, 500, 0},
      {ReplyTo::ChangeDir, 150, FTP4W_ERR_UNEXPECTED_REPLY},
      {ReplyTo::User, 220, FTP4W_ERR_UNEXPECTED_REPLY},
      // 530 "not logged in" to anything that needs a login is the login's failure.
      {ReplyTo::Passive, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Active, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::TransferStart, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Type, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::ChangeDir, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::System, 530, FTP4W_ERR_LOGIN_REFUSED},
      {ReplyTo::Quote, 530, 530},
      {ReplyTo::TransferEnd, 530, FTP4W_ERR_UNEXPECTED_REPLY},
  };
  for (const auto &c : cases) {
    EXPECT_EQ(MapReply(c.to, c.code), c.result) << static_cast<int>(c.to) << " " << c.code;
  }
}

}  // namespace
