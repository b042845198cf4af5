#include <algorithm>
#include <cctype>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "data_connection.h"
#include "operations.h"

namespace ftp4w::detail {

void CopyOut(const std::string &text, char *buffer, int size) {
  if (buffer == nullptr || size < 1) return;
  const std::size_t n = std::min(text.size(), static_cast<std::size_t>(size - 1));
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

bool QuotedName(const std::string &text, std::string *name) {
  // RFC 959 Appendix II: the name is enclosed in quotes, and a quote inside
  // the name is doubled.
  const auto open = text.find('"');
  if (open == std::string::npos) return false;
  std::string result;
  for (std::size_t i = open + 1; i < text.size(); ++i) {
    if (text[i] != '"') {
      result += text[i];
      continue;
    }
    if (i + 1 < text.size() && text[i + 1] == '"') {
      result += '"';
      ++i;
      continue;
    }
    *name = result;
    return true;
  }
  return false;
}

int ChangeDir(Session &s, Connection &c, const std::string &directory) {
  return s.Command(c, "CWD " + directory, ReplyTo::ChangeDir);
}

int ChangeDirBeforeListing(Session &s, Connection &c, const std::string &directory) {
  // The listing that follows gets its passive port in the same round trip
  // as the change of directory. A refused CWD is the result: the port's
  // reply is read too (so that none is left for the next command) and the
  // port is not kept, so no listing can use it.
  const std::string port_command = s.settings.passive.load() ? PassivePortCommand(c) : "";
  if (port_command.empty()) return ChangeDir(s, c, directory);
  std::vector<Reply> replies;
  const int rc = s.ExchangeInOrder(c, {"CWD " + directory, port_command}, &replies);
  if (replies[0].code == 0) return rc;
  const int cwd_result = MapReply(ReplyTo::ChangeDir, replies[0].code);
  if (rc != 0) return rc;
  if (cwd_result != 0) return cwd_result;
  KeepPreparedPort(c, port_command, replies[1]);
  return 0;
}

int ChangeDirUp(Session &s, Connection &c) { return s.Command(c, "CDUP", ReplyTo::ChangeDir); }

int PrintDir(Session &s, Connection &c, char *buffer, int size) {
  Reply reply;
  const int rc = s.Command(c, "PWD", ReplyTo::PrintDir, &reply);
  if (rc != 0) return rc;
  std::string name;
  if (!QuotedName(reply.FirstLineText(), &name)) {
    CopyOut(reply.Text(), buffer, size);
    return FTP4W_ERR_PWD_UNQUOTED;
  }
  CopyOut(name, buffer, size);
  return 0;
}

int MakeDir(Session &s, Connection &c, const std::string &directory, char *buffer, int size) {
  Reply reply;
  CopyOut("", buffer, size);
  const int rc = s.Command(c, "MKD " + directory, ReplyTo::MakeDir, &reply);
  if (rc != 0) return rc;
  std::string name;
  if (QuotedName(reply.FirstLineText(), &name)) CopyOut(name, buffer, size);
  return 0;
}

int MakeDirs(Session &s, Connection &c, const std::vector<std::optional<std::string>> &directories, int *results) {
  // The commands of a batch go together and the replies are read in their
  // order: the server makes the directories one after the other as it reads
  // them, so a parent earlier in the list is made before its children, and a
  // refused one leaves the others to their own replies, as one call at a
  // time would.
  std::vector<std::string> lines;
  std::vector<std::size_t> sent;  // the position in `directories` of each line
  for (std::size_t i = 0; i < directories.size(); ++i) {
    if (!directories[i]) {
      results[i] = FTP4W_ERR_BAD_PARAMETER;
      continue;
    }
    lines.push_back("MKD " + *directories[i]);
    sent.push_back(i);
  }
  if (lines.empty()) return 0;
  std::vector<Reply> replies;
  const int rc = s.ExchangeInOrder(c, lines, &replies);
  for (std::size_t k = 0; k < sent.size(); ++k)
    results[sent[k]] = replies[k].code == 0 ? rc : MapReply(ReplyTo::MakeDir, replies[k].code);
  return rc;
}

int RemoveDir(Session &s, Connection &c, const std::string &directory) {
  return s.Command(c, "RMD " + directory, ReplyTo::RemoveDir);
}

int DeleteFile(Session &s, Connection &c, const std::string &path) {
  return s.Command(c, "DELE " + path, ReplyTo::Delete);
}

int RenameFile(Session &s, Connection &c, const std::string &from, const std::string &to, bool prepare_transfer) {
  if (c.rename_pending) {
    // The server may still hold the source of an earlier RNFR: RNTO only
    // after this RNFR was accepted.
    const int rc = s.Command(c, "RNFR " + from, ReplyTo::RenameFrom);
    if (rc != 0) return rc;
    c.rename_pending = false;
    return s.Command(c, "RNTO " + to, ReplyTo::RenameTo);
  }
  // Both at once, one round trip. When RNFR is refused, the server holds no
  // source and answers RNTO with 503: nothing is renamed, and both replies
  // are read so that none is left for the next command.
  // A transfer that follows gets its passive port in the same round trip.
  std::vector<std::string> lines = {"RNFR " + from, "RNTO " + to};
  const std::string port_command = prepare_transfer && s.settings.passive.load() ? PassivePortCommand(c) : "";
  if (!port_command.empty()) lines.push_back(port_command);
  std::vector<Reply> replies;
  const int rc = s.ExchangeInOrder(c, lines, &replies);
  if (replies[0].code == 0) return rc;
  const int from_result = MapReply(ReplyTo::RenameFrom, replies[0].code);
  if (from_result != 0) return from_result;
  if (replies[1].code == 0) return rc;
  if (!port_command.empty() && replies[2].code != 0) KeepPreparedPort(c, port_command, replies[2]);
  return MapReply(ReplyTo::RenameTo, replies[1].code);
}

namespace {

// The command word of a line sent unchanged, in capitals.
std::string CommandWord(const std::string &line) {
  std::string word;
  for (char ch : line) {
    if (ch == ' ') {
      if (word.empty()) continue;
      break;
    }
    word += static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  }
  return word;
}

}  // namespace

int Quote(Session &s, Connection &c, const std::string &line, char *buffer, int size) {
  Reply reply;
  const std::string word = CommandWord(line);
  if (word == "RNFR") c.rename_pending = true;  // kept through a refusal: an older source may still wait
  if (word == "RNTO") c.rename_pending = false;
  int rc = s.Exchange(c, line, &reply);
  // A command that opens a data connection is not ours to follow: its
  // preliminary reply is passed on, and the final one waits for the next call.
  if (rc != 0) return rc;
  CopyOut(reply.Text(), buffer, size);
  return MapReply(ReplyTo::Quote, reply.code);
}

int Help(Session &s, Connection &c, const std::string &argument, char *buffer, int size) {
  Reply reply;
  const int rc = s.Exchange(c, argument.empty() ? "HELP" : "HELP " + argument, &reply);
  if (rc != 0) return rc;
  CopyOut(reply.Text(), buffer, size);
  return MapReply(ReplyTo::Help, reply.code);
}

int System(Session &s, Connection &c, const char *const *names) {
  constexpr int kMaxSystemNames = 1000;
  Reply reply;
  const int rc = s.Command(c, "SYST", ReplyTo::System, &reply);
  if (rc != 0) return rc;
  // "215 UNIX Type: L8": the system type is the first word of the text.
  std::string type;
  for (char ch : reply.FirstLineText()) {
    if (ch == ' ') {
      if (type.empty()) continue;
      break;
    }
    type += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  }
  if (names == nullptr) return FTP4W_ERR_SYSTEM_NOT_LISTED;
  // At most kMaxSystemNames entries are looked at: the bound comes before
  // the read, so a list without its empty end is never read past.
  for (int i = 0; i < kMaxSystemNames && names[i] != nullptr && names[i][0] != '\0'; ++i) {
    std::string name = names[i];
    for (char &ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (name == type) return i;
  }
  return FTP4W_ERR_SYSTEM_NOT_LISTED;
}

int SetType(Session &s, Connection &c, char type) {
  const int rc = s.Command(c, std::string("TYPE ") + type, ReplyTo::Type);
  c.type = rc == 0 ? type : 0;
  return rc;
}

int FileSize(Session &s, Connection &c, const std::string &remote, int64_t *size) {
  // RFC 3659 section 4: the size depends on the type; binary gives the
  // octets as stored.
  if (c.type != 'I') {
    const int rc = SetType(s, c, 'I');
    if (rc != 0) return rc;
  }
  Reply reply;
  const int rc = s.Command(c, "SIZE " + remote, ReplyTo::Size, &reply);
  if (rc != 0) return rc;
  const std::string text = reply.FirstLineText();
  int64_t value = 0;
  std::size_t digits = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') break;
    if (++digits > 18) return FTP4W_ERR_UNEXPECTED_REPLY;
    value = value * 10 + (ch - '0');
  }
  if (digits == 0) return FTP4W_ERR_UNEXPECTED_REPLY;
  if (size != nullptr) *size = value;
  return 0;
}

}  // namespace ftp4w::detail
