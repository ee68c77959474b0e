"""RPC requests: sp_executesql and the prepare/execute family, run as batches with the
parameter values put in place as literals."""

import datetime
import decimal
import itertools
import re
import struct
import uuid

from . import tds
from .sqltext import SqlError, Tok

PROC_NAMES = {10: "sp_executesql", 11: "sp_prepare", 12: "sp_execute", 13: "sp_prepexec",
              15: "sp_unprepare"}

_handles = itertools.count(1)


class Param:
    def __init__(self, name, output, tinfo, value):
        self.name = name
        self.output = output
        self.tinfo = tinfo  # raw TYPE_INFO bytes, echoed in RETURNVALUE
        self.value = value


class Reader:
    def __init__(self, data):
        self.data = data
        self.pos = 0

    def take(self, n):
        if self.pos + n > len(self.data):
            raise ValueError("truncated RPC request")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def plp(self):
        total = struct.unpack("<Q", self.take(8))[0]
        if total == 0xFFFFFFFFFFFFFFFF:
            return None
        out = bytearray()
        while True:
            n = self.u32()
            if n == 0:
                break
            out += self.take(n)
        return bytes(out)


FIXED = {0x1F: 0, 0x30: 1, 0x32: 1, 0x34: 2, 0x38: 4, 0x7F: 8, 0x3A: 4, 0x3B: 4, 0x3C: 8,
         0x3D: 8, 0x3E: 8, 0x7A: 4}


def _read_value(r):
    """TYPE_INFO and value of one parameter -> (type info bytes, python value)."""
    start = r.pos
    t = r.u8()
    if t in FIXED:
        size = FIXED[t]
        tinfo = r.data[start:r.pos]
        return tinfo, _decode_fixed(t, r.take(size), size)
    if t in (0x26, 0x68, 0x6D, 0x6E, 0x6F, 0x24):
        r.u8()
        tinfo = r.data[start:r.pos]
        n = r.u8()
        if n == 0:
            return tinfo, None
        raw = r.take(n)
        kind = {0x26: 0x38, 0x68: 0x32, 0x6D: 0x3E, 0x6E: 0x3C, 0x6F: 0x3D}.get(t)
        if t == 0x24:
            return tinfo, str(uuid.UUID(bytes_le=raw)).upper()
        if t == 0x6D and n == 4:
            return tinfo, struct.unpack("<f", raw)[0]
        if t == 0x6E and n == 4:
            return tinfo, _decode_fixed(0x7A, raw, 4)
        if t == 0x6F and n == 4:
            return tinfo, _decode_fixed(0x3A, raw, 4)
        return tinfo, _decode_fixed(kind, raw, n)
    if t in (0x6A, 0x6C):
        r.u8()
        r.u8()
        scale = r.u8()
        tinfo = r.data[start:r.pos]
        n = r.u8()
        if n == 0:
            return tinfo, None
        raw = r.take(n)
        value = int.from_bytes(raw[1:], "little")
        if raw[0] == 0:
            value = -value
        return tinfo, decimal.Decimal(value).scaleb(-scale)
    if t == 0x28:
        tinfo = r.data[start:r.pos]
        n = r.u8()
        if n == 0:
            return tinfo, None
        days = int.from_bytes(r.take(3), "little")
        return tinfo, (datetime.date(1, 1, 1) + datetime.timedelta(days=days)).isoformat()
    if t in (0x29, 0x2A, 0x2B):
        scale = r.u8()
        tinfo = r.data[start:r.pos]
        n = r.u8()
        if n == 0:
            return tinfo, None
        raw = r.take(n)
        tlen = n - (3 if t != 0x29 else 0) - (2 if t == 0x2B else 0)
        ticks = int.from_bytes(raw[:tlen], "little")
        tm = datetime.timedelta(seconds=ticks / 10 ** scale)
        if t == 0x29:
            return tinfo, str((datetime.datetime.min + tm).time())
        days = int.from_bytes(raw[tlen:tlen + 3], "little")
        dt = datetime.datetime(1, 1, 1) + datetime.timedelta(days=days) + tm
        return tinfo, dt.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    if t in (0xA7, 0xAF, 0xE7, 0xEF, 0xA5, 0xAD):
        maxlen = r.u16()
        if t not in (0xA5, 0xAD):
            r.take(5)
        tinfo = r.data[start:r.pos]
        if maxlen == 0xFFFF:
            raw = r.plp()
        else:
            n = r.u16()
            raw = None if n == 0xFFFF else r.take(n)
        if raw is None:
            return tinfo, None
        if t in (0xE7, 0xEF):
            return tinfo, raw.decode("utf-16-le", errors="replace")
        if t in (0xA7, 0xAF):
            return tinfo, raw.decode("cp1252", errors="replace")
        return tinfo, bytes(raw)
    if t in (0x63, 0x23, 0x22):
        r.u32()
        if t != 0x22:
            r.take(5)
        tinfo = r.data[start:r.pos]
        n = r.u32()
        if n == 0xFFFFFFFF:
            return tinfo, None
        raw = r.take(n)
        if t == 0x63:
            return tinfo, raw.decode("utf-16-le", errors="replace")
        if t == 0x23:
            return tinfo, raw.decode("cp1252", errors="replace")
        return tinfo, bytes(raw)
    raise SqlError(8009, 16, "The incoming tabular data stream (TDS) remote procedure call (RPC) "
                   "protocol stream is incorrect. Parameter type 0x%02X is not supported by the "
                   "stand-in." % t)


