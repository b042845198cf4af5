#!/usr/bin/python3
"""A real FTP server for the tests: pyftpdlib on loopback, one user, a fresh
root, and fault switches for what a healthy server never shows.

It binds a free port and writes that port to --port-file once it listens.

Fault switches (each may be given more than once where it makes sense):
  --drop CMD:COUNT:AFTER    drop (reset) the data connection of the next COUNT
                            transfers of CMD (STOR, RETR, APPE, LIST, NLST)
                            after AFTER bytes; COUNT -1 means every one.
                            The server then replies 426.
  --refuse CMD=REPLY        answer CMD with REPLY instead of carrying it out
  --refuse CMD:GLOB=REPLY   the same, only when the argument matches GLOB
  --hang-up CMD:GLOB        close the control connection instead of
                            answering CMD when its argument matches GLOB (a
                            session that ends under the client)
  --hang-up-at CMD:N        close the control connection instead of
                            answering the N-th CMD the server gets (from 1,
                            counted over all connections), once
  --bye-at CMD:N            answer the N-th CMD (counted as for --hang-up-at)
                            with "421 Service not available, closing control
                            connection." and close the control connection
  --refuse-at CMD:N=REPLY   answer the N-th CMD (counted as for --hang-up-at)
                            with REPLY instead of carrying it out
  --silent CMD              never answer CMD (time-outs); "BANNER" for the
                            greeting
  --raw CMD=TEXT            answer CMD with TEXT as it stands (Python escapes
                            such as \\r\\n are honoured; CR LF is not added)
  --overlong CMD:BYTES      answer CMD with one reply line of BYTES characters
  --endless CMD             answer CMD with a multi-line reply that never ends
                            (stops after 64 MiB or when the client goes away)
  --delay CMD=SECONDS       answer CMD only after SECONDS
  --throttle BYTES_PER_SEC  limit data connections to this rate
  --data-rcvbuf BYTES       a small receive buffer (SO_RCVBUF) on every data
                            connection, so that little acknowledged data waits
                            in the server's kernel
  --refuse-connection N     answer the N-th connection to the server (from
                            1) with "421 Too many connections" and close it,
                            as a server with a limit per address does
  --banner TEXT             the greeting text (after "220 ")
  --greeting TEXT           send TEXT as it stands instead of the greeting
                            (escapes as for --raw)
  --pasv-host ADDRESS       the address that PASV replies name (the data
                            connection must still go to the server itself)
  --stall CMD=SECONDS       hold the whole server for SECONDS before CMD is
                            carried out: its replies come late, but in order
  --slow-greeting SECONDS:COUNT
                            COUNT "120" replies, one every SECONDS, before
                            the greeting
  --trickle CMD=SECONDS     send the data of CMD one byte every SECONDS
  --endless-listing         LIST sends listing lines without end, as fast as
                            the client takes them (stops after 4 GiB)
  --short-retr BYTES        RETR announces the file's size in its 150 reply
                            ("(N bytes)"), sends only its first BYTES bytes
                            and ends with 226 all the same
  --no-mlst                 a server without MLSD: FEAT does not list MLST,
                            and MLSD and MLST are unknown commands
  --no-tvfs                 FEAT does not list TVFS: the server's paths are
                            not known to be one "/"-separated tree
  --hide-dot-files          LIST shows dot-files only when asked with -a,
                            as most Unix servers do
  --listing CMD:DIR=FILE    answer CMD (LIST or MLSD) in directory DIR (as
                            the client sees it, "/" or "/sub") with the bytes
                            of FILE as they stand: listings no real file
                            system can hold
  --tz ZONE                 the server's time zone (TZ): LIST, MLSD and MDTM
                            show its local time, as a server does that is
                            set up to use local time
  --utc-mdtm                MDTM answers in UTC whatever the time zone
  --truncated-listing DIR   LIST and MLSD in directory DIR end with
                            "226 Output truncated to 2000 matches"
  --close-passive N         stop listening on the port of the N-th passive
                            reply (EPSV, PASV; from 1) right after giving
                            it, as a server does that has given up waiting:
                            a connection to it is refused
  --dialogue FILE           write every command line as the server takes it
                            ("> LINE", a password as "> PASS ****") and every
                            reply line as it sends it ("< LINE") to FILE

FTP over TLS:
  --tls-cert FILE           offer AUTH TLS with this certificate (PEM, with
                            its chain); --tls-key FILE is its private key
  --tls-required            refuse plain logins and plain data connections
  --tls-implicit            TLS from the first byte (no AUTH TLS)
  --tls-require-reuse       refuse a data connection that does not resume the
                            control connection's TLS session (as vsftpd does:
                            "522 SSL connection failed: session reuse required")
"""
import argparse
import codecs
import fnmatch
import io
import os
import signal
import socket
import struct
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import FileProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer


