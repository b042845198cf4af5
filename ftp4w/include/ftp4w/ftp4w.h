/*
 * ftp4w.h - public C interface of the FTP client library (libftp4w).
 *
 * The library is a complete FTP client (RFC 959, with RFC 2428 EPSV/EPRT for
 * IPv6, RFC 3659 SIZE and RFC 4217 FTP over TLS). It is loaded at run time by name and bound entry
 * point by entry point; every entry below is exported with C linkage and never
 * lets an exception escape.
 *
 * Message sinks
 * -------------
 * Where a caller would hand a window to the library, it hands an FtpSink: a
 * context pointer and two callbacks.
 *   post(context, message, wparam, lparam)  delivers one notification;
 *   pump(context)                           lets the caller process its own
 *                                           pending events.
 * In synchronous mode (FtpSetSynchronousMode) every call returns when it has
 * finished and calls the pump of the sink given to FtpInit at least every
 * 100 ms while it waits (connecting, reading a reply, transferring). The pump may call
 * FtpAbort, and it may even run the whole unload sequence (FtpAbort,
 * FtpFlush, FtpCloseConnection, FtpLocalClose, FtpRelease); the interrupted
 * call then returns -1 or 1003 without touching released state.
 * In asynchronous mode (the mode after FtpInit) the listing and transfer
 * calls that are given a sink and a message number (and, for transfers, a
 * notify flag) start a worker thread and return 0 at once; the
 * worker posts every listing line, progress step and the end to that sink.
 * post may then be called from the worker thread: the sink must copy what it
 * needs and hand it to its own thread. Text passed as lparam (a const char*
 * cast to intptr_t) is valid only during the post call. Every other call
 * returns its final result, and calls the pump while it waits, in both modes.
 * A sink is used only while it is the caller's: posts (and trace writes) run
 * one at a time, and FtpSetVerboseMode, FtpLogTo and FtpRelease return only
 * when no post to the sink or file they withdraw is still running on the
 * worker, so the caller may free it at once. After FtpRelease (also when it
 * runs inside a post) nothing more is posted, not even the end of the
 * operation it interrupted. Called from inside a post, these calls do not
 * wait for that post itself. A post may take its time (a caller's bounded
 * queue may make the worker wait), but it must not wait for the caller's
 * thread while that thread is in FtpAbort, FtpRelease, FtpLocalClose,
 * FtpSetVerboseMode or FtpLogTo: those wait for the worker's post.
 *
 * Posted messages (message numbers are the caller's):
 *   verbose  (FtpSetVerboseMode):  wparam 0, lparam = one dialogue line
 *                                  (commands as sent, "PASS ****" for the
 *                                  password, replies as received).
 *   listing  (FtpDir):             wparam 0, lparam = one listing line;
 *                                  wparam 1, lparam = final result code.
 *   transfer (FtpSendFile, ...):   wparam 0, lparam 0 = progress step;
 *                                  wparam 1, lparam = final result code.
 *
 * Host addresses: "host", "host:port", "[IPv6 address]:port", or a bare IPv6
 * address. Without a port the default port (21, FtpSetDefaultPort) is used.
 *
 * Text arguments are zero-terminated byte strings. An argument that holds CR
 * or LF is refused with 1000: a name must never become a second command.
 *
 * Result codes (int, within the signed 16-bit range; named FTP4W_... below)
 * --------------------------------------------------------------------------
 *     0  success ("Ok")
 *     1  FtpSendUserName: the server wants a password (331)
 *     2  FtpSendUserName/FtpSendPasswd: the server wants an account (332)
 *    -1  the operation was aborted with FtpAbort (or the pump ran FtpAbort)
 *  1000  bad parameter (null where text is needed, CR or LF in an argument,
 *        a transfer type other than 'A' or 'I', a buffer size below 0, a
 *        host argument that is not "host", "host:port" or "[v6]:port")
 *  1001  FtpOpenConnection while a connection is already open
 *  1002  any call before FtpInit
 *  1003  a call that needs a connection without one (or after it was closed,
 *        also when the pump closed it in the middle of the call)
 *  1004  the local file to send cannot be opened for reading (or is no
 *        regular file)
 *  1005  the local file to receive into cannot be created or written
 *  1006  FtpRelease without FtpInit
 *  1007  FtpRelease while a connection is still open (it is closed all the
 *        same; the code only tells the caller)
 *  1008  the server refused a file action: 4xx/5xx on MKD, RMD, CWD, CDUP,
 *        RNFR, RNTO, SIZE; 5xx on DELE
 *  1009  the server refused the login: 4xx/5xx after USER or PASS; also
 *        530 ("not logged in") to any later command that needs a login
 *        (EPSV/PASV, EPRT/PORT, TYPE, a transfer, CWD, MKD, ... but not
 *        a line sent with FtpQuote, which returns 530 itself)
 *  1010  the server could not open the file of a transfer: 450/451/452/550/
 *        553 as the first reply to STOR, APPE, RETR, LIST, NLST
 *  1011  any other 4xx/5xx as the first reply to a transfer command
 *  1013  another operation is still running: an asynchronous one on its
 *        worker, or (from inside the pump) the interrupted call; for example
 *        FtpCloseConnection during a transfer
 *  1014  4xx on DELE (a temporary failure of a deletion, 450)
 *  1020  FtpListToFile: the listing was longer than the bound given; the
 *        file holds what came within the bound, and the transfer was
 *        stopped with ABOR
 *  1021  FtpListToFile: the listing ended with a 2xx reply that says it was
 *        truncated ("226 Output truncated to 2000 matches"); the file holds
 *        what the server sent
 *  2001  the host name does not resolve
 *  2002  the connection was closed before the server's greeting or before a
 *        reply ended
 *  2003  the connection to the server was refused or could not be made
 *  2004  the server's greeting was not 220 (120 is waited past)
 *  2005  sending on the control connection failed
 *  2006  the data connection could not be made (EPSV/PASV port refused or
 *        silent, or the server never connected back in active mode)
 *  2007  no reply, no connection to the server, or no data moved within
 *        the time-out (default 30 s, FtpSetDefaultTimeOut); also a name
 *        lookup that takes longer. A reply counts as late when it is not
 *        complete within the time-out counted from its command (the
 *        greeting: from the connection, however many 120 replies come
 *        first). A listing has a bound of its own besides: it must end
 *        within four time-outs plus one second for every KiB received, so
 *        that a server sending a byte now and then cannot hold it open
 *  3001  an unexpected reply, among which: the data connection broke during
 *        a transfer (426, 451 or any 4xx/5xx as the final reply, a binary
 *        download shorter than the 150 reply announced, a reset data
 *        connection); a reply line that is malformed, longer than 8 KiB, or
 *        a multi-line reply over 256 KiB (line ends counted) or over 8192
 *        lines (the connection is then closed); a
 *        PASV/EPSV/SIZE reply that cannot be read; a reply code that no rule
 *        below expects
 *  3002  the server refused TYPE (4xx/5xx)
 *  3003  a reply that the library recognises but cannot act on: 4xx/5xx to
 *        PWD or SYST, a refused EPRT and PORT, a second 1xx in a transfer
 *  3004  FtpPWD: the 257 reply held no quoted directory name; the buffer
 *        holds the reply text
 *  3005  the server refused both EPSV and PASV (4xx/5xx), or refused EPSV
 *        on an IPv6 connection
 *  5002  out of resources for a worker thread
 *  5003  out of memory
 *  5004  no socket could be created
 *  5005  bind or listen failed (active mode)
 *  5006  FtpSyst: the server's system type is not in the caller's list
 *  6001  the server's certificate is not trusted
 *        (neither the system's trust store vouches for it and for the host
 *        name or address given, nor does it match the pinned fingerprint),
 *        or a data connection showed another certificate than the control
 *        connection
 *  6002  the server refused AUTH TLS (explicit TLS), or
 *        refused PBSZ or PROT P after the login
 *  6003  the TLS handshake failed (on the control or a
 *        data connection), for example because the server speaks no TLS or
 *        nothing newer than TLS 1.1
 *  After 6001, 6002 or 6003 on FtpOpenConnection the connection is closed
 *  and nothing else was sent: no USER, no PASS.
 *  Other operations pass the server's reply code on: FtpQuote returns the
 *  code of the reply (100..599), FtpHelp 0 for 2xx and the reply code
 *  otherwise. FtpCWD and FtpCDUP return 0 on 2xx, FtpSyst the position in
 *  the list (below 1000).
 *  Replies that do not decide: 1xx to a transfer command (the transfer
 *  goes on), 120 before the greeting, 350 to RNFR (RNTO follows); a 4xx/5xx
 *  to EPSV falls back to PASV, to EPRT to PORT.
 *
 * Security (FtpSetSecurityMode)
 * -----------------------------
 * FTP4W_SECURITY_NONE: plain FTP (the default).
 * FTP4W_SECURITY_EXPLICIT (RFC 4217): FtpOpenConnection sends AUTH TLS after
 *   the greeting and runs the TLS handshake before it returns; after a
 *   successful login PBSZ 0 and PROT P follow, and every data connection
 *   (LIST, NLST, STOR, APPE, RETR) is encrypted too, offering the control
 *   connection's TLS session for resumption.
 * FTP4W_SECURITY_IMPLICIT: TLS from the first byte; a host without a port
 *   goes to port 990. Data connections as for explicit TLS.
 * TLS 1.2 or newer. The certificate is trusted when the system's trust store
 * (OpenSSL's default paths: SSL_CERT_FILE and SSL_CERT_DIR are honoured)
 * vouches for it and it names the host or address given to
 * FtpOpenConnection, or, when a fingerprint is pinned (FtpSetCertificatePin),
 * when and only when its SHA-256 fingerprint is the pinned one. Whatever the
 * verdict, FtpGetServerCertificate then shows the certificate.
 *
 * Several sessions in one process
 * --------------------------------
 * FtpInit makes the process's session. FtpNewSession makes another one
 * beside it, with its own control connection, for a program that works over
 * several connections at once (one thread per session). A new session starts
 * with the settings, the mode and the trace descriptor of the session of
 * FtpInit; it has no sink, so it never pumps and never posts. A thread
 * chooses the session its calls act on with FtpUseSession (NULL: the session
 * of FtpInit again); every entry above then works on that session as it
 * would on the session of FtpInit. Calls on one session come from one thread
 * at a time, except FtpAbort, FtpBytesTransferred and
 * FtpBytesToBeTransferred, which another thread may make after choosing the
 * session to stop or watch a transfer. The pump of the sink given to FtpInit
 * is called only on the thread that called FtpInit. FtpFreeSession closes a
 * session's connection without a command (send FtpCloseConnection first for
 * a polite end) and forgets it; a thread that still has it chosen gets 1002
 * from then on. FtpRelease frees the extra sessions too. Extra sessions do
 * not appear in the FtpDataPtr record.
 *
 * Trace (FtpLogTo): one line per command as sent and per reply line as
 * received, each ended by LF. The argument of PASS never appears, also not
 * of a PASS line sent with FtpQuote in any letter case: it is shown as
 * "PASS ****" in the trace and the verbose messages. A fault inside the
 * library (an exception it did not expect) ends the call with 5003 (out of
 * memory), 5002 (out of thread resources) or 3001, and adds one line in
 * parentheses to the trace saying what happened: "(library fault: ...)".
 *
 * Passwords: the library's own copies of a password (the PASS line and its
 * bytes on their way to the socket) are wiped as soon as PASS has been
 * answered. FtpSendPasswd and FtpLogin also make the process undumpable
 * (prctl PR_SET_DUMPABLE 0, and a core limit of 0), for good: a core file
 * would hold the caller's copies of the password in the clear. A secured connection adds one
 * line in parentheses with the TLS version and cipher, or why the
 * certificate was refused or the handshake failed.
 * Listings: LIST/NLST lines are stored or posted with local line ends (LF),
 * whatever type is set.
 */
