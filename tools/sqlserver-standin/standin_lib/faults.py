"""Failure injection: named operations that tests can make fail.

Sources, merged: --fail OPERATION[:MODE] options, the STANDIN_FAIL environment variable
(comma-separated OPERATION[:MODE]) and DIR/standin-faults.json, read again for every statement:
  {"backup": "error", "filelistonly": "empty", "use": {"mode": "error", "database": "vindle"},
   "restore": {"mode": "delay", "seconds": 3}, "alter_multi": {"mode": "error", "times": 1}}
An entry with "times" fires that many times, counted from when the file was last written; a
"database" may hold shell wildcards ("krt_test_restore_*"). "slow" (backup and restore only) is
no failure: the statement's work takes "seconds", its progress messages spread over them.
"""

import fnmatch
import json
import os

OPERATIONS = ("backup", "restore", "filelistonly", "master_files", "create_database",
              "drop_database", "alter_restricted", "alter_multi", "sysprocesses", "sysdatabases",
              "use", "login", "page_checksum", "checkdb")
MODES = ("error", "empty", "delay", "disconnect", "slow")
FILE_NAME = "standin-faults.json"


class Fault:
    def __init__(self, mode="error", database=None, seconds=0.0, times=None):
        self.mode = mode
        self.database = database
        self.seconds = seconds
        self.times = times


def parse_spec(spec):
    op, _, mode = spec.partition(":")
    op = op.strip().lower()
    mode = (mode or "error").strip().lower()
    if op not in OPERATIONS:
        raise ValueError("unknown operation %r (known: %s)" % (op, ", ".join(OPERATIONS)))
    if mode not in MODES:
        raise ValueError("unknown mode %r (known: %s)" % (mode, ", ".join(MODES)))
    return op, Fault(mode)


class Faults:
    def __init__(self, data_dir, specs):
        self.path = os.path.join(data_dir, FILE_NAME)
        self.fixed = {}
        self.written = None  # identity of the file the counts below belong to
        self.fired = {}
        env = os.environ.get("STANDIN_FAIL", "")
        for spec in [s for s in env.split(",") if s.strip()] + list(specs):
            op, fault = parse_spec(spec)
            self.fixed[op] = fault

    def _from_file(self):
        try:
            with open(self.path, "rb") as f:
                st = os.fstat(f.fileno())
                data = json.loads(f.read().decode("utf-8") or "{}")
        except FileNotFoundError:
            self.written, self.fired = None, {}
            return {}
        except (OSError, ValueError) as e:
            raise RuntimeError("cannot read %s: %s" % (self.path, e))
        written = (st.st_ino, st.st_mtime_ns, st.st_size)
        if written != self.written:
            self.written, self.fired = written, {}
        out = {}
        for op, v in data.items():
            op = op.lower()
            if v is False or v is None:
                continue
            if v is True:
                out[op] = Fault()
            elif isinstance(v, str):
                out[op] = Fault(v.lower())
            elif isinstance(v, dict):
                times = v.get("times")
                out[op] = Fault(str(v.get("mode", "error")).lower(), v.get("database"),
                                float(v.get("seconds", 0)), None if times is None else int(times))
        return out

    def get(self, op, database=None):
        """The fault armed for an operation (on that database), or None."""
        active = dict(self.fixed)
        active.update(self._from_file())
        fault = active.get(op)
        if fault is None:
            return None
        if fault.database is not None and (database is None or not fnmatch.fnmatchcase(
                database.casefold(), fault.database.casefold())):
            return None
        if fault.times is not None:
            fired = self.fired.get(op, 0)
            if fired >= fault.times:
                return None
            self.fired[op] = fired + 1
        return fault
