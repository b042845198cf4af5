/*
 * Finds the FTP library at run time with dlopen, fills a table of function pointers from it by
 * name, and tears both down again. The handle and the table are process-wide state that change
 * together: a load replaces both, an unload empties both, and callers reach the entries through
 * the table. A program starts with the checked load, which ends the process if the library can't
 * be used, and finishes with the unload.
 */
#include <dlfcn.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <string>

#include "ftplib/ftp_binding.h"

namespace ftplib {
namespace {

void *g_handle = nullptr;
EntryPoints g_entries;

// The cast takes its signature from the slot's declared type, but nothing ties the name string to
// the slot, so a mismatched pair would still compile. A name the library lacks makes dlsym return
// null, which leaves the slot empty without failing the load.
template <typename Slot>
void Bind(Slot &slot, const char *name) {
  slot = reinterpret_cast<Slot>(dlsym(g_handle, name));
}

void BindAll() {
  EntryPoints &e = g_entries;
  Bind(e.FtpInit, "FtpInit");
  Bind(e.FtpRelease, "FtpRelease");
  Bind(e.FtpLogin, "FtpLogin");
  Bind(e.FtpOpenConnection, "FtpOpenConnection");
  Bind(e.FtpCloseConnection, "FtpCloseConnection");
  Bind(e.FtpLocalClose, "FtpLocalClose");
  Bind(e.FtpSendUserName, "FtpSendUserName");
  Bind(e.FtpSendPasswd, "FtpSendPasswd");
  Bind(e.FtpHelp, "FtpHelp");
  Bind(e.FtpDeleteFile, "FtpDeleteFile");
  Bind(e.FtpRenameFile, "FtpRenameFile");
  Bind(e.FtpSyst, "FtpSyst");
  Bind(e.FtpCWD, "FtpCWD");
  Bind(e.FtpQuote, "FtpQuote");
  Bind(e.FtpSetType, "FtpSetType");
  Bind(e.FtpCDUP, "FtpCDUP");
  Bind(e.FtpPWD, "FtpPWD");
  Bind(e.FtpMKD, "FtpMKD");
  Bind(e.FtpRMD, "FtpRMD");
  Bind(e.FtpAbort, "FtpAbort");
  Bind(e.FtpFlush, "FtpFlush");
  Bind(e.FtpSendFile, "FtpSendFile");
  Bind(e.FtpRecvFile, "FtpRecvFile");
  Bind(e.FtpAppendToRemoteFile, "FtpAppendToRemoteFile");
  Bind(e.FtpAppendToLocalFile, "FtpAppendToLocalFile");
  Bind(e.FtpGetFileSize, "FtpGetFileSize");
  Bind(e.FtpDir, "FtpDir");
  Bind(e.FtpBytesTransferred, "FtpBytesTransferred");
  Bind(e.FtpBytesToBeTransferred, "FtpBytesToBeTransferred");
  Bind(e.FtpSetDefaultTimeOut, "FtpSetDefaultTimeOut");
  Bind(e.FtpSetDefaultPort, "FtpSetDefaultPort");
  Bind(e.FtpSetAsynchronousMode, "FtpSetAsynchronousMode");
  Bind(e.FtpSetSynchronousMode, "FtpSetSynchronousMode");
  Bind(e.FtpIsAsynchronousMode, "FtpIsAsynchronousMode");
  Bind(e.FtpSetNewDelay, "FtpSetNewDelay");
  Bind(e.FtpSetNewSlices, "FtpSetNewSlices");
  Bind(e.FtpSetPassiveMode, "FtpSetPassiveMode");
  Bind(e.FtpLogTo, "FtpLogTo");
  Bind(e.WEP, "WEP");
  Bind(e.FtpSetVerboseMode, "FtpSetVerboseMode");
  Bind(e.FtpDataPtr, "FtpDataPtr");
  Bind(e.Ftp4wVer, "Ftp4wVer");
  Bind(e.FtpSetSecurityMode, "FtpSetSecurityMode");
  Bind(e.FtpSetCertificatePin, "FtpSetCertificatePin");
  Bind(e.FtpGetServerCertificate, "FtpGetServerCertificate");
  Bind(e.FtpGetSecurityState, "FtpGetSecurityState");
  Bind(e.FtpListToFile, "FtpListToFile");
  Bind(e.FtpNewSession, "FtpNewSession");
  Bind(e.FtpUseSession, "FtpUseSession");
  Bind(e.FtpFreeSession, "FtpFreeSession");
  Bind(e.FtpConfirmedUploadSize, "FtpConfirmedUploadSize");
  Bind(e.FtpRenameFileBeforeTransfer, "FtpRenameFileBeforeTransfer");
  Bind(e.FtpCWDBeforeListing, "FtpCWDBeforeListing");
  Bind(e.FtpMKDMany, "FtpMKDMany");
}

}  // namespace

EntryPoints &Ftp() { return g_entries; }
bool IsFtpLibraryLoaded() { return g_handle != nullptr; }
const char *FtpLibraryFileName() { return "libftp4w.so"; }
// The macros must expand to string literals, since the three parts are joined at compile time. The
// result is appended to a directory that already ends in '/'.
const char *InstalledLibraryPath() { return FTPLIB_PRIVATE_DIR_FROM_PROGRAM "/" FTPLIB_SONAME; }

std::string ProgramFileDirectory() {
  char buffer[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n <= 0) return "./";
  // readlink writes no terminating zero, so the string is built from the returned length.
  std::string path(buffer, static_cast<size_t>(n));
  auto slash = path.rfind('/');
  // The slash is kept: "/opt/app/bin/prog" has its last one at index 12, so 13 characters remain,
  // "/opt/app/bin/".
  return slash == std::string::npos ? std::string("./") : path.substr(0, slash + 1);
}

bool LoadFtpLibraryFrom(const std::string &path) {
  // RTLD_NODELETE: the unload sequence may run from inside the library's own
  // pump callback, with library frames still on the stack; the code must stay
  // mapped until the process ends.
  g_handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  // Cleared before the handle is checked, so a failed load leaves no pointers from an earlier
  // library.
  g_entries = EntryPoints{};
  if (g_handle == nullptr) return false;
  BindAll();
  return true;
}

bool LoadFtpLibrary() {
  const std::string program_dir = ProgramFileDirectory();
  // Beside the program: the build tree and a portable copy.
  if (LoadFtpLibraryFrom(program_dir + FtpLibraryFileName())) return true;
  // An installed copy keeps the library in a private directory of its own.
  if (LoadFtpLibraryFrom(program_dir + InstalledLibraryPath())) return true;
  // A bare name without a slash makes dlopen search; the two attempts above contain one and are
  // taken as paths.
  return LoadFtpLibraryFrom(FtpLibraryFileName());  // the system's library search
}

void StartFtpLibrary(const ProgramBinding &binding) {
  if (!LoadFtpLibrary()) {
    if (binding.show_box) binding.show_box(BoxKind::LoadFailure, "FTP4W", binding.load_failure_text);
    // Reached even when no hook is set, so the caller never continues without a library.
    std::exit(0);
  }
  if (g_entries.Ftp4wVer == nullptr) {
    if (binding.show_box) binding.show_box(BoxKind::VersionFailure, "FTP4W", kVersionFailureText);
    std::exit(0);
  }
}

void UnloadFtpLibrary() {
  if (g_handle == nullptr) return;
  EntryPoints e = g_entries;  // the slots are cleared below; calls use the copy
  // The running transfer is stopped before its connection is closed, and the release comes last
  // because the other calls need the session. Each slot is tested since binding may have left it
  // empty.
  if (e.FtpAbort) e.FtpAbort();
  if (e.FtpFlush) e.FtpFlush();
  if (e.FtpCloseConnection) e.FtpCloseConnection();
  if (e.FtpLocalClose) e.FtpLocalClose();
  if (e.FtpRelease) e.FtpRelease();
  void *handle = g_handle;
  // Emptied before dlclose, so a later CallFtp through the table returns kNoEntryPointResult.
  g_handle = nullptr;
  g_entries = EntryPoints{};
  dlclose(handle);
}

}  // namespace ftplib