#ifndef FTP4W_FTP4W_H
#define FTP4W_FTP4W_H

#include <stdint.h>

#if defined(_WIN32)
#define FTP4W_API __declspec(dllexport)
#else
#define FTP4W_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Security modes (FtpSetSecurityMode). */
#define FTP4W_SECURITY_NONE 0
#define FTP4W_SECURITY_EXPLICIT 1
#define FTP4W_SECURITY_IMPLICIT 2

/* Result codes, one name each (the table above tells when each comes).
 * Macros rather than an enum: they are plain ints in C and C++ alike. */
#define FTP4W_OK 0                          /* success */
#define FTP4W_NEED_PASSWORD 1               /* the server wants a password (331) */
#define FTP4W_NEED_ACCOUNT 2                /* the server wants an account (332) */
#define FTP4W_ABORTED (-1)                  /* aborted with FtpAbort */
#define FTP4W_ERR_BAD_PARAMETER 1000        /* an argument was refused */
#define FTP4W_ERR_ALREADY_CONNECTED 1001    /* FtpOpenConnection with a connection open */
#define FTP4W_ERR_NOT_INITIALISED 1002      /* a call before FtpInit */
#define FTP4W_ERR_NOT_CONNECTED 1003        /* a call that needs a connection without one */
#define FTP4W_ERR_LOCAL_READ 1004           /* the local file to send cannot be read */
#define FTP4W_ERR_LOCAL_WRITE 1005          /* the local file to receive into cannot be written */
#define FTP4W_ERR_RELEASE_WITHOUT_INIT 1006 /* FtpRelease without FtpInit */
#define FTP4W_ERR_RELEASE_WHILE_OPEN 1007   /* FtpRelease with a connection still open */
#define FTP4W_ERR_FILE_ACTION 1008          /* the server refused a file action */
#define FTP4W_ERR_LOGIN_REFUSED 1009        /* the server refused the login */
#define FTP4W_ERR_REMOTE_FILE 1010          /* the server could not open the file of a transfer */
#define FTP4W_ERR_TRANSFER_REFUSED 1011     /* any other refusal of a transfer command */
#define FTP4W_ERR_SOCKET_VERSION 1012       /* never returned here; kept for its text */
#define FTP4W_ERR_BUSY 1013                 /* another operation is still running */
#define FTP4W_ERR_DELETE_TEMPORARY 1014     /* 4xx on DELE */
#define FTP4W_ERR_LISTING_TOO_LONG 1020     /* FtpListToFile: the listing passed its bound */
#define FTP4W_ERR_LISTING_CUT_SHORT 1021    /* FtpListToFile: the server said it cut the listing short */
#define FTP4W_ERR_UNKNOWN_HOST 2001         /* the host name does not resolve */
#define FTP4W_ERR_CONNECTION_CLOSED 2002    /* closed before the greeting or a reply ended */
#define FTP4W_ERR_CONNECT_FAILED 2003       /* the connection was refused or could not be made */
#define FTP4W_ERR_NO_FTP_SERVER 2004        /* the greeting was not 220 */
#define FTP4W_ERR_SEND_FAILED 2005          /* sending on the control connection failed */
#define FTP4W_ERR_DATA_CONNECTION 2006      /* the data connection could not be made */
#define FTP4W_ERR_TIMEOUT 2007              /* nothing came within the time-out */
#define FTP4W_ERR_UNEXPECTED_REPLY 3001     /* an unexpected reply; a broken data connection */
#define FTP4W_ERR_TYPE_REFUSED 3002         /* the server refused TYPE */
#define FTP4W_ERR_CANNOT_ACT 3003           /* a reply recognised but not acted on */
#define FTP4W_ERR_PWD_UNQUOTED 3004         /* FtpPWD: no quoted name in the 257 reply */
#define FTP4W_ERR_NO_PASSIVE 3005           /* the server refused EPSV and PASV */
#define FTP4W_ERR_NO_THREAD 5002            /* out of resources for a worker thread */
#define FTP4W_ERR_NO_MEMORY 5003            /* out of memory */
#define FTP4W_ERR_NO_SOCKET 5004            /* no socket could be created */
#define FTP4W_ERR_BIND_FAILED 5005          /* bind or listen failed (active mode) */
#define FTP4W_ERR_SYSTEM_NOT_LISTED 5006    /* FtpSyst: the system type is not in the list */
#define FTP4W_ERR_NOT_TRUSTED 6001          /* the server's certificate is not trusted */
#define FTP4W_ERR_NO_TLS 6002               /* the server refused AUTH TLS, PBSZ or PROT P */
#define FTP4W_ERR_TLS_FAILED 6003           /* the TLS handshake failed */

