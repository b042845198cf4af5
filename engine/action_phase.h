// What the four action phases (deletion, removal, directory creation,
// upload) share: their section frame in the session and actions logs, their
// outcome line, and calls into the loaded FTP library (which the connection
// and the remote scan make the same way).
#pragma once

#include <string>

#include "engine/run.h"
#include "ftplib/ftp_binding.h"

namespace tarnwell {

// Session log: the section title and `pointer` (saved); actions log: three
// empty lines, the title, its underline and an empty line (saved).
void OpenActionSection(Run &run, const std::string &title, const std::string &pointer);

// Window-text colour for both labels; when the phase had work (`planned` is
// not 0), "Done" or "Done, but at least one problem occurred" on the label
// and in braces in the session and actions logs; both labels repainted.
void CloseActionSection(Run &run, Label caption, Label progress, int planned, bool ok);

// Calls an entry of the loaded library. After a cancellation from inside the
// library's pump the library is gone: the call gives the binding's
// kNoEntryPointResult instead of jumping through an empty slot.
using ftplib::CallFtp;

// What follows a library call: true while the run goes on. False once the
// run was cancelled meanwhile (Disconnect has run and nothing more may be
// done); an error that the view threw while the library was pumping is
// thrown here, now that the call has returned.
bool RunGoesOn(Run &run);
// The same after pending messages were processed (repaint, Cancel).
bool AfterLibraryCall(Run &run);

}  // namespace tarnwell
