"""TDS wire format: packet framing, the login handshake and the tokens a server sends."""

import datetime
import struct

# Packet types
PT_SQLBATCH = 0x01
PT_RPC = 0x03
PT_REPLY = 0x04
PT_ATTENTION = 0x06
PT_TRANSMGR = 0x0E
PT_LOGIN7 = 0x10
PT_PRELOGIN = 0x12

ST_EOM = 0x01

# DONE status bits
DONE_FINAL = 0x00
DONE_MORE = 0x01
DONE_ERROR = 0x02
DONE_COUNT = 0x10
DONE_ATTN = 0x20

# DONE curcmd values a server reports
CMD_SELECT = 0xC1
CMD_INSERT = 0xC3
CMD_DELETE = 0xC4
CMD_UPDATE = 0xC5
CMD_OTHER = 0x00

TDS72 = 0x72090002
TDS74 = 0x74000004

# Latin1_General_CI_AS: LCID 0x0409, CI/AI-off flags, sort id 0x34.
COLLATION = bytes([0x09, 0x04, 0xD0, 0x00, 0x34])

SERVER_VERSION = (16, 0, 1000, 6)


def b_varchar(text):
    data = text.encode("utf-16-le")
    return bytes([len(data) // 2]) + data


def us_varchar(text):
    data = text.encode("utf-16-le")
    return struct.pack("<H", len(data) // 2) + data


def packets(ptype, payload, size, spid, final=True, first_id=1):
    """Splits one message into packets of at most `size` bytes."""
    body = size - 8
    out = bytearray()
    if not payload:
        chunks = [b""]
    else:
        chunks = [payload[i:i + body] for i in range(0, len(payload), body)]
    pid = first_id
    for i, chunk in enumerate(chunks):
        last = final and i == len(chunks) - 1
        out += struct.pack(">BBHHBB", ptype, ST_EOM if last else 0, len(chunk) + 8, spid, pid & 0xFF, 0)
        out += chunk
        pid += 1
    return bytes(out), pid


# ---------------------------------------------------------------------------------------------
# Handshake


def parse_prelogin(payload):
    """Returns {option: bytes} of a PRELOGIN request."""
    opts = {}
    pos = 0
    while pos < len(payload) and payload[pos] != 0xFF:
        if pos + 5 > len(payload):
            raise ValueError("truncated prelogin")
        token, off, length = struct.unpack(">BHH", payload[pos:pos + 5])
        opts[token] = payload[off:off + length]
        pos += 5
    return opts


def prelogin_reply(encryption):
    major, minor, build, _ = SERVER_VERSION
    entries = [
        (0x00, struct.pack(">BBHH", major, minor, build, 0)),  # VERSION
        (0x01, bytes([encryption])),  # ENCRYPTION
        (0x02, b"\x00"),  # INSTOPT
        (0x03, b""),  # THREADID
        (0x04, b"\x00"),  # MARS off
    ]
    head = bytearray()
    data = bytearray()
    offset = len(entries) * 5 + 1
    for token, value in entries:
        head += struct.pack(">BHH", token, offset + len(data), len(value))
        data += value
    head.append(0xFF)
    return bytes(head + data)


class Login7:
    pass


def _unscramble(data):
    out = bytearray()
    for b in data:
        b ^= 0xA5
        out.append(((b & 0x0F) << 4) | (b >> 4))
    return bytes(out)


def parse_login7(payload):
    if len(payload) < 94:
        raise ValueError("truncated LOGIN7")
    lg = Login7()
    lg.tds_version = struct.unpack_from("<I", payload, 4)[0]
    lg.packet_size = struct.unpack_from("<I", payload, 8)[0]
    lg.client_pid = struct.unpack_from("<I", payload, 16)[0]
    lg.option_flags2 = payload[25]

    def text(at, secret=False):
        off, count = struct.unpack_from("<HH", payload, at)
        raw = payload[off:off + count * 2]
        if secret:
            raw = _unscramble(raw)
        return raw.decode("utf-16-le", errors="replace")

    lg.hostname = text(36)
    lg.user = text(40)
    lg.password = text(44, secret=True)
    lg.app = text(48)
    lg.server = text(52)
    lg.library = text(60)
    lg.language = text(64)
    lg.database = text(68)
    sspi_off, sspi_len = struct.unpack_from("<HH", payload, 78)
    lg.integrated = bool(lg.option_flags2 & 0x80) or sspi_len > 0
    return lg


def loginack(tds_version):
    major, minor, build, _ = SERVER_VERSION
    body = bytes([1]) + struct.pack(">I", tds_version) + b_varchar("Microsoft SQL Server")
    body += bytes([major, minor, build >> 8, build & 0xFF])
    return b"\xAD" + struct.pack("<H", len(body)) + body


def envchange_text(kind, new, old):
    body = bytes([kind]) + b_varchar(new) + b_varchar(old)
    return b"\xE3" + struct.pack("<H", len(body)) + body


def envchange_bytes(kind, new, old):
    body = bytes([kind, len(new)]) + new + bytes([len(old)]) + old
    return b"\xE3" + struct.pack("<H", len(body)) + body


# ---------------------------------------------------------------------------------------------
# Tokens


class Wire:
    """Token encoder for the TDS version a session negotiated."""

    def __init__(self, tds_version, server_name):
        self.v72 = tds_version >= TDS72
        self.server_name = server_name

    def message(self, is_error, number, state, cls, text, line=1):
        body = struct.pack("<iBB", number, state, cls) + us_varchar(text)
        body += b_varchar(self.server_name) + b_varchar("")
        body += struct.pack("<i", line) if self.v72 else struct.pack("<H", line)
        return (b"\xAA" if is_error else b"\xAB") + struct.pack("<H", len(body)) + body

    def done(self, status, curcmd=CMD_OTHER, count=0):
        if self.v72:
            return b"\xFD" + struct.pack("<HHQ", status, curcmd, count)
        return b"\xFD" + struct.pack("<HHI", status, curcmd, count & 0xFFFFFFFF)

    def colmetadata(self, columns):
        out = bytearray(b"\x81")
        out += struct.pack("<H", len(columns))
        for col in columns:
            out += struct.pack("<I", 0) if self.v72 else struct.pack("<H", 0)
            out += struct.pack("<H", 0x0001)  # nullable
            out += col.type_info()
            out += b_varchar(col.name)
        return bytes(out)

    def row(self, columns, values):
        out = bytearray(b"\xD1")
        for col, value in zip(columns, values):
            out += col.encode(value)
        return bytes(out)


# ---------------------------------------------------------------------------------------------
# Column types

_EPOCH_1900 = datetime.datetime(1900, 1, 1)


def _parse_datetime(value):
    if isinstance(value, datetime.datetime):
        return value
    if isinstance(value, str):
        text = value.strip().replace("T", " ")
        for fmt in ("%Y-%m-%d %H:%M:%S.%f", "%Y-%m-%d %H:%M:%S", "%Y-%m-%d %H:%M", "%Y-%m-%d"):
            try:
                return datetime.datetime.strptime(text, fmt)
            except ValueError:
                pass
    return None


class Column:
    """One result column: its name, its TDS type and how a value is written."""

    def __init__(self, name, kind, size=None):
        self.name = name
        self.kind = kind  # int, bit, float, datetime, nvarchar, nchar, varbinary
        self.size = size  # bytes for ints; characters for text; None = (max)

    @property
    def plp(self):
        return self.kind in ("nvarchar", "varbinary") and self.size is None

    def type_info(self):
        k = self.kind
        if k == "int":
            return bytes([0x26, self.size])
        if k == "bit":
            return b"\x68\x01"
        if k == "float":
            return b"\x6D\x08"
        if k == "datetime":
            return b"\x6F\x08"
        if k in ("nvarchar", "nchar"):
            code = 0xE7 if k == "nvarchar" else 0xEF
            if self.size is None:
                return bytes([code]) + b"\xFF\xFF" + COLLATION
            return bytes([code]) + struct.pack("<H", self.size * 2) + COLLATION
        if k == "varbinary":
            if self.size is None:
                return b"\xA5\xFF\xFF"
            return b"\xA5" + struct.pack("<H", self.size)
        raise ValueError(k)

    def encode(self, value):
        k = self.kind
        if k == "int":
            if value is None:
                return b"\x00"
            fmt = {1: "<B", 2: "<h", 4: "<i", 8: "<q"}[self.size]
            return bytes([self.size]) + struct.pack(fmt, int(value))
        if k == "bit":
            if value is None:
                return b"\x00"
            return b"\x01" + (b"\x01" if value else b"\x00")
        if k == "float":
            if value is None:
                return b"\x00"
            return b"\x08" + struct.pack("<d", float(value))
        if k == "datetime":
            dt = _parse_datetime(value)
            if dt is None:
                return b"\x00"
            delta = dt - _EPOCH_1900
            days = delta.days
            secs = delta.seconds + delta.microseconds / 1e6
            ticks = int(round(secs * 300))
            return b"\x08" + struct.pack("<iI", days, ticks)
        if k in ("nvarchar", "nchar", "varbinary"):
            if value is None:
                data = None
            elif k == "varbinary":
                data = bytes(value) if isinstance(value, (bytes, bytearray, memoryview)) else str(value).encode()
            else:
                text = value if isinstance(value, str) else _text_of(value)
                if k == "nchar" and self.size is not None:
                    text = text.ljust(self.size)
                data = text.encode("utf-16-le")
            if self.size is None:
                if data is None:
                    return b"\xFF" * 8
                out = struct.pack("<Q", len(data))
                if data:
                    out += struct.pack("<I", len(data)) + data
                return out + b"\x00\x00\x00\x00"
            if data is None:
                return b"\xFF\xFF"
            return struct.pack("<H", len(data)) + data
        raise ValueError(k)


def _text_of(value):
    if isinstance(value, float) and value.is_integer():
        return repr(value)
    if isinstance(value, (bytes, bytearray, memoryview)):
        return bytes(value).hex().upper()
    return str(value)


def int_column(name, size=4):
    return Column(name, "int", size)


def text_column(name, size=128):
    return Column(name, "nvarchar", size)


# ---------------------------------------------------------------------------------------------
# Request parsing


def skip_all_headers(payload, tds_version):
    """Strips ALL_HEADERS from a 7.2+ request and returns the rest."""
    if tds_version < TDS72 or len(payload) < 4:
        return payload
    total = struct.unpack_from("<I", payload, 0)[0]
    if total < 4 or total > len(payload):
        return payload
    return payload[total:]