/* The certificate a server showed (FtpGetServerCertificate). Every text is
 * zero-terminated and cut to its field. */
typedef struct Ftp4wCertificate {
  unsigned struct_size; /* the caller sets sizeof(Ftp4wCertificate) */
  int trusted;          /* 1 when it was accepted */
  char subject[256];    /* "CN = ftp.example.org, O = Example" */
  char issuer[256];
  char not_before[32]; /* "2026-12-23 22:33:19 UTC" */
  char not_after[32];
  char fingerprint[80]; /* "SHA256:" + 64 upper-case hex digits */
  char problem[128];    /* why the system's trust refused it; "" else */
} Ftp4wCertificate;

/* A notification target: stands where a window handle would be. */
typedef struct FtpSink {
  void *context;
  void (*post)(void *context, unsigned message, uintptr_t wparam, intptr_t lparam);
  void (*pump)(void *context);
} FtpSink;

/* One record per FtpInit in the process; the chain ends with next == NULL. */
typedef struct Ftp4wTask {
  const struct Ftp4wTask *next;
  long process_id; /* the process that called FtpInit */
  int connected;   /* 1 while this task has an open control connection */
} Ftp4wTask;

/*
 * What FtpDataPtr points at. The memory belongs to the library and stays
 * valid until the library is unloaded; its contents change as connections
 * open and close.
 */
