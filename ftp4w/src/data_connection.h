// The data connection of a transfer: passive (EPSV, then PASV) or active
// (EPRT, then PORT). It always joins the host of the control connection.
#pragma once

#include <string>

#include "session.h"

namespace ftp4w::detail {

// Passive: asks for a port and connects to it; c.data holds the connection.
// A port prepared by the command before (and fresh) is used instead of
// asking; when the server no longer takes connections on it, a new one is
// asked for.
int OpenPassiveData(Session &s, Connection &c);
// The command that asks for a passive port on this connection ("EPSV", or
// "PASV" once EPSV was refused); empty where none can be asked.
std::string PassivePortCommand(const Connection &c);
// Keeps the port of a reply to PassivePortCommand for the next transfer.
void KeepPreparedPort(Connection &c, const std::string &command, const Reply &reply);
// Active: listens and announces the port; c.listener waits for the server.
int OpenActiveListener(Session &s, Connection &c);
// Active: takes the server's connection into c.data. Connections from any
// other host are turned away (RFC 2577 section 3: port theft).
WaitResult AcceptActiveData(Session &s, Connection &c, Clock::time_point deadline);

}  // namespace ftp4w::detail