def parse_args():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", default="tester")
    p.add_argument("--password", default="s3cret-pw")
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--port-file", required=True)
    p.add_argument("--drop", action="append", default=[])
    p.add_argument("--refuse", action="append", default=[])
    p.add_argument("--silent", action="append", default=[])
    p.add_argument("--raw", action="append", default=[])
    p.add_argument("--overlong", action="append", default=[])
    p.add_argument("--endless", action="append", default=[])
    p.add_argument("--delay", action="append", default=[])
    p.add_argument("--throttle", type=int, default=0)
    p.add_argument("--data-rcvbuf", type=int, default=0)
    p.add_argument("--refuse-connection", type=int, action="append", default=[])
    p.add_argument("--banner", default="test server ready.")
    p.add_argument("--greeting", default=None)
    p.add_argument("--pasv-host", default=None)
    p.add_argument("--tls-cert", default=None)
    p.add_argument("--tls-key", default=None)
    p.add_argument("--tls-required", action="store_true")
    p.add_argument("--tls-implicit", action="store_true")
    p.add_argument("--tls-require-reuse", action="store_true")
    p.add_argument("--stall", action="append", default=[])
    p.add_argument("--slow-greeting", default=None)
    p.add_argument("--trickle", action="append", default=[])
    p.add_argument("--short-retr", type=int, default=None)
    p.add_argument("--endless-listing", action="store_true")
    p.add_argument("--no-mlst", action="store_true")
    p.add_argument("--no-tvfs", action="store_true")
    p.add_argument("--hang-up", action="append", default=[])
    p.add_argument("--hang-up-at", action="append", default=[])
    p.add_argument("--bye-at", action="append", default=[])
    p.add_argument("--refuse-at", action="append", default=[])
    p.add_argument("--hide-dot-files", action="store_true")
    p.add_argument("--listing", action="append", default=[])
    p.add_argument("--tz", default=None)
    p.add_argument("--utc-mdtm", action="store_true")
    p.add_argument("--truncated-listing", action="append", default=[])
    p.add_argument("--dialogue", default=None)
    p.add_argument("--close-passive", type=int, action="append", default=[])
    return p.parse_args()


ARGS = parse_args()
if ARGS.tz:
    os.environ["TZ"] = ARGS.tz
    time.tzset()

# Drop rules, shared by every connection: command -> [remaining, after_bytes]
DROPS = {}
for spec in ARGS.drop:
    cmd, count, after = spec.split(":")
    DROPS[cmd.upper()] = [int(count), int(after)]

REFUSALS = []  # (command, glob or None, reply)
for spec in ARGS.refuse:
    left, reply = spec.split("=", 1)
    cmd, _, glob = left.partition(":")
    REFUSALS.append((cmd.upper(), glob or None, reply))

HANG_UPS = []  # (command, glob)
for spec in ARGS.hang_up:
    cmd, _, glob = spec.partition(":")
    HANG_UPS.append((cmd.upper(), glob or "*"))

HANG_UPS_AT = {}  # command -> the numbers of its sightings to hang up on
for spec in ARGS.hang_up_at:
    cmd, n = spec.split(":")
    HANG_UPS_AT.setdefault(cmd.upper(), set()).add(int(n))
BYES_AT = {}  # the same, for a 421 reply before closing
for spec in ARGS.bye_at:
    cmd, n = spec.split(":")
    BYES_AT.setdefault(cmd.upper(), set()).add(int(n))
REFUSALS_AT = {}  # (command, number of its sighting) -> the reply given instead
for spec in ARGS.refuse_at:
    head, reply = spec.split("=", 1)
    cmd, n = head.split(":")
    REFUSALS_AT[(cmd.upper(), int(n))] = reply
SEEN = {}  # command -> how many times the server has got it

SILENT = {c.upper() for c in ARGS.silent}
RAW = {}
for spec in ARGS.raw:
    cmd, text = spec.split("=", 1)
    RAW[cmd.upper()] = codecs.decode(text, "unicode_escape")
OVERLONG = {}
for spec in ARGS.overlong:
    cmd, n = spec.split(":")
    OVERLONG[cmd.upper()] = int(n)