typedef struct Ftp4wData {
  unsigned struct_size;        /* sizeof(Ftp4wData) of the library */
  const Ftp4wTask *first_task; /* NULL before the first FtpInit */
  int address_family;          /* 0 (not connected), 4 or 6 */
  unsigned char ipv4[4];       /* server address bytes when family is 4 */
  char address_text[64];       /* "192.0.2.1" or "2001:db8::1" */
  int port;                    /* server's control port, 0 when closed */
} Ftp4wData;

/* An extra session (FtpNewSession); opaque. */
typedef struct Ftp4wSession Ftp4wSession;

/* Release and setup */
FTP4W_API int FtpInit(const FtpSink *sink);
FTP4W_API int FtpRelease(void);
FTP4W_API int WEP(int reserved); /* library exit: releases everything, returns 1 */
FTP4W_API int Ftp4wVer(char *buffer, int size);
FTP4W_API const Ftp4wData *FtpDataPtr(void);
/* Extra sessions (see "Several sessions in one process"). FtpNewSession:
 * NULL before FtpInit or when out of memory. FtpUseSession and
 * FtpFreeSession: 0, or 1000 for a handle that is no live extra session. */
FTP4W_API Ftp4wSession *FtpNewSession(void);
FTP4W_API int FtpUseSession(Ftp4wSession *session);
FTP4W_API int FtpFreeSession(Ftp4wSession *session);