def _decode_fixed(t, raw, size):
    if t == 0x1F:
        return None
    if t in (0x30,):
        return raw[0]
    if t == 0x32:
        return 1 if raw[0] else 0
    if t == 0x34:
        return struct.unpack("<h", raw)[0]
    if t == 0x38:
        return struct.unpack("<i", raw)[0]
    if t == 0x7F:
        return struct.unpack("<q", raw)[0]
    if t == 0x3B:
        return struct.unpack("<f", raw)[0]
    if t == 0x3E:
        return struct.unpack("<d", raw)[0]
    if t == 0x3C:
        hi, lo = struct.unpack("<iI", raw)
        return decimal.Decimal((hi << 32) | lo).scaleb(-4)
    if t == 0x7A:
        return decimal.Decimal(struct.unpack("<i", raw)[0]).scaleb(-4)
    if t == 0x3D:
        days, ticks = struct.unpack("<iI", raw)
        dt = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, milliseconds=ticks * 10 / 3)
        return dt.strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    if t == 0x3A:
        days, minutes = struct.unpack("<HH", raw)
        dt = datetime.datetime(1900, 1, 1) + datetime.timedelta(days=days, minutes=minutes)
        return dt.strftime("%Y-%m-%d %H:%M:%S")
    raise ValueError(t)


def literal_token(value):
    if value is None:
        return Tok("ident", "NULL", "NULL")
    if isinstance(value, bool):
        return Tok("num", "1" if value else "0", "")
    if isinstance(value, (int, decimal.Decimal)):
        return Tok("num", str(value), "")
    if isinstance(value, float):
        return Tok("num", repr(value), "")
    if isinstance(value, bytes):
        return Tok("num", "0x" + value.hex(), "")
    return Tok("str", str(value), "", national=True)


def parse(body, tds_version):
    """One or more RPC calls: [(proc name or id, [Param])]."""
    r = Reader(body)
    calls = []
    while r.pos < len(body):
        n = r.u16()
        if n == 0xFFFF:
            proc = r.u16()
        else:
            proc = r.take(n * 2).decode("utf-16-le", errors="replace")
        r.u16()  # option flags
        params = []
        while r.pos < len(body) and body[r.pos] not in (0x80, 0xFF, 0xFE):
            nlen = r.u8()
            name = r.take(nlen * 2).decode("utf-16-le", errors="replace")
            status = r.u8()
            tinfo, value = _read_value(r)
            params.append(Param(name, bool(status & 1), tinfo, value))
        calls.append((proc, params))
        if r.pos < len(body):
            r.u8()  # batch separator
    return calls


