"""The TCP server: sessions, requests, ATTENTION, and the SQL Server Browser answer."""

import asyncio
import itertools
import os
import signal
import socket
import ssl
import struct
import sys

from . import engine, rpc, sysviews, tds, tls
from .catalog import Catalog
from .faults import Faults
from .sqltext import SqlError

MAX_REQUEST = 64 << 20


def log(msg):
    print("standin: " + msg, file=sys.stderr, flush=True)


def _encodes(column, value):
    try:
        column.encode(value)
        return True
    except (ValueError, TypeError, struct.error, OverflowError):
        return False


class Reply:
    """The tokens of one response, sent in packets; knows when the client asked to stop."""

    def __init__(self, session):
        self.session = session
        self.wire = session.wire
        self.buf = bytearray()
        self.packet_id = 1
        self.sent_any = False
        self.in_proc = False
        self.errors = 0

    # token writers
    def info(self, number, text, state=1, cls=0):
        self.buf += self.wire.message(False, number, state, cls, text)

    def error(self, number, cls, text, state=1):
        self.errors += 1
        self.buf += self.wire.message(True, number, state, cls, text)

    def error_of(self, e):
        for number, cls, text in e.extra:
            self.error(number, cls, text)
        self.error(e.number, e.cls, e.text, e.state)

    def env_database(self, new, old):
        self.buf += tds.envchange_text(1, new, old)

    def done(self, status, curcmd=tds.CMD_OTHER, count=0):
        token = self.wire.done(status, curcmd, count)
        if self.in_proc:
            # inside a procedure call every statement ends with DONEINPROC and more follows
            token = b"\xFF" + token[1:3] + token[3:]
            token = token[:1] + struct.pack("<H", status | tds.DONE_MORE) + token[3:]
        self.buf += token

    def raw(self, data):
        self.buf += data

    @property
    def attention(self):
        return self.session.attention

    def check(self):
        if self.session.attention:
            raise engine.Aborted()

    async def result(self, columns, chunks):
        """Column metadata and rows, given in chunks; returns the number of rows sent."""
        self.buf += self.wire.colmetadata(columns)
        count = 0
        for chunk in chunks:
            for r in chunk:
                try:
                    self.buf += self.wire.row(columns, r)
                except (ValueError, TypeError, struct.error, OverflowError):
                    bad = next((c.name for c, v in zip(columns, r) if not _encodes(c, v)), "?")
                    raise SqlError(245, 16, "Conversion failed when converting a value of column '%s' "
                                   "to the type of its first rows." % bad)
                count += 1
                if len(self.buf) >= 65536:
                    await self.flush()
        return count

    async def flush(self):
        """Sends what is ready now, without ending the message, and lets ATTENTION arrive."""
        self.check()
        size = self.session.packet_size
        body = size - 8
        whole = len(self.buf) - len(self.buf) % body if len(self.buf) > body else len(self.buf)
        if whole:
            data, self.packet_id = tds.packets(tds.PT_REPLY, bytes(self.buf[:whole]), size,
                                               self.session.spid, final=False, first_id=self.packet_id)
            del self.buf[:whole]
            await self.session.send(data)
            self.sent_any = True
        await asyncio.sleep(0)
        self.check()

    async def finish(self):
        data, self.packet_id = tds.packets(tds.PT_REPLY, bytes(self.buf), self.session.packet_size,
                                           self.session.spid, final=True, first_id=self.packet_id)
        self.buf.clear()
        await self.session.send(data)

    async def abort(self):
        """Acknowledges the ATTENTION. Output not yet begun is dropped; a message already under
        way is completed first, since its last packet may end inside a token."""
        if not self.sent_any:
            self.buf.clear()
        self.buf += self.wire.done(tds.DONE_ATTN)
        await self.finish()

    async def sleep(self, seconds):
        try:
            await asyncio.wait_for(self.session.attn_event.wait(), timeout=seconds)
        except asyncio.TimeoutError:
            return
        raise engine.Aborted()

    async def drain_window(self):
        """A client that stops reading after the first message of a long statement cancels it
        at once; give that ATTENTION time to arrive before the statement takes effect."""
        await self.sleep(self.session.server.drain_grace)