/* Connection and login */
FTP4W_API int FtpOpenConnection(const char *host);
FTP4W_API int FtpSendUserName(const char *user);
FTP4W_API int FtpSendPasswd(const char *password);
/* Open, USER and PASS in one; with a sink and message it runs asynchronously
 * in asynchronous mode and posts the end (wparam 1, lparam = code). */
FTP4W_API int FtpLogin(const char *host, const char *user, const char *password, const FtpSink *sink, unsigned message);
/* QUIT (its answer awaited for at most 2 s, also when replies left by an
 * abort are still due), then close; 1013 while another call runs. */
FTP4W_API int FtpCloseConnection(void);
/* Closes without a command, in any state: a running worker is aborted and
 * awaited first; from the pump, the interrupted call then returns. */
FTP4W_API int FtpLocalClose(void);

/* Commands */
FTP4W_API int FtpHelp(const char *argument, char *reply, int size);
FTP4W_API int FtpDeleteFile(const char *path);
/* RNFR and RNTO, sent together: a refused RNFR is the result (the server's
 * answer to the RNTO that went with it is read too). After an RNFR sent with
 * FtpQuote the RNTO waits for RNFR's answer. */
FTP4W_API int FtpRenameFile(const char *from, const char *to);
/* FtpRenameFile for a caller whose next call on this session is a transfer:
 * in passive mode the transfer's data port is asked for (EPSV, or PASV where
 * EPSV was refused) in the same round trip as the rename. The transfer uses
 * that port when no other command came in between and it starts within 5 s;
 * otherwise it asks again. The result is the rename's. */
