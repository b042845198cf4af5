// The binding to the FTP client library: loads libftp4w at run time, binds its
// 42 entry points and the later entries by name, checks it and unloads it.
// Both programs share it.
#pragma once

#include <functional>
#include <string>

#include "ftp4w/ftp4w.h"

namespace ftplib {

// One slot per entry point, in the order in which they are looked up. A name
// that the library does not export leaves its slot empty (nullptr).
struct EntryPoints {
  decltype(&::FtpInit) FtpInit = nullptr;
  decltype(&::FtpRelease) FtpRelease = nullptr;
  decltype(&::FtpLogin) FtpLogin = nullptr;
  decltype(&::FtpOpenConnection) FtpOpenConnection = nullptr;
  decltype(&::FtpCloseConnection) FtpCloseConnection = nullptr;
  decltype(&::FtpLocalClose) FtpLocalClose = nullptr;
  decltype(&::FtpSendUserName) FtpSendUserName = nullptr;
  decltype(&::FtpSendPasswd) FtpSendPasswd = nullptr;
  decltype(&::FtpHelp) FtpHelp = nullptr;
  decltype(&::FtpDeleteFile) FtpDeleteFile = nullptr;
  decltype(&::FtpRenameFile) FtpRenameFile = nullptr;
  decltype(&::FtpSyst) FtpSyst = nullptr;
  decltype(&::FtpCWD) FtpCWD = nullptr;
  decltype(&::FtpQuote) FtpQuote = nullptr;
  decltype(&::FtpSetType) FtpSetType = nullptr;
  decltype(&::FtpCDUP) FtpCDUP = nullptr;
  decltype(&::FtpPWD) FtpPWD = nullptr;
  decltype(&::FtpMKD) FtpMKD = nullptr;
  decltype(&::FtpRMD) FtpRMD = nullptr;
  decltype(&::FtpAbort) FtpAbort = nullptr;
  decltype(&::FtpFlush) FtpFlush = nullptr;
  decltype(&::FtpSendFile) FtpSendFile = nullptr;
  decltype(&::FtpRecvFile) FtpRecvFile = nullptr;
  decltype(&::FtpAppendToRemoteFile) FtpAppendToRemoteFile = nullptr;
  decltype(&::FtpAppendToLocalFile) FtpAppendToLocalFile = nullptr;
  decltype(&::FtpGetFileSize) FtpGetFileSize = nullptr;
  decltype(&::FtpDir) FtpDir = nullptr;
  decltype(&::FtpBytesTransferred) FtpBytesTransferred = nullptr;
  decltype(&::FtpBytesToBeTransferred) FtpBytesToBeTransferred = nullptr;
  decltype(&::FtpSetDefaultTimeOut) FtpSetDefaultTimeOut = nullptr;
  decltype(&::FtpSetDefaultPort) FtpSetDefaultPort = nullptr;
  decltype(&::FtpSetAsynchronousMode) FtpSetAsynchronousMode = nullptr;
  decltype(&::FtpSetSynchronousMode) FtpSetSynchronousMode = nullptr;
  decltype(&::FtpIsAsynchronousMode) FtpIsAsynchronousMode = nullptr;
  decltype(&::FtpSetNewDelay) FtpSetNewDelay = nullptr;
  decltype(&::FtpSetNewSlices) FtpSetNewSlices = nullptr;
  decltype(&::FtpSetPassiveMode) FtpSetPassiveMode = nullptr;
  decltype(&::FtpLogTo) FtpLogTo = nullptr;
  decltype(&::WEP) WEP = nullptr;
  decltype(&::FtpSetVerboseMode) FtpSetVerboseMode = nullptr;
  decltype(&::FtpDataPtr) FtpDataPtr = nullptr;
  decltype(&::Ftp4wVer) Ftp4wVer = nullptr;
  // FTP over TLS; empty with a library that predates it (callers then offer
  // plain FTP only).
  decltype(&::FtpSetSecurityMode) FtpSetSecurityMode = nullptr;
  decltype(&::FtpSetCertificatePin) FtpSetCertificatePin = nullptr;
  decltype(&::FtpGetServerCertificate) FtpGetServerCertificate = nullptr;
  decltype(&::FtpGetSecurityState) FtpGetSecurityState = nullptr;
  // Listings into a file with a bound, MLSD among them.
  decltype(&::FtpListToFile) FtpListToFile = nullptr;
  // Extra sessions beside the one of FtpInit, for work over several
  // connections at once; empty with an older library (one connection then).
  decltype(&::FtpNewSession) FtpNewSession = nullptr;
  decltype(&::FtpUseSession) FtpUseSession = nullptr;
  decltype(&::FtpFreeSession) FtpFreeSession = nullptr;
  // The size an upload sent whole, confirmed by the server; empty with an
  // older library (callers then ask the server with SIZE).
  decltype(&::FtpConfirmedUploadSize) FtpConfirmedUploadSize = nullptr;
  // A rename that asks for the next transfer's data port on the way; empty
  // with an older library (FtpRenameFile then).
  decltype(&::FtpRenameFileBeforeTransfer) FtpRenameFileBeforeTransfer = nullptr;
  // A change of directory that asks for the next listing's data port on
  // the way; empty with an older library (FtpCWD then).
  decltype(&::FtpCWDBeforeListing) FtpCWDBeforeListing = nullptr;
  // Several MKD in one round trip; empty with an older library (FtpMKD
  // one at a time then).
  decltype(&::FtpMKDMany) FtpMKDMany = nullptr;
};

// The bound entry points of the loaded library (all empty when none is).
EntryPoints &Ftp();
bool IsFtpLibraryLoaded();

// What a call through an empty slot gives: no library is loaded (or it was
// unloaded, as a cancellation from inside the library's own pump does), or
// the loaded one does not export that entry. It is the library's own answer
// to a call before FtpInit, which is the state an unloaded library is in.
inline constexpr int kNoEntryPointResult = FTP4W_ERR_NOT_INITIALISED;

// Calls one entry of the loaded library, `CallFtp(Ftp().FtpCWD, "docs")`,
// and returns its result code; kNoEntryPointResult instead of jumping
// through an empty slot.
template <typename Entry, typename... Args>
int CallFtp(Entry entry, Args... args) {
  return entry != nullptr ? entry(args...) : kNoEntryPointResult;
}

// The library's file name on this platform.
const char *FtpLibraryFileName();
// Where an installed program's library lies, relative to the program's
// directory (the private library directory and the library's versioned name).
const char *InstalledLibraryPath();

// Loads the library from the program's own directory first, then from the
// installed layout's private library directory, then through the system's
// library search, and binds every entry point. False when no library could
// be loaded (nothing is bound then).
bool LoadFtpLibrary();
// Loads the library from one path (tests, or a caller that knows where it is).
bool LoadFtpLibraryFrom(const std::string &path);

// The message boxes of the start check; each program shows them its own way
// (a window, or a line on standard error). caption is always "FTP4W".
enum class BoxKind { LoadFailure, VersionFailure };
using BoxHook = std::function<void(BoxKind kind, const std::string &caption, const std::string &text)>;

struct ProgramBinding {
  std::string load_failure_text;  // the program's own load-failure text
  BoxHook show_box;               // shows a box and returns when it is closed
};

inline constexpr const char *kTarnwellLoadFailureText =
    "Unable to load FTP4W.DLL (either it or Winsock could not be found and initialised)";
inline constexpr const char *kGannetLoadFailureText = "FTP4W.DLL not found";
inline constexpr const char *kVersionFailureText = "Unsupported Version of FTP4W";

// Loads afresh and checks: no library, or one without Ftp4wVer, shows its box
// and ends the program with exit code 0. Returns only when the library is usable.
void StartFtpLibrary(const ProgramBinding &binding);

// Abort, flush, close, local close, release (results ignored), then unload.
// Does nothing when no library is loaded. Safe to call from inside the
// library's own pump callback.
void UnloadFtpLibrary();

// The message text of an FTP result code.
std::string FtpResultText(int code);

// The directory that holds the running program file, with a trailing '/'.
std::string ProgramFileDirectory();

}  // namespace ftplib