class Session:
    def __init__(self, server, reader, writer, spid):
        self.server = server
        self.reader = reader
        self.writer = writer
        self.chan = tls.ClearChannel(reader, writer)
        self.encryption = tls.CLEAR
        self.spid = spid
        self.packet_size = 4096
        self.tds_version = tds.TDS74
        self.wire = tds.Wire(self.tds_version, server.server_name)
        self.logged_in = False
        self.user = ""
        self.app = ""
        self.hostname = ""
        self.client_pid = 0
        self.database = None
        self.login_time = sysviews.now()
        self.last_batch = self.login_time
        self.nocount = False
        self.textsize = 4096
        self.rowcount = 0
        self.identity = None
        self.attention = False
        self.attn_event = asyncio.Event()
        self.skip_attn = 0
        self.queue = asyncio.Queue()
        self.closed = False
        self.tran_id = 0
        peer = writer.get_extra_info("peername") or ("", 0)
        self.peer_mac = "000000000000"
        self.peer = "%s:%s" % (peer[0], peer[1]) if isinstance(peer, tuple) else str(peer)
        self.tasks = []
        self.busy = False
        self.work = None  # the BACKUP or RESTORE under way, for sys.dm_exec_requests
        self.prepared = {}
        self.in_tran = False
        self.tran_writes = False

    async def send(self, data):
        if self.closed:
            raise ConnectionError("closed")
        await self.chan.send(data)

    def kill(self):
        """Ends the session from the server side (ALTER DATABASE ... WITH ROLLBACK IMMEDIATE)."""
        self.closed = True
        try:
            self.writer.close()
        except Exception:
            pass
        for t in self.tasks:
            t.cancel()

    async def read_message(self):
        """One client message: (type, payload). ATTENTION is delivered out of band."""
        payload = bytearray()
        ptype = None
        while True:
            head = await self.chan.readexactly(8)
            t, status, length = struct.unpack(">BBH", head[:4])
            if length < 8:
                raise ConnectionError("bad packet length")
            body = await self.chan.readexactly(length - 8)
            if t == tds.PT_ATTENTION:
                return t, b""
            if ptype is None:
                ptype = t
            payload += body
            if len(payload) > MAX_REQUEST:
                raise ConnectionError("request too large")
            if status & tds.ST_EOM:
                return ptype, bytes(payload)

    async def run(self):
        try:
            if not await self.handshake():
                return
            proc = asyncio.ensure_future(self.process())
            self.tasks.append(proc)
            try:
                while True:
                    ptype, payload = await self.read_message()
                    if ptype == tds.PT_ATTENTION:
                        self.attention = True
                        self.attn_event.set()
                        await self.queue.put((ptype, None))
                    elif ptype in (tds.PT_SQLBATCH, tds.PT_RPC, tds.PT_TRANSMGR):
                        await self.queue.put((ptype, payload))
                    else:
                        log("session %d: unexpected packet type %#x; closing" % (self.spid, ptype))
                        break
            except (asyncio.IncompleteReadError, ConnectionError, OSError):
                if self.busy:
                    log("session %d: the client went away during a request; cancelling it" % self.spid)
                raise
            finally:
                proc.cancel()
                try:
                    await proc
                except (asyncio.CancelledError, Exception):
                    pass
        except (asyncio.IncompleteReadError, ConnectionError, OSError):
            pass
        finally:
            self.closed = True
            self.server.sessions.pop(self.spid, None)
            try:
                self.writer.close()
            except Exception:
                pass

    async def process(self):
        while True:
            ptype, payload = await self.queue.get()
            if ptype == tds.PT_ATTENTION:
                if self.skip_attn:
                    self.skip_attn -= 1
                else:
                    self.attention = False
                    self.attn_event.clear()
                    reply = Reply(self)
                    await reply.abort()
                continue
            reply = Reply(self)
            self.last_batch = sysviews.now()
            self.busy = True
            try:
                if ptype == tds.PT_SQLBATCH:
                    body = tds.skip_all_headers(payload, self.tds_version)
                    sql = body.decode("utf-16-le", errors="replace")
                    if self.server.verbose:
                        log("session %d batch: %s" % (self.spid, sql.strip()))
                    await self.server.engine.run_batch(self, sql, reply)
                elif ptype == tds.PT_RPC:
                    await rpc.run(self, tds.skip_all_headers(payload, self.tds_version), reply)
                else:
                    self.transmgr(tds.skip_all_headers(payload, self.tds_version), reply)
                if self.attention:
                    raise engine.Aborted()
                await reply.finish()
            except engine.Disconnect as e:
                log("session %d: connection dropped by the injected %s fault" % (self.spid, e))
                self.kill()
                return
            except engine.Aborted:
                log("session %d: request cancelled by the client (ATTENTION)"
                    % self.spid)
                self.attention = False
                self.attn_event.clear()
                self.skip_attn += 1
                await reply.abort()
            except asyncio.CancelledError:
                raise
            except (ConnectionError, OSError):
                raise
            except Exception as e:  # a defect of the stand-in: tell the client, keep serving
                log("session %d: internal error: %r" % (self.spid, e))
                reply.buf.clear()
                reply.error(50000, 16, "Internal error in the stand-in server: %s" % e)
                reply.done(tds.DONE_ERROR)
                await reply.finish()
            finally:
                self.busy = False

    def transmgr(self, body, reply):
        """Transaction requests. Statements commit one by one here, so a transaction is only
        tracked: BACKUP/RESTORE/ALTER/CREATE DATABASE refuse to run inside one, as on SQL
        Server, and a rollback after changes is an error rather than a silent no-op."""
        kind = struct.unpack_from("<H", body, 0)[0] if len(body) >= 2 else -1
        if kind == 5:  # begin
            self.begin_transaction(reply)
        elif kind in (7, 8):  # commit, rollback
            pos = 2
            nlen = body[pos] if len(body) > pos else 0
            pos += 1 + nlen * 2
            flags = body[pos] if len(body) > pos else 0
            if self.in_tran:
                reply.raw(tds.envchange_bytes(9 if kind == 7 else 10, b"", struct.pack("<Q", self.tran_id)))
            changed = self.tran_writes
            self.in_tran = False
            self.tran_writes = False
            if kind == 8 and changed:
                reply.error(50000, 16, "The stand-in cannot roll back: the statements of this transaction "
                            "were committed as they ran. Use autocommit.")
                reply.done(tds.DONE_ERROR)
                return
            if flags & 1:
                self.begin_transaction(reply)
        else:
            reply.error(50000, 16, "The stand-in does not support this transaction manager request.")
            reply.done(tds.DONE_ERROR)
            return
        reply.done(tds.DONE_FINAL)

    def begin_transaction(self, reply):
        self.tran_id += 1
        self.in_tran = True
        self.tran_writes = False
        reply.raw(tds.envchange_bytes(8, struct.pack("<Q", self.tran_id), b""))

    # ---- login -----------------------------------------------------------------------------

    async def start_tls(self, asked):
        if self.encryption == tls.REFUSE:
            # The client should give up on this answer; whatever it sends instead ends the session.
            log("session %d: the client cannot encrypt, which this server requires; closing" % self.spid)
            try:
                await self.read_message()
            except (asyncio.IncompleteReadError, ConnectionError):
                pass
            return False
        try:
            chan = await _tls_handshake(self)
        except ssl.SSLError as e:
            log("session %d: TLS handshake failed: %s" % (self.spid, e.reason or e))
            return False
        except (asyncio.IncompleteReadError, ConnectionError):
            log("session %d: the client closed the connection during the TLS handshake (it may have "
                "refused the certificate)" % self.spid)
            return False
        if chan is None:
            return False
        self.chan = chan
        if self.server.verbose:
            log("session %d: TLS %s, %s (client asked %#04x)" % (self.spid, chan.tls.version(), self.encryption,
                                                                asked))
        return True

    async def handshake(self):
        ptype, payload = await self.read_message()
        if ptype == tds.PT_PRELOGIN:
            try:
                options = tds.parse_prelogin(payload)
            except ValueError:
                return False
            asked = options.get(0x01, b"")
            asked = asked[0] if asked else tls.ENCRYPT_NOT_SUP
            answer, self.encryption = tls.negotiate(self.server.encryption, asked)
            data, _ = tds.packets(tds.PT_REPLY, tds.prelogin_reply(answer), 4096, self.spid)
            await self.send(data)
            if self.encryption != tls.CLEAR:
                if not await self.start_tls(asked):
                    return False
            ptype, payload = await self.read_message()
        elif self.server.encryption == tls.OFFER_REQUIRED:
            log("session %d: a login without PRELOGIN cannot be encrypted, which this server requires; "
                "closing" % self.spid)
            return False
        if ptype != tds.PT_LOGIN7:
            return False  # a TDS 5.0 login or anything else: the client retries differently
        if self.encryption == tls.LOGIN_ONLY:
            if not self.chan.idle():
                log("session %d: more than the login packet came encrypted; closing" % self.spid)
                return False
            self.chan = tls.ClearChannel(self.reader, self.writer)
        try:
            lg = tds.parse_login7(payload)
        except (ValueError, struct.error):
            return False
        self.tds_version = lg.tds_version if lg.tds_version >= 0x70000000 else tds.TDS74
        self.tds_version = min(self.tds_version, tds.TDS74)
        self.wire = tds.Wire(self.tds_version, self.server.server_name)
        if 512 <= lg.packet_size <= 32767:
            self.packet_size = lg.packet_size
        reply = Reply(self)
        reply.packet_size = 4096
        self.user = lg.user
        self.app = lg.app
        self.hostname = lg.hostname
        self.client_pid = lg.client_pid

        async def refuse(number, text, cls=14, before=None):
            if before:
                reply.error(*before)
            reply.error(number, cls, text)
            reply.done(tds.DONE_ERROR)
            await reply.finish()
            return False

        if lg.integrated:
            return await refuse(18452, "Login failed. The login is from an untrusted domain and cannot be "
                                "used with Integrated authentication.")
        if not self.server.check_login(lg.user, lg.password):
            log("login refused for user %r from %s" % (lg.user, self.peer))
            return await refuse(18456, "Login failed for user '%s'." % lg.user)
        if self.server.faults.get("login", lg.database or "master") is not None:
            return await refuse(18456, "Login failed for user '%s'." % lg.user)
        name = lg.database or "master"
        db = self.server.catalog.find(name)
        if db is None:
            return await refuse(18456, "Login failed for user '%s'." % lg.user,
                                before=(4060, 11, 'Cannot open database "%s" requested by the login. The '
                                        "login failed." % name))
        try:
            self.server.engine.check_access(self, db)
        except SqlError as e:
            return await refuse(18456, "Login failed for user '%s'." % lg.user, before=(e.number, e.cls, e.text))
        self.database = db.name
        reply.env_database(db.name, "master")
        reply.info(5701, "Changed database context to '%s'." % db.name, state=2)
        reply.raw(tds.envchange_bytes(7, tds.COLLATION, b""))
        reply.raw(tds.envchange_text(2, "us_english", ""))
        reply.info(5703, "Changed language setting to us_english.", state=1)
        reply.raw(tds.loginack(self.tds_version))
        reply.raw(tds.envchange_text(4, str(self.packet_size), "4096"))
        reply.done(tds.DONE_FINAL)
        self.logged_in = True
        self.login_time = sysviews.now()
        await reply.finish()
        if self.server.verbose:
            log("session %d: %s logged in (app %r, database %r)" % (self.spid, self.user, self.app, db.name))
        return True


