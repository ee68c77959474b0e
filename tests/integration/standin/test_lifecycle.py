"""Cancelling, time-outs, stopping with SIGTERM, restarting, and the SQL Server Browser answer."""

import os
import socket
import struct
import subprocess
import threading
import time
import unittest

import odbc
from fixture import Standin, StandinCase


class Cancel(StandinCase):
    def test_timeout_cancels_and_session_goes_on(self):
        with self.srv.odbc() as c:
            st = c.statement()
            st.set_timeout(1)
            start = time.monotonic()
            with self.assertRaises(odbc.OdbcError) as cm:
                st.execute("WAITFOR DELAY '00:00:20'")
            self.assertLess(time.monotonic() - start, 10)
            self.assertIn("HYT00", [m[0] for m in cm.exception.messages])
            st.free()
            self.assertEqual(c.rows("SELECT 2"), [["2"]])

    def test_long_statement_does_not_block_other_sessions(self):
        import pytds
        slow = self.srv.pytds()
        done = []

        def run():
            try:
                slow.cursor().execute("WAITFOR DELAY '00:00:02'")
                done.append("ok")
            except Exception as e:  # noqa: BLE001 - reported below
                done.append(e)

        t = threading.Thread(target=run)
        t.start()
        time.sleep(0.3)
        start = time.monotonic()
        with self.srv.odbc() as c:
            self.assertEqual(c.rows("SELECT 3"), [["3"]])
        self.assertLess(time.monotonic() - start, 1.5)
        t.join()
        self.assertEqual(done, ["ok"])
        slow.close()
        del pytds

    def test_closing_a_cursor_mid_stream_stops_the_rows(self):
        with self.srv.odbc(database="vindle_Sud") as c:
            c.run("CREATE TABLE Duzo (n INT, tekst NVARCHAR(100))")
            c.run("INSERT INTO Duzo VALUES (1, N'ala ma kota, a kot ma ale; 0123456789')")
            for _ in range(15):
                c.run("INSERT INTO Duzo SELECT n + (SELECT max(n) FROM Duzo), tekst FROM Duzo")
            self.assertEqual(c.rows("SELECT count(*) FROM Duzo"), [[str(1 << 15)]])
            st = c.statement()
            st.execute("SELECT a.n, a.tekst, b.n FROM Duzo a CROSS JOIN Duzo b")
            st.columns()
            st.close_cursor()
            st.free()
            self.assertEqual(c.rows("SELECT 4"), [["4"]])
            c.run("DROP TABLE Duzo")
        self.assertIn("cancelled by the client", self.srv.log())


class Stop(unittest.TestCase):
    def test_sigterm_keeps_databases_and_state_across_restart(self):
        srv = Standin("--seed-demo")
        try:
            with srv.odbc() as c:
                c.run("CREATE DATABASE [Trwała]")
                c.run("CREATE TABLE [Trwała].dbo.T (v NVARCHAR(10))")
                c.run("INSERT INTO [Trwała].dbo.T VALUES (N'jest')")
                c.run("ALTER DATABASE [vindle_Test] SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE")
                path = os.path.join(srv.data, "s.bak")
                c.run("BACKUP DATABASE [vindle] TO DISK = N'%s'" % path)
                c.run("RESTORE DATABASE [vindle] FROM DISK = N'%s' WITH REPLACE, MOVE N'vindle' TO N'%s'"
                      % (path, os.path.join(srv.data, "vindle_nowe.mdf")))
            # a session busy with a long statement must not hold up the stop
            import pytds
            busy = pytds.connect("127.0.0.1", port=srv.port, user="sa", password="standin", autocommit=True)
            t = threading.Thread(target=lambda: _ignore(lambda: busy.cursor().execute("WAITFOR DELAY '00:01:00'")))
            t.start()
            time.sleep(0.3)
            start = time.monotonic()
            self.assertEqual(srv.stop(), 0)
            self.assertLess(time.monotonic() - start, 5)
            t.join(10)
            for name in os.listdir(srv.data):
                self.assertFalse(name.startswith((".restore-", ".snap-", ".tmp-")), name)
            srv.start()
            with srv.odbc() as c:
                self.assertEqual(c.rows("SELECT v FROM [Trwała].dbo.T"), [["jest"]])
                self.assertEqual(c.rows("SELECT user_access_desc FROM sys.databases WHERE name = N'vindle_Test'"),
                                 [["RESTRICTED_USER"]])
                self.assertEqual(c.rows("SELECT physical_name FROM sys.master_files WHERE name = N'vindle'"),
                                 [[os.path.join(srv.data, "vindle_nowe.mdf")]])
                names = [r[0] for r in c.rows("SELECT name FROM sysdatabases WHERE dbid > 4")]
                self.assertEqual(names, ["vindle", "vindle_Nord", "vindle_Sud", "vindle_Test", "Trwała"])
            # seeding again leaves existing databases alone
            srv.stop()
            srv.args = ["--seed-demo"]
            srv.start()
            with srv.odbc() as c:
                self.assertEqual(c.rows("SELECT count(*) FROM sysdatabases"), [["9"]])
        finally:
            srv.close()


