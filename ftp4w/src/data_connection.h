// The data connection of a transfer: passive (EPSV, then PASV) or active
// (EPRT, then PORT). It always joins the host of the control connection.
#pragma once

#include "session.h"

namespace ftp4w::detail {

// Passive: asks for a port and connects to it; c.data holds the connection.
int OpenPassiveData(Session &s, Connection &c);
// Active: listens and announces the port; c.listener waits for the server.
int OpenActiveListener(Session &s, Connection &c);
// Active: takes the server's connection into c.data. Connections from any
// other host are turned away (RFC 2577 section 3: port theft).
WaitResult AcceptActiveData(Session &s, Connection &c, Clock::time_point deadline);

}  // namespace ftp4w::detail
