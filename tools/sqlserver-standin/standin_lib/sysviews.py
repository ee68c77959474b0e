"""The catalogue views, built per query into an in-memory SQLite database from live state."""

import datetime
import math
import os
import socket
import sqlite3
import time
import uuid

from . import sqltext

SYSDATABASES = [
    ("name", "NVARCHAR(128)"), ("dbid", "SMALLINT"), ("sid", "VARBINARY(85)"), ("mode", "SMALLINT"),
    ("status", "INT"), ("status2", "INT"), ("crdate", "DATETIME"), ("reserved", "DATETIME"),
    ("category", "INT"), ("cmptlevel", "TINYINT"), ("filename", "NVARCHAR(260)"),
    ("version", "SMALLINT"),
]

DATABASES = [
    ("name", "NVARCHAR(128)"), ("database_id", "INT"), ("source_database_id", "INT"),
    ("owner_sid", "VARBINARY(85)"), ("create_date", "DATETIME"), ("compatibility_level", "TINYINT"),
    ("collation_name", "NVARCHAR(128)"), ("user_access", "TINYINT"),
    ("user_access_desc", "NVARCHAR(60)"), ("is_read_only", "BIT"), ("is_auto_close_on", "BIT"),
    ("is_auto_shrink_on", "BIT"), ("state", "TINYINT"), ("state_desc", "NVARCHAR(60)"),
    ("is_in_standby", "BIT"), ("recovery_model", "TINYINT"), ("recovery_model_desc", "NVARCHAR(60)"),
]

SYSPROCESSES = [
    ("spid", "SMALLINT"), ("kpid", "SMALLINT"), ("blocked", "SMALLINT"), ("waittype", "VARBINARY(2)"),
    ("waittime", "BIGINT"), ("lastwaittype", "NCHAR(32)"), ("waitresource", "NCHAR(256)"),
    ("dbid", "SMALLINT"), ("uid", "SMALLINT"), ("cpu", "INT"), ("physical_io", "BIGINT"),
    ("memusage", "INT"), ("login_time", "DATETIME"), ("last_batch", "DATETIME"), ("ecid", "SMALLINT"),
    ("open_tran", "SMALLINT"), ("status", "NCHAR(30)"), ("sid", "VARBINARY(86)"),
    ("hostname", "NCHAR(128)"), ("program_name", "NCHAR(128)"), ("hostprocess", "NCHAR(10)"),
    ("cmd", "NCHAR(16)"), ("nt_domain", "NCHAR(128)"), ("nt_username", "NCHAR(128)"),
    ("net_address", "NCHAR(12)"), ("net_library", "NCHAR(12)"), ("loginame", "NCHAR(128)"),
    ("request_id", "INT"),
]

MASTER_FILES = [
    ("database_id", "INT"), ("file_id", "INT"), ("file_guid", "NVARCHAR(36)"), ("type", "TINYINT"),
    ("type_desc", "NVARCHAR(60)"), ("data_space_id", "INT"), ("name", "NVARCHAR(128)"),
    ("physical_name", "NVARCHAR(260)"), ("state", "TINYINT"), ("state_desc", "NVARCHAR(60)"),
    ("size", "INT"), ("max_size", "INT"), ("growth", "INT"), ("is_media_read_only", "BIT"),
    ("is_read_only", "BIT"), ("is_sparse", "BIT"), ("is_percent_growth", "BIT"),
]

DM_EXEC_REQUESTS = [
    ("session_id", "SMALLINT"), ("request_id", "INT"), ("start_time", "DATETIME"),
    ("status", "NVARCHAR(30)"), ("command", "NVARCHAR(32)"), ("database_id", "SMALLINT"),
    ("percent_complete", "REAL"), ("estimated_completion_time", "BIGINT"),
    ("total_elapsed_time", "INT"),
]


class Work:
    """The BACKUP or RESTORE a session is working through, for sys.dm_exec_requests."""

    def __init__(self, command, started, seconds):
        self.command = command
        self.started = started  # time.monotonic()
        self.seconds = seconds
        self.start_time = now()

    def percent(self):
        if self.seconds <= 0:
            return 100.0
        return min(100.0, (time.monotonic() - self.started) * 100.0 / self.seconds)


# view name -> (columns, fault name)
VIEWS = {
    "sysdatabases": (SYSDATABASES, "sysdatabases"),
    "databases": (DATABASES, "sysdatabases"),
    "sysprocesses": (SYSPROCESSES, "sysprocesses"),
    "master_files": (MASTER_FILES, "master_files"),
    "dm_exec_requests": (DM_EXEC_REQUESTS, "sysprocesses"),
}

# Names resolved as views: (schema or None) -> names
SYS_ONLY = {"databases", "master_files", "dm_exec_requests"}
ANY_SCHEMA = {"sysdatabases", "sysprocesses"}

ACCESS_CODE = {"MULTI_USER": 0, "SINGLE_USER": 1, "RESTRICTED_USER": 2}
STATUS_FLAG = {"MULTI_USER": 0, "SINGLE_USER": 4096, "RESTRICTED_USER": 2048}
STATE_CODE = {"ONLINE": 0, "RESTORING": 1}
STATE_FLAG = {"ONLINE": 0, "RESTORING": 32}  # sysdatabases.status: "loading"