class Orphan(unittest.TestCase):
    def test_server_stops_when_the_process_that_started_it_dies(self):
        import sys
        import tempfile
        data = tempfile.mkdtemp(prefix="standin-orphan-")
        # an intermediate process starts the server, reports its pid and dies without stopping it
        code = ("import subprocess, sys; p = subprocess.Popen([sys.argv[1], '--data', sys.argv[2], '--port', '0'], "
                "stdout=subprocess.PIPE, stderr=subprocess.DEVNULL); p.stdout.readline(); print(p.pid, flush=True)")
        out = subprocess.run([sys.executable, "-c", code, os.environ.get("STANDIN") or fixture_standin(), data],
                             capture_output=True, timeout=30).stdout.decode()
        pid = int(out.strip())
        gone = False
        for _ in range(100):
            try:
                with open("/proc/%d/stat" % pid) as f:
                    if f.read().rsplit(")", 1)[1].split()[0] == "Z":
                        gone = True  # exited; waits for its new parent to reap it
                        break
            except FileNotFoundError:
                gone = True
                break
            time.sleep(0.05)
        if not gone:
            os.kill(pid, 9)  # the one process this test started
        self.assertTrue(gone)
        import shutil
        shutil.rmtree(data, ignore_errors=True)


def fixture_standin():
    import fixture
    return fixture.STANDIN


def _ignore(fn):
    try:
        fn()
    except Exception:  # noqa: BLE001 - the connection is cut by the stop
        pass


class Browser(unittest.TestCase):
    def query(self, port, payload, wait=2.0):
        s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        s.settimeout(wait)
        try:
            s.sendto(payload, ("127.0.0.1", port))
            return s.recvfrom(4096)[0]
        except socket.timeout:
            return None
        finally:
            s.close()

    def test_answers_for_its_instance_only(self):
        probe = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        probe.bind(("127.0.0.1", 0))
        free = probe.getsockname()[1]
        probe.close()
        srv = Standin("--browser", "--browser-port", str(free))
        try:
            reply = self.query(free, b"\x04KERVOLUNDV\x00")
            self.assertIsNotNone(reply)
            self.assertEqual(reply[0], 5)
            (size,) = struct.unpack("<H", reply[1:3])
            text = reply[3:3 + size].decode("ascii")
            self.assertIn(";InstanceName;KERVOLUNDV;", text)
            self.assertIn(";tcp;%d;" % srv.port, text)
            self.assertIsNotNone(self.query(free, b"\x04kervolundv\x00"))
            self.assertIsNone(self.query(free, b"\x04OTHER\x00", wait=0.5))
        finally:
            srv.close()

    def test_freetds_finds_instance_through_port_1434(self):
        srv = Standin("--browser")
        try:
            if "cannot answer SQL Server Browser" in srv.log():
                self.skipTest("UDP 1434 is in use on this machine")
            import odbc as o
            conn = o.Connection("Driver=FreeTDS;Server=127.0.0.1\\KERVOLUNDV;TDS_Version=7.4;UID=sa;PWD=standin;"
                                "Database=master;Encryption=off")
            try:
                self.assertEqual(conn.rows("SELECT @@SERVICENAME"), [["KERVOLUNDV"]])
            finally:
                conn.close()
        finally:
            srv.close()

    def test_busy_browser_port_is_reported_and_tcp_still_served(self):
        blocker = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        blocker.bind(("127.0.0.1", 0))
        try:
            srv = Standin("--browser", "--browser-port", str(blocker.getsockname()[1]))
            try:
                self.assertIn("cannot answer SQL Server Browser", srv.log())
                with srv.odbc() as c:
                    self.assertEqual(c.rows("SELECT 1"), [["1"]])
            finally:
                srv.close()
        finally:
            blocker.close()


if __name__ == "__main__":
    unittest.main()