FTP4W_API int FtpRenameFileBeforeTransfer(const char *from, const char *to);
/* names: list of system names ended by an empty string (or NULL). Result:
 * the position of the server's SYST type in the list (compared with the
 * first word of the reply's text, without regard to case), 5006 when it is
 * not in the list. At most the first 1000 entries are read: a longer list
 * needs no end, and nothing past entry 999 is ever looked at. */
FTP4W_API int FtpSyst(const char *const *names);
FTP4W_API int FtpCWD(const char *directory);
/* FtpCWD for a caller whose next call on this session is a listing: in
 * passive mode the listing's data port is asked for (EPSV, or PASV where
 * EPSV was refused) in the same round trip as the CWD. The listing uses that
 * port when no other command came in between and it starts within 5 s;
 * otherwise it asks again. The result is the CWD's; after a refused CWD the
 * port's answer is read and the port is not used. */
FTP4W_API int FtpCWDBeforeListing(const char *directory);
FTP4W_API int FtpCDUP(void);
/* Sends the line unchanged; the result is the server's reply code (below
 * 1000) or a failure code. reply may be NULL with size 0. */
FTP4W_API int FtpQuote(const char *command, char *reply, int size);
FTP4W_API int FtpSetType(char type); /* 'A' or 'I' */
FTP4W_API int FtpPWD(char *buffer, int size);
FTP4W_API int FtpMKD(const char *directory, char *buffer, int size);
/* FtpMKD for each of `count` directories (at most FTP4W_MKD_MANY_MAX), in
 * their order, with the commands sent together and every reply read, in one
 * round trip: results[i] gets what FtpMKD would have returned for
 * directories[i] (a NULL entry or a name with a line break is not sent and
 * gets FTP4W_ERR_BAD_PARAMETER); the names the server reports are not
 * returned. The result is 0 when every reply was read, whatever each said,
 * or the failure that stopped the exchange, which the directories without
 * a reply get as their result too. */
#define FTP4W_MKD_MANY_MAX 64
FTP4W_API int FtpMKDMany(const char *const *directories, int count, int *results);
FTP4W_API int FtpRMD(const char *directory);
/* Interrupts the operation in progress (it ends with -1). In asynchronous
 * mode it returns when the worker has ended (within a second); called from
 * the pump it marks the interrupted call, which ends when the pump returns.
 * An aborted transfer sends ABOR and then NOOP, and reads replies up to
 * NOOP's 200: whatever the server answers to the abort (one reply or two,
 * however late) is read and shown before the next command is sent, so that
 * it is never taken for that command's reply. Replies that have not come
 * within the abort's second are read at the start of the next command,
 * within that command's time-out. */
FTP4W_API int FtpAbort(void);
/* Discards replies that nobody waits for; 0 (and nothing done) while another
 * call runs. */
FTP4W_API int FtpFlush(void);

/* Transfers. type 'I' binary, 'A' ASCII (line ends converted both ways).
 * notify != 0 with a sink and message posts progress and the end. */
FTP4W_API int FtpSendFile(const char *local, const char *remote, char type, int notify, const FtpSink *sink,
                          unsigned message);
FTP4W_API int FtpRecvFile(const char *remote, const char *local, char type, int notify, const FtpSink *sink,
                          unsigned message);
FTP4W_API int FtpAppendToRemoteFile(const char *local, const char *remote, char type, int notify, const FtpSink *sink,
                                    unsigned message);
FTP4W_API int FtpAppendToLocalFile(const char *remote, const char *local, char type, int notify, const FtpSink *sink,
                                   unsigned message);
