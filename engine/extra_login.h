// Logging in an extra connection of the run (the remote scan's and the
// upload phase's), on the session the calling thread has chosen.
#pragma once

namespace tarnwell {

struct Run;

// Opens the connection and logs in as the run's own connection did (the
// security and the other settings came with the session), with the copy of
// the password the login phase kept. The result code; a server that asks
// for more than the password refuses the login.
int LogInExtraConnection(const Run &run);

}  // namespace tarnwell
