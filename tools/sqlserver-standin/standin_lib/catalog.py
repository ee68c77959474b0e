"""The server's own state: which databases exist, their files and access mode, kept on disk.

Each database is one SQLite file in the data folder. The index file standin-state.json maps
database names (any characters) to those files and keeps what sys.master_files and
sysdatabases report. It is replaced atomically on every change.
"""

import datetime
import json
import os
import re
import sqlite3
import tempfile

STATE_FILE = "standin-state.json"
SYSTEM_DATABASES = ("master", "tempdb", "model", "msdb")
USER_ACCESS = ("MULTI_USER", "SINGLE_USER", "RESTRICTED_USER")


def now_text():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]


def fsync_dir(path):
    try:
        fd = os.open(path, os.O_RDONLY)
    except OSError:
        return
    try:
        os.fsync(fd)
    except OSError:
        pass
    finally:
        os.close(fd)


def write_atomic(path, data):
    folder = os.path.dirname(path) or "."
    fd, tmp = tempfile.mkstemp(prefix=".tmp-", dir=folder)
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
            f.flush()
            os.fsync(f.fileno())
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
    fsync_dir(folder)


class Database:
    def __init__(self, name, dbid, file, created, data_logical, data_physical, log_logical,
                 log_physical, user_access="MULTI_USER", state="ONLINE"):
        self.name = name
        self.dbid = dbid
        self.file = file
        self.created = created
        self.data_logical = data_logical
        self.data_physical = data_physical
        self.log_logical = log_logical
        self.log_physical = log_physical
        self.user_access = user_access
        # RESTORING once a RESTORE that began replacing it was cancelled, until one goes through.
        self.state = state

    def to_json(self):
        return dict(self.__dict__)

    @classmethod
    def from_json(cls, d):
        return cls(d["name"], d["dbid"], d["file"], d["created"], d["data_logical"],
                   d["data_physical"], d["log_logical"], d["log_physical"],
                   d.get("user_access", "MULTI_USER"), d.get("state", "ONLINE"))

    @property
    def system(self):
        return self.dbid <= 4


def _file_stem(name):
    stem = re.sub(r"[^A-Za-z0-9_.-]", "_", name)[:40].strip(".")
    return stem or "db"


class Catalog:
    def __init__(self, data_dir):
        self.data_dir = os.path.abspath(data_dir)
        os.makedirs(self.data_dir, exist_ok=True)
        self.path = os.path.join(self.data_dir, STATE_FILE)
        self.databases = []  # creation order
        self.next_dbid = 5
        if os.path.exists(self.path):
            with open(self.path, "rb") as f:
                state = json.loads(f.read().decode("utf-8"))
            self.databases = [Database.from_json(d) for d in state["databases"]]
            self.next_dbid = state["next_dbid"]
        changed = False
        for i, name in enumerate(SYSTEM_DATABASES):
            if self.find(name) is None:
                self._add(name, i + 1)
                changed = True
        self.databases.sort(key=lambda d: d.dbid)
        if changed:
            self.save()

    def save(self):
        state = {"databases": [d.to_json() for d in self.databases], "next_dbid": self.next_dbid}
        write_atomic(self.path, json.dumps(state, ensure_ascii=False, indent=1).encode("utf-8"))

    def find(self, name):
        """Database names compare as SQL Server's default collation does: case-insensitive."""
        key = name.rstrip(" ").casefold()
        for d in self.databases:
            if d.name.casefold() == key:
                return d
        return None

    def by_id(self, dbid):
        for d in self.databases:
            if d.dbid == dbid:
                return d
        return None

    def sqlite_path(self, db):
        return os.path.join(self.data_dir, db.file)

    def default_physical(self, name):
        return (os.path.join(self.data_dir, name + ".mdf"), os.path.join(self.data_dir, name + "_log.ldf"))

    def _add(self, name, dbid):
        data, log = self.default_physical(name)
        db = Database(name, dbid, "%d-%s.sqlite" % (dbid, _file_stem(name)), now_text(), name, data,
                      name + "_log", log)
        path = self.sqlite_path(db)
        conn = sqlite3.connect(path)
        conn.execute("PRAGMA user_version = 1")
        conn.commit()
        conn.close()
        self.databases.append(db)
        return db

    def create(self, name, data_physical=None, log_physical=None):
        db = self._add(name, self.next_dbid)
        self.next_dbid += 1
        if data_physical:
            db.data_physical = data_physical
        if log_physical:
            db.log_physical = log_physical
        self.save()
        return db

    def drop(self, db):
        self.databases.remove(db)
        self.save()
        for suffix in ("", "-journal", "-wal", "-shm"):
            try:
                os.unlink(self.sqlite_path(db) + suffix)
            except OSError:
                pass

    def file_owner(self, physical, exclude=None):
        """The database that already uses a physical file path, if any."""
        key = os.path.normcase(os.path.abspath(physical)) if physical else physical
        for d in self.databases:
            if d is exclude:
                continue
            for p in (d.data_physical, d.log_physical):
                if p and os.path.normcase(os.path.abspath(p)) == key:
                    return d
        return None