ENDLESS = {c.upper() for c in ARGS.endless}
LISTINGS = {}  # (command, directory) -> file
for spec in ARGS.listing:
    left, path = spec.split("=", 1)
    cmd, _, directory = left.partition(":")
    LISTINGS[(cmd.upper(), directory)] = path
DELAYS = {}
for spec in ARGS.delay:
    cmd, secs = spec.split("=")
    DELAYS[cmd.upper()] = float(secs)
STALLS = {}
for spec in ARGS.stall:
    cmd, secs = spec.split("=")
    STALLS[cmd.upper()] = float(secs)
SLOW_GREETING = None
if ARGS.slow_greeting:
    secs, count = ARGS.slow_greeting.split(":")
    SLOW_GREETING = (float(secs), int(count))
TRICKLES = {}
for spec in ARGS.trickle:
    cmd, secs = spec.split("=")
    TRICKLES[cmd.upper()] = float(secs)


DIALOGUE = open(ARGS.dialogue, "a", buffering=1, errors="backslashreplace") if ARGS.dialogue else None


def note_dialogue(prefix, text):
    """One line of the server's side of the dialogue (--dialogue)."""
    if DIALOGUE is None:
        return
    for line in text.rstrip("\r\n").split("\r\n"):
        DIALOGUE.write("%s %s\n" % (prefix, line))


class EndlessListing(object):
    """A producer of listing lines that never ends (up to 4 GiB)."""

    def __init__(self):
        self.number = 0
        self.sent = 0

    def more(self):
        if self.sent > 4 * 1024 * 1024 * 1024:
            return b""
        lines = []
        for _ in range(1000):
            lines.append("-rw-r--r--   1 owner    group           0 Jan 01 00:00 endless-%09d\r\n" % self.number)
            self.number += 1
        chunk = "".join(lines).encode()
        self.sent += len(chunk)
        return chunk


class FaultyDTPHandler(ThrottledDTPHandler):
    read_limit = ARGS.throttle
    write_limit = ARGS.throttle

    def __init__(self, sock, cmd_channel):
        if ARGS.data_rcvbuf > 0:
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, ARGS.data_rcvbuf)
        super().__init__(sock, cmd_channel)

    def _drop_rule(self):
        rule = DROPS.get((self.cmd or "").upper())
        if rule is None or rule[0] == 0:
            return None
        return rule

    def _maybe_drop(self, transferred):
        rule = self._drop_rule()
        if rule is None or transferred < rule[1] or self._closed:
            return False
        if rule[0] > 0:
            rule[0] -= 1
        try:  # a reset, as a broken network gives, not an orderly close
            self.socket.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.transfer_finished = False
        self._resp = ("426 Connection closed; transfer aborted.", lambda *a, **k: None)
        self.close()
        return True

    def handle_read(self):
        super().handle_read()
        if not self._closed:
            self._maybe_drop(self.tot_bytes_received)

    handle_read_event = handle_read

    def send(self, data):
        interval = getattr(self.cmd_channel, "trickle_interval", None)
        if interval is not None and data:
            # One byte, then the channel sleeps until the next one is due.
            sent = super().send(data[:1])
            if not self._closed:
                self.del_channel()

                def wake():
                    if not self._closed:
                        self.add_channel(events=self.ioloop.WRITE)

                self.ioloop.call_later(interval, wake)
            return sent
        sent = super().send(data)
        self._maybe_drop(self.tot_bytes_sent)
        return sent