/* SIZE of a remote file (RFC 3659) into *size. */
FTP4W_API int FtpGetFileSize(const char *remote, int64_t *size);
/* Lists a directory: long_form 1 LIST, 0 NLST; argument may be empty. With
 * local_file the lines go to that file; otherwise to the sink as messages. */
FTP4W_API int FtpDir(const char *argument, const char *local_file, int long_form, const FtpSink *sink,
                     unsigned message);
/* Lists into local_file (synchronously, in both modes) with one of the
 * listing commands "LIST", "NLST" or "MLSD" (RFC 3659 section 7: one fact
 * line per entry, the name after the first "; "); any other command is
 * refused with 1000. argument may be empty (the current directory) or, for
 * LIST, options such as "-a". Lines are stored with local line ends (LF).
 * max_bytes > 0 bounds the bytes received: a longer listing is stopped
 * (what came within the bound is stored) and the call returns 1020; 0 means
 * no bound. A final reply that says the listing was truncated gives 1021.
 * Otherwise the result codes are those of FtpDir:
 * a server without MLSD answers 500, which gives 1011. */
FTP4W_API int FtpListToFile(const char *command, const char *argument, const char *local_file, int64_t max_bytes);
FTP4W_API int64_t FtpBytesTransferred(void);
FTP4W_API int64_t FtpBytesToBeTransferred(void); /* 0 when none runs */
/* After FtpSendFile or FtpAppendToRemoteFile: the size of the local file
 * that the transfer sent whole, confirmed by the server. Every byte read
 * from the file up to its end was handed to the data connection, our end of
 * it was closed without error, and the server's final reply said that the
 * transfer was complete (a server answers so only once it has read up to
 * that end, which follows the last byte). -1 when the session's last
 * transfer was no such upload (it failed, or was no upload), or before
 * FtpInit. */
FTP4W_API int64_t FtpConfirmedUploadSize(void);

/* Settings */
/* Seconds to wait for a reply, a connection or the next data (1 or more). */
FTP4W_API int FtpSetDefaultTimeOut(int seconds);
FTP4W_API int FtpSetDefaultPort(int port); /* 1..65535 */
FTP4W_API int FtpSetAsynchronousMode(void);
FTP4W_API int FtpSetSynchronousMode(void);
FTP4W_API int FtpIsAsynchronousMode(void);
FTP4W_API int FtpSetNewDelay(int milliseconds); /* pump interval, 10..100 (100) */
/* Bytes per send and per receive call (64 KiB and 1 MiB); 0 keeps a size. */
FTP4W_API int FtpSetNewSlices(int send_bytes, int receive_bytes);
FTP4W_API int FtpSetPassiveMode(int passive); /* 1 passive (default), 0 active */
FTP4W_API int FtpLogTo(int fd);               /* trace file descriptor, -1 off */
FTP4W_API int FtpSetVerboseMode(int on, const FtpSink *sink, unsigned message);

/* Security. Settings apply from the next FtpOpenConnection (or FtpLogin). */
/* FTP4W_SECURITY_NONE, _EXPLICIT or _IMPLICIT; 1000 for another value. */
FTP4W_API int FtpSetSecurityMode(int mode);
/* Pins the server's certificate by its SHA-256 fingerprint: "SHA256:" and 64
 * hex digits (colons between pairs and either case accepted, "SHA256:" may
 * be left out). NULL or "" goes back to the system's trust store. 1000 for
 * a text that is no such fingerprint (the pin is then unchanged). */
FTP4W_API int FtpSetCertificatePin(const char *fingerprint);
/* The certificate of the last secured FtpOpenConnection, also after it was
 * refused: 0, or 1003 when no certificate was seen since FtpInit, 1000 for a
 * null info or a struct_size below sizeof(Ftp4wCertificate). */
FTP4W_API int FtpGetServerCertificate(Ftp4wCertificate *info);
/* 1 when the open control connection is encrypted, 0 when it is not or none
 * is open. With a buffer, the TLS version and cipher ("TLSv1.3,
 * TLS_AES_256_GCM_SHA384"), or "" for plain FTP. */
FTP4W_API int FtpGetSecurityState(char *buffer, int size);

#ifdef __cplusplus
}
#endif

#endif /* FTP4W_FTP4W_H */
