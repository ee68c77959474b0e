"""Starts a stand-in server on a free port with its own data folder, and clients for it."""

import json
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
STANDIN = os.environ.get("STANDIN") or os.path.join(HERE, "..", "..", "..", "tools", "sqlserver-standin",
                                                    "standin")
PASSWORD = "standin"
# The suites also run with the whole connection encrypted (ctest's *_encrypted runs), so
# cancelling and long replies are checked over TLS records too.
ODBC_ENCRYPTION = os.environ.get("STANDIN_ODBC_ENCRYPTION", "off")


class Standin:
    def __init__(self, *args, data=None):
        self.own_dir = data is None
        self.data = data or tempfile.mkdtemp(prefix="standin-test-")
        self.args = list(args)
        self.proc = None
        self.port = None
        self.start()

    def start(self):
        self.stderr = open(os.path.join(self.data, "stderr.log"), "ab")
        self.proc = subprocess.Popen([STANDIN, "--data", self.data, "--port", "0", "--drain-grace-ms", "300"]
                                     + self.args, stdout=subprocess.PIPE, stderr=self.stderr)
        line = self.proc.stdout.readline().decode()
        if not line.startswith("listening on 127.0.0.1:"):
            self.proc.kill()
            raise RuntimeError("stand-in did not start: %r; %s" % (line, self.log()))
        self.port = int(line.strip().rsplit(":", 1)[1])

    def log(self):
        try:
            with open(os.path.join(self.data, "stderr.log"), encoding="utf-8", errors="replace") as f:
                return f.read()
        except OSError:
            return ""

    def stop(self, timeout=10):
        """SIGTERM and wait; returns the exit code."""
        if self.proc is None:
            return None
        self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            rc = "killed"
        self.proc.stdout.close()
        self.stderr.close()
        self.proc = None
        return rc

    def close(self):
        self.stop()
        if self.own_dir:
            shutil.rmtree(self.data, ignore_errors=True)

    def set_faults(self, faults):
        path = os.path.join(self.data, "standin-faults.json")
        with open(path + ".tmp", "w") as f:
            json.dump(faults, f)
        os.replace(path + ".tmp", path)

    # ---- clients ----
    def odbc_string(self, database="master", user="sa", password=PASSWORD, app="standin-test", port=None):
        return ("Driver=FreeTDS;Server=127.0.0.1;Port=%d;TDS_Version=7.4;Database=%s;UID=%s;PWD=%s;APP=%s;"
                "Encryption=%s" % (port or self.port, database, user, password, app, ODBC_ENCRYPTION))

    def odbc(self, **kw):
        import odbc
        return odbc.Connection(self.odbc_string(**kw))

    def pytds(self, database="master", user="sa", password=PASSWORD, app="standin-test"):
        import pytds
        return pytds.connect("127.0.0.1", port=self.port, user=user, password=password, database=database,
                             appname=app, autocommit=True, login_timeout=10, timeout=30)

    def tsql(self, sql, database="master", user="sa", password=PASSWORD):
        """Runs batches through tsql; returns (exit code, stdout, stderr)."""
        p = subprocess.run(["tsql", "-H", "127.0.0.1", "-p", str(self.port), "-U", user, "-P", password,
                            "-D", database, "-o", "q"], input=sql.encode("utf-8"), capture_output=True,
                           timeout=60, env=dict(os.environ, TDSVER="7.4"))
        return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


class StandinCase(unittest.TestCase):
    """One seeded server for the whole class."""

    server_args = ("--seed-demo",)

    @classmethod
    def setUpClass(cls):
        cls.srv = Standin(*cls.server_args)

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()

    def wait_for(self, predicate, timeout=5.0):
        end = time.monotonic() + timeout
        while time.monotonic() < end:
            if predicate():
                return True
            time.sleep(0.05)
        return predicate()


class WireTap:
    """A relay between a client and the server that keeps what travelled each way, to see what
    travelled in clear and when."""

    def __init__(self, port):
        import socket
        import threading
        self.port_to = port
        self.sent = bytearray()
        self.received = bytearray()
        self.lock = threading.Lock()
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(8)
        self.port = self.listener.getsockname()[1]
        self.socks = []
        t = threading.Thread(target=self._accept, daemon=True)
        t.start()

    def _accept(self):
        import socket
        import threading
        while True:
            try:
                client, _ = self.listener.accept()
            except OSError:
                return
            server = socket.create_connection(("127.0.0.1", self.port_to))
            self.socks += [client, server]
            for src, dst, keep in ((client, server, True), (server, client, False)):
                threading.Thread(target=self._pump, args=(src, dst, keep), daemon=True).start()

    def _pump(self, src, dst, keep):
        import socket
        try:
            while True:
                data = src.recv(65536)
                if not data:
                    break
                with self.lock:
                    (self.sent if keep else self.received).extend(data)
                dst.sendall(data)
        except OSError:
            pass
        finally:
            try:
                dst.shutdown(socket.SHUT_WR)
            except OSError:
                pass

    def saw(self, text):
        with self.lock:
            return text.encode("utf-16-le") in self.sent

    def server_said(self, text):
        with self.lock:
            return text.encode("utf-16-le") in self.received

    def close(self):
        self.listener.close()
        for s in self.socks:
            s.close()