class FaultyHandler(FTPHandler):
    dtp_handler = FaultyDTPHandler
    use_gmt_times = False
    banner = ARGS.banner
    timeout = 600

    trickle_interval = None
    announce_size = None

    connections_seen = 0

    def handle(self):
        FaultyHandler.connections_seen += 1
        if FaultyHandler.connections_seen in ARGS.refuse_connection:
            self.respond("421 Too many connections from this address.")
            self.close_when_done()
            return
        if "BANNER" in SILENT:
            return  # accept the connection, never greet
        if SLOW_GREETING is not None:
            interval, count = SLOW_GREETING

            def step(sent):
                if self._closed:
                    return
                if sent < count:
                    self.push("120 Service ready in a moment.\r\n")
                    self.ioloop.call_later(interval, step, sent + 1)
                else:
                    FTPHandler.handle(self)

            step(0)
            return
        if ARGS.greeting is not None:
            self.push(codecs.decode(ARGS.greeting, "unicode_escape"))
            return
        super().handle()

    def _send_raw(self, text):
        self.push(text)

    def push(self, s):
        note_dialogue("<", s)
        super().push(s)

    _list_all = False

    def respond(self, resp, *args, **kwargs):
        if resp.startswith("226") and getattr(self, "_listing_in", None) in ARGS.truncated_listing:
            resp = "226 Output truncated to 2000 matches"
            self._listing_in = None
        if self.announce_size is not None and resp[:4] in ("125 ", "150 "):
            resp = "%s (%d bytes)" % (resp, self.announce_size)
            self.announce_size = None
        super().respond(resp, *args, **kwargs)

    def ftp_RETR(self, file):
        if ARGS.short_retr is None:
            return super().ftp_RETR(file)
        try:
            with open(file, "rb") as f:
                data = f.read()
        except OSError as err:
            self.respond("550 %s." % err.strerror)
            return None
        self.announce_size = len(data)
        fd = io.BytesIO(data[:ARGS.short_retr])
        fd.name = file
        self.push_dtp_data(FileProducer(fd, self._current_type), isproducer=True, file=fd, cmd="RETR")
        return file

    def pre_process_command(self, line, cmd, arg):
        ucmd = cmd.upper()
        note_dialogue(">", "PASS ****" if ucmd == "PASS" else line)
        if ucmd[-4:] == "ABOR":
            ucmd = "ABOR"  # after the Telnet IP and Synch bytes, as pyftpdlib reads it
        if ucmd in STALLS:
            time.sleep(STALLS[ucmd])  # the whole server waits: replies stay in order
        self.trickle_interval = TRICKLES.get(ucmd)
        self._list_all = ucmd == "LIST" and (arg or "").lower() in ("-a", "-la", "-al")
        self._listing_in = self.fs.cwd if ucmd in ("LIST", "MLSD") and self.fs is not None else None
        if ucmd in SILENT:
            return
        for hcmd, glob in HANG_UPS:
            if hcmd == ucmd and fnmatch.fnmatch(arg or "", glob):
                self.close()
                return
        if ucmd in HANG_UPS_AT or ucmd in BYES_AT or any(c == ucmd for c, _ in REFUSALS_AT):
            SEEN[ucmd] = SEEN.get(ucmd, 0) + 1
            if SEEN[ucmd] in HANG_UPS_AT.get(ucmd, ()):
                self.close()
                return
            if SEEN[ucmd] in BYES_AT.get(ucmd, ()):
                self.respond("421 Service not available, closing control connection.")
                self.close_when_done()
                return
            if (ucmd, SEEN[ucmd]) in REFUSALS_AT:
                self.respond(REFUSALS_AT[(ucmd, SEEN[ucmd])])
                return
        for rcmd, glob, reply in REFUSALS:
            if rcmd == ucmd and (glob is None or fnmatch.fnmatch(arg or "", glob)):
                self.respond(reply)
                return
        if ucmd in RAW:
            self._send_raw(RAW[ucmd])
            return
        if ucmd in OVERLONG:
            self._send_raw("200 " + "x" * OVERLONG[ucmd] + "\r\n")
            return
        if ucmd in ENDLESS:
            self._endless_sent = 0
            self._push_endless()
            return
        if ucmd in DELAYS:
            self.ioloop.call_later(DELAYS[ucmd], super().pre_process_command, line, cmd, arg)
            return
        super().pre_process_command(line, cmd, arg)

    def _canned_listing(self, cmd, path):
        """Sends a canned listing for the current directory; True if one is set."""
        canned = LISTINGS.get((cmd, self.fs.cwd))
        if canned is None or os.path.normpath(path) != os.path.normpath(self.fs.ftp2fs(self.fs.cwd)):
            return False
        with open(canned, "rb") as f:
            data = f.read()
        self.push_dtp_data(data, isproducer=False, cmd=cmd)
        return True

    def ftp_LIST(self, path):
        if ARGS.endless_listing:
            self.push_dtp_data(EndlessListing(), isproducer=True, cmd="LIST")
            return path
        if self._canned_listing("LIST", path):
            return path
        if not ARGS.hide_dot_files or self._list_all:
            return super().ftp_LIST(path)
        fs = self.fs
        listdir = fs.listdir
        fs.listdir = lambda p: [n for n in listdir(p) if not n.startswith(".")]
        try:
            return super().ftp_LIST(path)
        finally:
            del fs.listdir

    passive_replies = 0

    def _make_epasv(self, extmode=False):
        FaultyHandler.passive_replies += 1
        if FaultyHandler.passive_replies not in ARGS.close_passive:
            return super()._make_epasv(extmode)
        # The port is closed before its reply leaves, so that no client can
        # reach it in between, however the two processes are scheduled.
        held = []
        self.respond = lambda resp, *args, **kwargs: held.append(resp)
        try:
            super()._make_epasv(extmode)
        finally:
            del self.respond
        if self._dtp_acceptor is not None:
            self._dtp_acceptor.close()
            self._dtp_acceptor = None
        for resp in held:
            self.respond(resp)

    def ftp_MDTM(self, path):
        if not ARGS.utc_mdtm:
            return super().ftp_MDTM(path)
        self.use_gmt_times = True
        try:
            return super().ftp_MDTM(path)
        finally:
            self.use_gmt_times = False

    def ftp_FEAT(self, line):
        if not ARGS.no_tvfs:
            return super().ftp_FEAT(line)
        push = self.push
        self.push = lambda data: push(data.replace(" TVFS\r\n", ""))
        try:
            return super().ftp_FEAT(line)
        finally:
            del self.push

    def ftp_MLSD(self, path):
        if self._canned_listing("MLSD", path):
            return path
        return super().ftp_MLSD(path)

    def _push_endless(self):
        if self._closed or self._endless_sent > 64 * 1024 * 1024:
            return
        chunk = "200-" + "y" * 1000 + "\r\n"
        self.push(chunk * 64)
        self._endless_sent += len(chunk) * 64
        self.ioloop.call_later(0.01, self._push_endless)


