// A stand-in library for the binding's tests: it exports every entry name
// of the FTP library except Ftp4wVer. Each entry records that it was called
// (the tests read the record through FtpTestCalls) and returns 0.
#include <string>

#include "ftp4w/ftp4w.h"

namespace {

// One record for the loaded image, shared by everyone in the process who has it open. It only
// grows, so a test that wants to see that nothing more was called compares it with the same string
// again.
std::string g_calls;

// Calling FtpAbort and then FtpFlush leaves "FtpAbort;FtpFlush;". Appending may move the string's
// storage, so a pointer got earlier from FtpTestCalls must be fetched again after any entry was
// called. There is no lock: calls must not overlap between threads.
int Called(const char *name) {
  g_calls += name;
  g_calls += ';';
  return 0;
}

}  // namespace

extern "C" {

// The names called so far, each followed by ';'.
FTP4W_API const char *FtpTestCalls(void) { return g_calls.c_str(); }

// The sink is neither kept nor called. As extern "C" functions cannot be overloaded, a parameter
// list that differs from the header's declaration does not compile.
FTP4W_API int FtpInit(const FtpSink *) { return Called("FtpInit"); }
FTP4W_API int FtpRelease(void) { return Called("FtpRelease"); }
FTP4W_API int FtpLogin(const char *, const char *, const char *, const FtpSink *, unsigned) {
  return Called("FtpLogin");
}
FTP4W_API int FtpOpenConnection(const char *) { return Called("FtpOpenConnection"); }
FTP4W_API int FtpCloseConnection(void) { return Called("FtpCloseConnection"); }
FTP4W_API int FtpLocalClose(void) { return Called("FtpLocalClose"); }
// Gives 0, where the real library answers 1 to ask for the password.
FTP4W_API int FtpSendUserName(const char *) { return Called("FtpSendUserName"); }
FTP4W_API int FtpSendPasswd(const char *) { return Called("FtpSendPasswd"); }
FTP4W_API int FtpHelp(const char *, char *, int) { return Called("FtpHelp"); }
FTP4W_API int FtpDeleteFile(const char *) { return Called("FtpDeleteFile"); }
FTP4W_API int FtpRenameFile(const char *, const char *) { return Called("FtpRenameFile"); }
FTP4W_API int FtpSyst(const char *const *) { return Called("FtpSyst"); }
FTP4W_API int FtpCWD(const char *) { return Called("FtpCWD"); }
FTP4W_API int FtpQuote(const char *, char *, int) { return Called("FtpQuote"); }
FTP4W_API int FtpSetType(char) { return Called("FtpSetType"); }
FTP4W_API int FtpCDUP(void) { return Called("FtpCDUP"); }
// The buffer is left as it was despite the 0, so a caller must not read a reply from it unless it
// filled the buffer beforehand. The same goes for FtpHelp, FtpQuote and FtpMKD.
FTP4W_API int FtpPWD(char *, int) { return Called("FtpPWD"); }
FTP4W_API int FtpMKD(const char *, char *, int) { return Called("FtpMKD"); }
FTP4W_API int FtpRMD(const char *) { return Called("FtpRMD"); }
FTP4W_API int FtpAbort(void) { return Called("FtpAbort"); }
FTP4W_API int FtpFlush(void) { return Called("FtpFlush"); }
FTP4W_API int FtpSendFile(const char *, const char *, char, int, const FtpSink *, unsigned) {
  return Called("FtpSendFile");
}
FTP4W_API int FtpRecvFile(const char *, const char *, char, int, const FtpSink *, unsigned) {
  return Called("FtpRecvFile");
}
FTP4W_API int FtpAppendToRemoteFile(const char *, const char *, char, int, const FtpSink *, unsigned) {
  return Called("FtpAppendToRemoteFile");
}
FTP4W_API int FtpAppendToLocalFile(const char *, const char *, char, int, const FtpSink *, unsigned) {
  return Called("FtpAppendToLocalFile");
}
// The size is not written either; the caller's variable keeps its value.
FTP4W_API int FtpGetFileSize(const char *, int64_t *) { return Called("FtpGetFileSize"); }
// No file is made and no line is sent to the sink.
FTP4W_API int FtpDir(const char *, const char *, int, const FtpSink *, unsigned) { return Called("FtpDir"); }
FTP4W_API int64_t FtpBytesTransferred(void) { return Called("FtpBytesTransferred"); }
FTP4W_API int64_t FtpBytesToBeTransferred(void) { return Called("FtpBytesToBeTransferred"); }
FTP4W_API int FtpSetDefaultTimeOut(int) { return Called("FtpSetDefaultTimeOut"); }
FTP4W_API int FtpSetDefaultPort(int) { return Called("FtpSetDefaultPort"); }
FTP4W_API int FtpSetAsynchronousMode(void) { return Called("FtpSetAsynchronousMode"); }
FTP4W_API int FtpSetSynchronousMode(void) { return Called("FtpSetSynchronousMode"); }
// Stays 0 even after FtpSetAsynchronousMode, since no mode is stored.
FTP4W_API int FtpIsAsynchronousMode(void) { return Called("FtpIsAsynchronousMode"); }
FTP4W_API int FtpSetNewDelay(int) { return Called("FtpSetNewDelay"); }
FTP4W_API int FtpSetNewSlices(int, int) { return Called("FtpSetNewSlices"); }
FTP4W_API int FtpSetPassiveMode(int) { return Called("FtpSetPassiveMode"); }
FTP4W_API int FtpLogTo(int) { return Called("FtpLogTo"); }
// Recorded like the others, so an unload that called it would fail the binding test, whose
// expected sequence does not contain it.
FTP4W_API int WEP(int) { return Called("WEP"); }
FTP4W_API int FtpSetVerboseMode(int, const FtpSink *, unsigned) { return Called("FtpSetVerboseMode"); }
// Called returns an int, which does not convert to a pointer; the comma operator runs it for the
// record and then yields the null result.
FTP4W_API const Ftp4wData *FtpDataPtr(void) { return Called("FtpDataPtr"), nullptr; }

}  // extern "C"