def _declared_names(decl):
    names = []
    depth = 0
    for part in re.split(r"(,|\(|\))", decl or ""):
        if part == "(":
            depth += 1
        elif part == ")":
            depth -= 1
        elif part != "," and depth == 0:
            m = re.match(r"\s*(@[A-Za-z0-9_#$@]+)", part)
            if m:
                names.append(m.group(1))
    return names


def _bind(decl, values):
    """Statement parameter names -> literal tokens."""
    declared = _declared_names(decl)
    out = {}
    for k, p in enumerate(values):
        name = p.name or (declared[k] if k < len(declared) else "")
        if name:
            out[name.casefold()] = literal_token(p.value)
    return out


async def run(session, body, reply):
    try:
        calls = parse(body, session.tds_version)
    except (ValueError, struct.error) as e:
        raise ConnectionError("bad RPC request: %s" % e)
    except SqlError as e:
        reply.error_of(e)
        reply.done(tds.DONE_ERROR)
        return
    reply.in_proc = True
    for k, (proc, params) in enumerate(calls):
        last = k == len(calls) - 1
        name = PROC_NAMES.get(proc, proc) if isinstance(proc, int) else proc
        key = str(name).casefold()
        if key.startswith("sys.") or key.startswith("dbo."):
            key = key.split(".", 1)[1]
        if session.server.verbose:
            from .server import log
            log("session %d rpc %s %r" % (session.spid, name, [(p.name, p.value) for p in params]))
        ok = True
        outputs = []
        try:
            if key == "sp_executesql":
                stmt = params[0].value if params else None
                decl = params[1].value if len(params) > 1 else ""
                ok = await _batch(session, stmt, _bind(decl, params[2:]), reply)
            elif key in ("sp_prepexec", "sp_prepare"):
                if len(params) < 3:
                    raise SqlError(201, 16, "Procedure or function '%s' expects parameter '@stmt', which "
                                   "was not supplied." % name)
                decl, stmt = params[1].value, params[2].value
                handle = next(_handles)
                session.prepared[handle] = (decl, stmt)
                outputs.append((params[0], handle))
                if key == "sp_prepexec":
                    ok = await _batch(session, stmt, _bind(decl, params[3:]), reply)
            elif key == "sp_execute":
                handle = params[0].value if params else None
                if handle not in session.prepared:
                    raise SqlError(8179, 16, "Could not find prepared statement with handle %s." % handle)
                decl, stmt = session.prepared[handle]
                ok = await _batch(session, stmt, _bind(decl, params[1:]), reply)
            elif key == "sp_unprepare":
                if params:
                    session.prepared.pop(params[0].value, None)
            else:
                raise SqlError(2812, 16, "Could not find stored procedure '%s'." % name)
        except SqlError as e:
            reply.error_of(e)
            ok = False
        reply.raw(struct.pack("<Bi", 0x79, 0 if ok else 1))
        for ordinal, (param, value) in enumerate(outputs):
            reply.raw(_returnvalue(session, param, value))
        status = (tds.DONE_MORE if not last else 0) | (0 if ok else tds.DONE_ERROR)
        reply.raw(b"\xFE" + session.wire.done(status)[1:])


async def _batch(session, stmt, params, reply):
    if stmt is None:
        raise SqlError(8144, 16, "Procedure or function has too many arguments specified.")
    before = reply.errors
    await session.server.engine.run_batch(session, stmt, reply, params)
    return reply.errors == before


def _returnvalue(session, param, value):
    col = tds.Column(param.name, "int", 4)
    body = struct.pack("<H", 0) + tds.b_varchar(param.name) + b"\x01"
    body += struct.pack("<I", 0) if session.wire.v72 else struct.pack("<H", 0)
    body += struct.pack("<H", 0) + col.type_info() + col.encode(value)
    return b"\xAC" + body