def tls_handler():
    """The handler with TLS (pyftpdlib's TLS handlers need python3-openssl),
    keeping every fault switch."""
    from pyftpdlib.handlers import TLS_DTPHandler, TLS_FTPHandler

    from OpenSSL._util import lib as openssl_lib

    class TlsFaultyDTPHandler(TLS_DTPHandler, FaultyDTPHandler):
        def handle_ssl_established(self):
            if ARGS.tls_require_reuse and not openssl_lib.SSL_session_reused(self.socket._ssl):
                self.cmd_channel.respond("522 SSL connection failed: session reuse required")
                self.close()
                return
            super().handle_ssl_established()

    class TlsFaultyHandler(TLS_FTPHandler, FaultyHandler):
        dtp_handler = TlsFaultyDTPHandler
        certfile = ARGS.tls_cert
        keyfile = ARGS.tls_key
        tls_control_required = ARGS.tls_required
        tls_data_required = ARGS.tls_required

        @classmethod
        def get_ssl_context(cls):
            if cls.ssl_context is None:
                context = super().get_ssl_context()
                # A session id context lets clients resume the control
                # connection's session on data connections (without it
                # OpenSSL refuses every resumption attempt).
                context.set_session_id(b"tarnwell-tests")
            return cls.ssl_context

        def handle(self):
            if not ARGS.tls_implicit:
                super().handle()
                return
            # Implicit TLS: the handshake first, the greeting once it is done.
            self._pbsz = False
            self._prot = False
            self.secure_connection(self.ssl_context)

        def handle_ssl_established(self):
            if ARGS.tls_implicit and not getattr(self, "_greeted", False):
                self._greeted = True
                FaultyHandler.handle(self)

    return TlsFaultyHandler


def main():
    handler = tls_handler() if ARGS.tls_cert else FaultyHandler
    authorizer = DummyAuthorizer()
    authorizer.add_user(ARGS.user, ARGS.password, ARGS.root, perm="elradfmwMT")
    handler.authorizer = authorizer
    if ARGS.no_mlst:
        handler.proto_cmds = {k: v for k, v in handler.proto_cmds.items() if k not in ("MLSD", "MLST")}
    handler.passive_ports = None
    if ARGS.pasv_host:
        handler.masquerade_address = ARGS.pasv_host
    server = FTPServer((ARGS.host, ARGS.port), handler)
    server.max_cons = 64
    port = server.socket.getsockname()[1]
    tmp = ARGS.port_file + ".tmp"
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.rename(tmp, ARGS.port_file)

    def stop(*_):
        server.close_all()
        sys.exit(0)

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)

    # A test program that is killed (a time-out, a pipe closed under it)
    # cannot stop its server: the server then stops by itself.
    parent = os.getppid()

    def stop_when_orphaned():
        if os.getppid() != parent:
            stop()

    server.ioloop.call_every(0.5, stop_when_orphaned)
    server.serve_forever(handle_exit=False)


if __name__ == "__main__":
    main()