async def _tls_handshake(session):
    """The server side of the TLS handshake; each flight travels as the payload of PRELOGIN
    packets. Returns the channel for what follows, or None."""
    incoming, outgoing = ssl.MemoryBIO(), ssl.MemoryBIO()
    obj = session.server.tls_context.wrap_bio(incoming, outgoing, server_side=True)
    while True:
        try:
            obj.do_handshake()
            done = True
        except ssl.SSLWantReadError:
            done = False
        flight = outgoing.read()
        if flight:
            data, _ = tds.packets(tds.PT_PRELOGIN, flight, 4096, session.spid)
            await session.send(data)
        if done:
            return tls.TlsChannel(session.reader, session.writer, obj, incoming, outgoing)
        ptype, payload = await session.read_message()
        if ptype != tds.PT_PRELOGIN:
            log("session %d: packet type %#x during the TLS handshake; closing" % (session.spid, ptype))
            return None
        incoming.write(payload)


class Server:
    def __init__(self, data_dir, logins, faults, verbose=False, instance="KERVOLUNDV", drain_grace=0.15,
                 drives=None, encryption=tls.OFFER_ON, certificate=None, key=None, rate=200 << 20):
        self.catalog = Catalog(data_dir)
        self.encryption = encryption
        self.tls_context = None
        self.logins = logins
        self.faults = Faults(self.catalog.data_dir, faults)
        self.verbose = verbose
        self.instance = instance
        self.host = sysviews.host_name()
        self.server_name = "%s\\%s" % (self.host, instance)
        self.version_text = ("Microsoft SQL Server 2022 (RTM) - 16.0.1000.6 (X64) \n"
                             "\tKRT stand-in server (TDS 7.4 over SQLite) on Linux\n")
        self.sessions = {}
        self.spids = itertools.count(51)
        self.started = sysviews.now()
        self.engine = engine.Engine(self)
        self.drain_grace = drain_grace
        self.rate = rate  # bytes a second that BACKUP and RESTORE work through
        self.drives = drives or {}
        if encryption != tls.OFFER_NONE:
            if certificate is None:
                certificate, key = tls.ensure_certificate(self.catalog.data_dir, self.host)
            self.tls_context = tls.server_context(certificate, key)
        self.tcp_port = None
        self.exit_with_parent = True
        # Taken before the first line is printed: a starter that reads that line and ends at once
        # would otherwise be missed, and its successor watched instead.
        self.parent = os.getppid()

    async def watch_parent(self, stop):
        """A test that dies without stopping its server must not leave the server behind,
        holding its port and its output pipe."""
        if self.parent <= 1:
            return
        while not stop.is_set():
            if os.getppid() != self.parent:
                log("the process that started the server has ended; stopping")
                stop.set()
                return
            await asyncio.sleep(0.5)

    def check_login(self, user, password):
        if not user:
            return False
        expected = self.logins.get(user.casefold())
        return expected is not None and expected == password

    def server_property(self, name):
        if name is None:
            return None
        return {
            "productversion": "16.0.1000.6", "productlevel": "RTM", "edition": "Developer Edition (64-bit)",
            "engineedition": 3, "machinename": self.host, "servername": self.server_name,
            "instancename": self.instance, "isintegratedsecurityonly": 0, "isclustered": 0,
            "collation": "Latin1_General_CI_AS", "productmajorversion": "16",
        }.get(str(name).casefold())

    async def handle(self, reader, writer):
        sock = writer.get_extra_info("socket")
        if sock is not None:
            sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        spid = next(self.spids)
        while spid in self.sessions:
            spid = next(self.spids)
        session = Session(self, reader, writer, spid)
        self.sessions[spid] = session
        task = asyncio.current_task()
        session.tasks.append(task)
        try:
            await session.run()
        except asyncio.CancelledError:
            pass

    async def serve(self, port, browser, browser_port):
        loop = asyncio.get_running_loop()
        stop = asyncio.Event()
        for sig in (signal.SIGTERM, signal.SIGINT):
            loop.add_signal_handler(sig, stop.set)
        srv = await asyncio.start_server(self.handle, "127.0.0.1", port, reuse_address=True)
        self.tcp_port = srv.sockets[0].getsockname()[1]
        transport = None
        if browser:
            try:
                transport, _ = await loop.create_datagram_endpoint(
                    lambda: BrowserProtocol(self), local_addr=("127.0.0.1", browser_port))
                bport = transport.get_extra_info("sockname")[1]
                if bport != 1434 or self.verbose:
                    log("browser answering on 127.0.0.1:%d" % bport)
            except OSError as e:
                log("cannot answer SQL Server Browser requests on UDP %d: %s; serving TCP only"
                    % (browser_port, e.strerror or e))
        print("listening on 127.0.0.1:%d" % self.tcp_port, flush=True)
        watch = asyncio.ensure_future(self.watch_parent(stop)) if self.exit_with_parent else None
        try:
            await stop.wait()
        finally:
            srv.close()
            if watch is not None:
                watch.cancel()
            if transport is not None:
                transport.close()
            # Cancel running statements as ATTENTION would and let them end, then close the
            # connections. Database files are only ever replaced whole.
            for s in list(self.sessions.values()):
                if s.busy:
                    s.attention = True
                    s.attn_event.set()
            for _ in range(600):
                if not any(s.busy for s in self.sessions.values()):
                    break
                await asyncio.sleep(0.05)
            for s in list(self.sessions.values()):
                s.kill()
            await asyncio.sleep(0)
        log("stopped")


class BrowserProtocol(asyncio.DatagramProtocol):
    def __init__(self, server):
        self.server = server

    def connection_made(self, transport):
        self.transport = transport

    def datagram_received(self, data, addr):
        if not data:
            return
        s = self.server
        text = ("ServerName;%s;InstanceName;%s;IsClustered;No;Version;16.0.1000.6;tcp;%d;;"
                % (s.host, s.instance, s.tcp_port)).encode("ascii", errors="replace")
        kind = data[0]
        if kind == 0x04:  # CLNT_UCAST_INST
            name = data[1:].split(b"\x00")[0].decode("ascii", errors="replace")
            if name.casefold() != s.instance.casefold():
                return
        elif kind not in (0x02, 0x03):  # CLNT_BCAST_EX, CLNT_UCAST_EX
            return
        self.transport.sendto(b"\x05" + struct.pack("<H", len(text)) + text, addr)
