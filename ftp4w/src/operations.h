// The operations behind the exported calls, one group per source file:
// connection_ops.cpp (open, login, quit), command_ops.cpp (directory and file
// commands, QUOTE, HELP, SYST, TYPE, SIZE), transfer.cpp (transfers and
// listings). Each returns 0 or a result code.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "session.h"

namespace ftp4w::detail {

int OpenConnection(Session &s, const std::string &host);
int SendUserName(Session &s, Connection &c, const std::string &user);
// Wipes its copy of the password when done; from the first password on the
// process does not dump core.
int SendPasswd(Session &s, Connection &c, const char *password);
// Open, USER and PASS in one.
int Login(Session &s, const std::string &host, const std::string &user, const char *password);
// QUIT (a failure to answer does not matter), then close.
int Quit(Session &s, Connection &c);

int ChangeDir(Session &s, Connection &c, const std::string &directory);
// CWD for a caller whose next call on this session is a listing (see
// FtpCWDBeforeListing).
int ChangeDirBeforeListing(Session &s, Connection &c, const std::string &directory);
int ChangeDirUp(Session &s, Connection &c);
int PrintDir(Session &s, Connection &c, char *buffer, int size);
int MakeDir(Session &s, Connection &c, const std::string &directory, char *buffer, int size);
// MKD for each directory, in one round trip; results[i] is MakeDir's result
// for directories[i] (FTP4W_ERR_BAD_PARAMETER for an empty entry, which is
// not sent). Returns 0 when every reply was read.
int MakeDirs(Session &s, Connection &c, const std::vector<std::optional<std::string>> &directories, int *results);
int RemoveDir(Session &s, Connection &c, const std::string &directory);
int DeleteFile(Session &s, Connection &c, const std::string &path);
// prepare_transfer: the caller's next call is a transfer, whose passive port
// is asked for in the same round trip (see OpenPassiveData).
int RenameFile(Session &s, Connection &c, const std::string &from, const std::string &to,
               bool prepare_transfer = false);
int Quote(Session &s, Connection &c, const std::string &line, char *buffer, int size);
int Help(Session &s, Connection &c, const std::string &argument, char *buffer, int size);
int System(Session &s, Connection &c, const char *const *names);
int SetType(Session &s, Connection &c, char type);
int FileSize(Session &s, Connection &c, const std::string &remote, int64_t *size);

// Copies text into a caller's buffer of size bytes (terminator included),
// cut to fit; nothing when the buffer is null or size is below 1.
void CopyOut(const std::string &text, char *buffer, int size);
// The name in a 257 reply (RFC 959 Appendix II): the text after the first
// quote up to the next quote that is not doubled, with doubled quotes made
// single; what follows that closing quote is not part of it. False when the
// reply has no opening or no closing quote.
bool QuotedName(const std::string &text, std::string *name);

}  // namespace ftp4w::detail