SYSTEM_PROCESSES = [(1, "LOG WRITER"), (2, "RECOVERY WRITER"), (3, "LAZY WRITER"),
                    (4, "SIGNAL HANDLER"), (5, "LOCK MONITOR"), (6, "CHECKPOINT")]


def view_for(schema, name):
    n = name.casefold()
    s = schema.casefold() if schema else None
    if n in ANY_SCHEMA and s in (None, "", "dbo", "sys"):
        return n
    if n in SYS_ONLY and s == "sys":
        return n
    return None


def _pad(text, width):
    return (text or "").ljust(width)


def _pages(path):
    try:
        return max(1, math.ceil(os.path.getsize(path) / 8192))
    except OSError:
        return 1


def _rows(view, server, session):
    cat = server.catalog
    if view == "sysdatabases":
        for d in cat.databases:
            yield (d.name, d.dbid, b"\x01", 0, 65536 | STATUS_FLAG[d.user_access] | STATE_FLAG[d.state], 1090520064,
                   d.created, "1900-01-01 00:00:00", 0, 160, d.data_physical, 957)
    elif view == "databases":
        for d in cat.databases:
            yield (d.name, d.dbid, None, b"\x01", d.created, 160, "Latin1_General_CI_AS",
                   ACCESS_CODE[d.user_access], d.user_access, 0, 0, 0, STATE_CODE[d.state], d.state, 0,
                   3 if d.system else 1, "SIMPLE" if d.system else "FULL")
    elif view == "sysprocesses":
        started = server.started
        for spid, cmd in SYSTEM_PROCESSES:
            yield (spid, 0, 0, b"\x00\x00", 0, _pad("", 32), _pad("", 256), 1, 1, 0, 0, 0, started,
                   started, 0, 0, _pad("background", 30), b"\x01", _pad("", 128), _pad("", 128),
                   _pad("", 10), _pad(cmd, 16), _pad("", 128), _pad("", 128), _pad("", 12),
                   _pad("", 12), _pad("sa", 128), 0)
        for s in sorted(server.sessions.values(), key=lambda x: x.spid):
            if not s.logged_in:
                continue
            db = cat.find(s.database) if s.database else None
            current = s is session
            yield (s.spid, 0, 0, b"\x00\x00", 0, _pad("", 32), _pad("", 256), db.dbid if db else 1,
                   1, 0, 0, 0, s.login_time, s.last_batch, 0, 0,
                   _pad("runnable" if current else "sleeping", 30), b"\x01", _pad(s.hostname, 128),
                   _pad(s.app, 128), _pad(str(s.client_pid), 10),
                   _pad("SELECT" if current else "AWAITING COMMAND", 16), _pad("", 128),
                   _pad("", 128), _pad(s.peer_mac, 12), _pad("TCP/IP", 12), _pad(s.user, 128), 0)
    elif view == "dm_exec_requests":
        # Running requests only: the one asking, and sessions in a BACKUP or RESTORE.
        for s in sorted(server.sessions.values(), key=lambda x: x.spid):
            work = getattr(s, "work", None)
            if s is not session and work is None:
                continue
            db = cat.find(s.database) if s.database else None
            dbid = db.dbid if db else 1
            if work is None:
                yield (s.spid, 0, now(), "running", "SELECT", dbid, 0.0, 0, 0)
                continue
            pct = work.percent()
            elapsed = int((time.monotonic() - work.started) * 1000)
            left = int(work.seconds * 1000 - elapsed) if pct < 100 else 0
            yield (s.spid, 0, work.start_time, "suspended", work.command, dbid, pct, max(left, 0), elapsed)
    elif view == "master_files":
        for d in cat.databases:
            yield (d.dbid, 1, str(uuid.uuid5(uuid.NAMESPACE_URL, "standin:%d:data" % d.dbid)).upper(),
                   0, "ROWS", 1, d.data_logical, d.data_physical, 0, "ONLINE",
                   _pages(cat.sqlite_path(d)), -1, 8192, 0, 0, 0, 0)
            yield (d.dbid, 2, str(uuid.uuid5(uuid.NAMESPACE_URL, "standin:%d:log" % d.dbid)).upper(),
                   1, "LOG", 0, d.log_logical, d.log_physical, 0, "ONLINE", 8, 268435456, 8192, 0, 0,
                   0, 0)


def build(views, server, session, empty=()):
    """An in-memory database holding the named views; views in `empty` have no rows."""
    conn = sqlite3.connect(":memory:")
    conn.create_collation("TSQL", sqltext.tsql_collate)
    for view in views:
        cols, _ = VIEWS[view]
        defs = []
        for name, decl in cols:
            coll = " COLLATE TSQL" if "CHAR" in decl else ""
            defs.append('"%s" %s%s' % (name, decl, coll))
        conn.execute('CREATE TABLE "%s" (%s)' % (view, ", ".join(defs)))
        if view in empty:
            continue
        conn.executemany('INSERT INTO "%s" VALUES (%s)' % (view, ",".join("?" * len(cols))),
                         list(_rows(view, server, session)))
    return conn


def declared_types(view):
    return {name.casefold(): (name, decl) for name, decl in VIEWS[view][0]}


def host_name():
    return socket.gethostname().split(".")[0].upper()


def now():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
