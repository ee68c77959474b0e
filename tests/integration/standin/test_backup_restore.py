"""BACKUP, RESTORE FILELISTONLY, RESTORE DATABASE, access modes and failure injection."""

import json
import os
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time
import unittest

import odbc
from fixture import ODBC_ENCRYPTION, StandinCase, WireTap

STATE = "SELECT state_desc FROM sys.databases WHERE name = N'%s'"


def q(name):
    return "[" + name.replace("]", "]]") + "]"


def s(text):
    return "N'" + text.replace("'", "''") + "'"


class BackupRestore(StandinCase):
    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="work-", dir=self.srv.data)
        self.srv.set_faults({})

    def backup(self, c, db, path):
        sets, messages = c.run("BACKUP DATABASE %s TO DISK = %s" % (q(db), s(path)))
        return [m[1] for m in messages]

    def test_backup_change_restore_brings_data_back(self):
        path = os.path.join(self.work, "bck20240101120000.bak")
        with self.srv.odbc() as c:
            natives = self.backup(c, "vindle_Nord", path)
            self.assertIn(4035, natives)
            self.assertIn(3014, natives)
            with open(path, "rb") as f:
                self.assertEqual(f.read(4), b"TAPE")
            c.run("UPDATE [vindle_Nord].dbo.Pojazdy SET Marka = N'zmieniona'")
            c.run("DELETE FROM [vindle_Nord].dbo.Versions")
            files = c.rows("RESTORE FILELISTONLY FROM DISK = %s" % s(path))
            self.assertEqual([(r[0], r[2]) for r in files], [("vindle_Nord", "D"), ("vindle_Nord_log", "L")])
            target = c.rows("SELECT name, physical_name FROM sys.master_files WHERE name = N'vindle_Nord'")
            self.assertEqual(len(target), 1)
            new_data = os.path.join(self.work, "moved.mdf")
            new_log = os.path.join(self.work, "vindle_Nord_log.ldf")
            sets, messages = c.run("RESTORE DATABASE [vindle_Nord] FROM DISK = %s WITH REPLACE, MOVE N'vindle_Nord' "
                                   "TO %s, MOVE N'vindle_Nord_log' TO %s" % (s(path), s(new_data), s(new_log)))
            self.assertIn(3014, [m[1] for m in messages])
            self.assertEqual(c.rows("SELECT DISTINCT Marka FROM [vindle_Nord].dbo.Pojazdy ORDER BY Marka")[0], ["DAF"])
            self.assertEqual(c.rows("select version from [vindle_Nord].dbo.versions order by ID desc")[0], ["3.2.0.5"])
            self.assertEqual(c.rows("SELECT name, physical_name FROM sys.master_files WHERE name LIKE N'vindle[_]Nord%' "
                                    "ORDER BY file_id"), [["vindle_Nord", new_data], ["vindle_Nord_log", new_log]])

    def test_restore_creates_missing_database_keeping_logical_names(self):
        path = os.path.join(self.work, "b.bak")
        with self.srv.odbc() as c:
            self.backup(c, "vindle", path)
            # without MOVE the files would collide with those of vindle
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("RESTORE DATABASE [vindle_Kopia] FROM DISK = %s WITH REPLACE" % s(path))
            self.assertIn(1834, cm.exception.natives())
            self.assertIn(3013, cm.exception.natives())
            self.assertEqual(c.rows("SELECT name FROM sysdatabases WHERE name = N'vindle_Kopia'"), [])
            c.run("RESTORE DATABASE [vindle_Kopia] FROM DISK = %s WITH REPLACE, MOVE N'vindle' TO %s, "
                  "MOVE N'vindle_log' TO %s" % (s(path), s(os.path.join(self.work, "k.mdf")),
                                                  s(os.path.join(self.work, "k.ldf"))))
            self.assertEqual(c.rows("SELECT count(*) FROM [vindle_Kopia].dbo.Pojazdy"), [["4"]])
            rows = c.rows("SELECT f.name FROM sys.master_files f WHERE f.database_id = DB_ID(N'vindle_Kopia') ORDER BY f.file_id")
            self.assertEqual(rows, [["vindle"], ["vindle_log"]])
            c.run("DROP DATABASE [vindle_Kopia]")

    def test_db_id_tells_apart_databases_sharing_logical_names(self):
        path = os.path.join(self.work, "copy.bak")
        copy = "vindle_Nord copy"
        with self.srv.odbc() as c:
            self.backup(c, "vindle_Nord", path)
            original = c.rows("SELECT physical_name FROM sys.master_files WHERE name = N'vindle_Nord'")[0][0]
            c.run("RESTORE DATABASE %s FROM DISK = %s WITH REPLACE, MOVE N'vindle_Nord' TO %s, MOVE N'vindle_Nord_log' "
                  "TO %s" % (q(copy), s(path), s(os.path.join(self.work, "c.mdf")), s(os.path.join(self.work, "c.ldf"))))
            ids = c.rows("SELECT DB_ID(N'vindle_Nord'), DB_ID(%s), DB_ID(N'VINDLE_NORD'), DB_ID(N'nosuch')" % s(copy))[0]
            self.assertNotEqual(ids[0], ids[1])
            self.assertEqual(ids[2], ids[0])
            self.assertIsNone(ids[3])
            self.assertEqual(len(c.rows("SELECT physical_name FROM sys.master_files WHERE name = N'vindle_Nord'")), 2)
            for db, expected in (("vindle_Nord", original),
                                 (copy, os.path.join(self.work, "c.mdf"))):
                with self.subTest(db=db):
                    rows = c.rows("SELECT name, physical_name FROM sys.master_files WHERE name = N'vindle_Nord' "
                                  "AND database_id = DB_ID(%s)" % s(db))
                    self.assertEqual(rows, [["vindle_Nord", expected]])
            self.assertEqual(c.rows("SELECT name FROM sys.master_files WHERE database_id = DB_ID(N'nosuch')"), [])
            c.run("DROP DATABASE %s" % q(copy))

    def test_drop_database_refusals(self):
        with self.srv.odbc() as c:
            c.run("CREATE DATABASE [to_drop]")
            with self.srv.odbc(database="to_drop"):
                cases = [
                    ("DROP DATABASE [nosuch]", 3701,
                     "Cannot drop the database 'nosuch', because it does not exist or you do not have permission."),
                    ("DROP DATABASE [to_drop]", 3702, 'Cannot drop database "to_drop" because it is currently in use.'),
                    ("DROP DATABASE [master]", 3708, "Cannot drop the database 'master' because it is a system database."),
                    ("DROP DATABASE msdb", 3708, "Cannot drop the database 'msdb' because it is a system database."),
                ]
                for sql, number, text in cases:
                    with self.subTest(sql=sql):
                        with self.assertRaises(odbc.OdbcError) as cm:
                            c.run(sql)
                        self.assertEqual(cm.exception.natives(), [number])
                        self.assertIn(text, str(cm.exception))
                self.assertEqual(c.rows("SELECT count(*) FROM sysdatabases WHERE name = N'to_drop'"), [["1"]])
            # the session in it has gone: now it can be dropped, and its files are free again
            self.assertTrue(self.wait_for(lambda: not c.rows("SELECT spid FROM sysprocesses WHERE dbid = DB_ID(N'to_drop')")))
            c.run("DROP DATABASE [to_drop]")
            self.assertEqual(c.rows("SELECT DB_ID(N'to_drop')"), [[None]])
            c.run("DROP DATABASE IF EXISTS [to_drop]")
            c.run("CREATE DATABASE [to_drop]")
            c.run("DROP DATABASE [to_drop]")

    def test_backup_and_restore_errors(self):
        with self.srv.odbc() as c:
            cases = [
                ("BACKUP DATABASE [vindle] TO DISK = %s" % s(os.path.join(self.work, "no", "x.bak")), 3201),
                ("BACKUP DATABASE [nosuch] TO DISK = %s" % s(os.path.join(self.work, "x.bak")), 911),
                ("RESTORE FILELISTONLY FROM DISK = %s" % s(os.path.join(self.work, "missing.bak")), 3201),
                ("RESTORE DATABASE [vindle] FROM DISK = %s WITH REPLACE" % s(os.path.join(self.work, "missing.bak")), 3201),
            ]
            junk = os.path.join(self.work, "junk.bak")
            with open(junk, "wb") as f:
                f.write(b"Standard Jet DB" + b"\0" * 100)
            cases.append(("RESTORE FILELISTONLY FROM DISK = %s" % s(junk), 3241))
            cases.append(("RESTORE DATABASE [vindle] FROM DISK = %s WITH REPLACE" % s(junk), 3241))
            good = os.path.join(self.work, "good.bak")
            self.backup(c, "vindle_Sud", good)
            truncated = os.path.join(self.work, "cut.bak")
            with open(good, "rb") as f, open(truncated, "wb") as g:
                g.write(f.read()[:-100])
            cases.append(("RESTORE FILELISTONLY FROM DISK = %s" % s(truncated), 3241))
            cases.append(("RESTORE DATABASE [vindle] FROM DISK = %s" % s(good), 3154))
            cases.append(("RESTORE DATABASE [vindle_Sud] FROM DISK = %s" % s(good), 3159))
            cases.append(("RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE, MOVE N'nope' TO N'/tmp/x.mdf'"
                          % s(good), 3234))
            cases.append(("RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE, MOVE N'vindle_Sud' TO %s"
                          % (s(good), s(os.path.join(self.work, "no", "x.mdf"))), 5133))
            for sql, number in cases:
                with self.subTest(sql=sql):
                    with self.assertRaises(odbc.OdbcError) as cm:
                        c.run(sql)
                    self.assertIn(number, cm.exception.natives())
                    self.assertIn(3013, cm.exception.natives()) if number != 911 or "BACKUP" in sql else None
            self.assertFalse(os.path.exists(os.path.join(self.work, "x.bak")))
            self.assertEqual(c.rows("SELECT count(*) FROM [vindle].dbo.Pojazdy"), [["4"]])

    def test_restore_in_use_database_fails(self):
        path = os.path.join(self.work, "use.bak")
        with self.srv.odbc(database="vindle_Sud") as c:
            self.backup(c, "vindle_Sud", path)
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE" % s(path))
            self.assertIn(3102, cm.exception.natives())
            with self.srv.odbc() as other:
                with self.assertRaises(odbc.OdbcError) as cm:
                    other.run("RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE" % s(path))
                self.assertIn(3101, cm.exception.natives())

    def test_client_that_stops_reading_aborts_backup_and_restore(self):
        path = os.path.join(self.work, "early.bak")
        with self.srv.odbc() as c:
            st = c.statement()
            st.execute("BACKUP DATABASE [vindle] TO DISK = %s" % s(path))
            st.close_cursor()  # no SQLMoreResults: the driver cancels the rest
            st.free()
            self.assertFalse(os.path.exists(path))
            self.assertEqual(c.rows("SELECT 1"), [["1"]])
            self.backup(c, "vindle", path)
            self.assertTrue(os.path.exists(path))
            c.run("UPDATE [vindle].dbo.Pojazdy SET Przebieg = 1")
            st = c.statement()
            st.execute("RESTORE DATABASE [vindle] FROM DISK = %s WITH REPLACE" % s(path))
            st.close_cursor()
            st.free()
            # A RESTORE cut short leaves the database restoring, as on SQL Server.
            self.assertEqual(c.rows(STATE % "vindle"), [["RESTORING"]])
            c.run("RESTORE DATABASE [vindle] FROM DISK = %s WITH REPLACE" % s(path))
            self.assertEqual(c.rows(STATE % "vindle"), [["ONLINE"]])
            self.assertEqual(c.rows("SELECT count(*) FROM [vindle].dbo.Pojazdy WHERE Przebieg = 1"), [["0"]])

    def test_progress_goes_out_as_the_work_advances(self):
        """STATS messages leave one by one while a slowed BACKUP or RESTORE works (FreeTDS ODBC
        holds them until the statement ends); sys.dm_exec_requests shows the percent meanwhile."""
        path = os.path.join(self.work, "p.bak")
        with self.srv.odbc() as c:
            self.backup(c, "vindle_Test", path)
        cases = (("BACKUP DATABASE", "BACKUP DATABASE [vindle_Test] TO DISK = %s WITH STATS = 20" % s(path + "2")),
                 ("RESTORE DATABASE", "RESTORE DATABASE [vindle_Test] FROM DISK = %s WITH REPLACE, STATS = 20"
                  % s(path)))
        for verb, sql in cases:
            with self.subTest(verb):
                self.srv.set_faults({"backup": {"mode": "slow", "seconds": 3},
                                     "restore": {"mode": "slow", "seconds": 3}})
                tap = WireTap(self.srv.port)
                try:
                    worker = odbc.Connection(self.srv.odbc_string(port=tap.port))
                    spid = worker.rows("SELECT @@SPID")[0][0]
                    done = threading.Event()
                    result = {}

                    def run():
                        try:
                            result["messages"] = worker.run(sql)[1]
                        finally:
                            done.set()
                    t = threading.Thread(target=run)
                    t.start()
                    percents = []
                    early = False
                    with self.srv.odbc() as watcher:
                        while not done.is_set():
                            rows = watcher.rows("SELECT command, percent_complete FROM sys.dm_exec_requests "
                                                "WHERE session_id = %s" % spid)
                            if rows:
                                self.assertEqual(rows[0][0], verb)
                                percents.append(float(rows[0][1]))
                            # on the wire while the statement still runs
                            early = early or (tap.server_said("40 percent processed.") and not done.is_set())
                            time.sleep(0.1)
                    t.join()
                    worker.close()
                finally:
                    tap.close()
                if ODBC_ENCRYPTION == "off":
                    self.assertTrue(early, "the messages left only at the end")
                self.assertEqual([m[2].split("]")[-1] for m in result["messages"] if m[1] == 3211],
                                 ["%d percent processed." % p for p in (20, 40, 60, 80, 100)])
                self.assertEqual(percents, sorted(percents))
                self.assertGreaterEqual(len(set(percents)), 3, percents)
        self.srv.set_faults({})

    def test_a_client_that_dies_during_its_backup_leaves_no_copy_of_the_database(self):
        path = os.path.join(self.work, "gone.bak")
        with open(os.path.join(self.srv.data, "standin-state.json"), encoding="utf-8") as f:
            files = {d["name"]: d["file"] for d in json.load(f)["databases"]}
        copies = lambda: sorted(n for n in os.listdir(self.srv.data) if n.startswith(".snap-"))
        before = copies()
        sessions = "SELECT count(*) FROM master.dbo.sysprocesses WHERE program_name = N'dying-client'"
        # The server's copy of the database waits for this lock while the client dies.
        holder = sqlite3.connect(os.path.join(self.srv.data, files["vindle_Sud"]), isolation_level=None)
        holder.execute("BEGIN EXCLUSIVE")
        client = subprocess.Popen(
            [sys.executable, "-c", "import odbc, sys; odbc.Connection(sys.argv[1]).run(sys.argv[2])",
             self.srv.odbc_string(app="dying-client"), "BACKUP DATABASE [vindle_Sud] TO DISK = %s" % s(path)],
            cwd=os.path.dirname(os.path.abspath(__file__)), stderr=subprocess.DEVNULL)
        try:
            self.assertTrue(self.wait_for(lambda: len(copies()) > len(before), timeout=30))
            client.kill()
            client.wait()
            self.assertTrue(self.wait_for(lambda: "went away during a request" in self.srv.log(), timeout=30))
        finally:
            holder.execute("ROLLBACK")
            holder.close()
        with self.srv.odbc() as c:
            self.assertTrue(self.wait_for(lambda: c.rows(sessions) == [["0"]], timeout=30))
        self.assertEqual(copies(), before)
        self.assertFalse(os.path.exists(path))

    def test_cancelled_backup_leaves_no_file_and_cancelled_restore_leaves_the_database_restoring(self):
        path = os.path.join(self.work, "c.bak")
        with self.srv.odbc() as c, self.srv.odbc() as watcher:
            self.backup(c, "vindle_Nord", path)
            c.run("UPDATE [vindle_Nord].dbo.Pojazdy SET Przebieg = 3")
            spid = c.rows("SELECT @@SPID")[0][0]
            self.srv.set_faults({"backup": {"mode": "slow", "seconds": 300},
                                 "restore": {"mode": "slow", "seconds": 300}})
            cases = (("BACKUP DATABASE [vindle_Nord] TO DISK = %s WITH STATS = 1" % s(path + "2"), "ONLINE"),
                     ("RESTORE DATABASE [vindle_Nord] FROM DISK = %s WITH REPLACE, STATS = 1" % s(path),
                      "RESTORING"))
            for sql, state in cases:
                with self.subTest(sql=sql):
                    st = c.statement()

                    def cancel_once_working():
                        self.wait_for(lambda: watcher.rows("SELECT percent_complete FROM sys.dm_exec_requests "
                                                           "WHERE session_id = %s" % spid), timeout=60)
                        st.cancel()
                    t = threading.Thread(target=cancel_once_working)
                    t.start()
                    with self.assertRaises(odbc.OdbcError) as cm:
                        st.run(sql)
                    t.join()
                    st.free()
                    self.assertIn("HY008", [m[0] for m in cm.exception.messages])
                    self.assertFalse(os.path.exists(path + "2"))
                    self.assertEqual(c.rows(STATE % "vindle_Nord"), [[state]])
            self.srv.set_faults({})
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("SELECT count(*) FROM [vindle_Nord].dbo.Pojazdy")
            self.assertIn(927, cm.exception.natives())
            c.run("RESTORE DATABASE [vindle_Nord] FROM DISK = %s WITH REPLACE" % s(path))
            self.assertEqual(c.rows(STATE % "vindle_Nord"), [["ONLINE"]])
            self.assertNotEqual(c.rows("SELECT DISTINCT Przebieg FROM [vindle_Nord].dbo.Pojazdy"), [["3"]])

    def test_restricted_and_multi_user_state(self):
        access = "SELECT user_access_desc FROM sys.databases WHERE name = N'vindle_Test'"
        with self.srv.odbc() as c:
            c.run("ALTER DATABASE [vindle_Test] SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE")
            self.assertEqual(c.rows(access), [["RESTRICTED_USER"]])
            status = int(c.rows("SELECT status FROM master.dbo.sysdatabases WHERE name = N'vindle_Test'")[0][0])
            self.assertTrue(status & 2048)
            c.run("ALTER DATABASE [vindle_Test] SET MULTI_USER")
            self.assertEqual(c.rows(access), [["MULTI_USER"]])
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("ALTER DATABASE [nosuch] SET MULTI_USER")
            self.assertIn(5011, cm.exception.natives())

    def test_names_with_brackets_quotes_blanks_and_letters(self):
        name = "Fir]ma 'Zółw' ]]"
        path = os.path.join(self.work, "odd.bak")
        with self.srv.odbc() as c:
            c.run("CREATE DATABASE %s" % q(name))
            self.assertEqual(c.rows("SELECT name FROM master.dbo.sysdatabases WHERE name = %s" % s(name)), [[name]])
            c.run("USE %s" % q(name))
            c.run("CREATE TABLE t (v NVARCHAR(20))")
            c.run("INSERT INTO %s.dbo.t VALUES (N'przed')" % q(name))
            c.run("USE master")
            self.backup(c, name, path)
            c.run("UPDATE %s.[dbo].[t] SET v = N'po'" % q(name))
            files = c.rows("RESTORE FILELISTONLY FROM DISK = %s" % s(path))
            self.assertEqual([r[0] for r in files], [name, name + "_log"])
            c.run("ALTER DATABASE %s SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE" % q(name))
            c.run("RESTORE DATABASE %s FROM DISK = %s WITH REPLACE, MOVE %s TO %s" % (
                q(name), s(path), s(name), s(os.path.join(self.work, name + ".mdf"))))
            c.run("ALTER DATABASE %s SET MULTI_USER" % q(name))
            self.assertEqual(c.rows("SELECT v FROM %s.dbo.t" % q(name)), [["przed"]])
            self.assertEqual(c.rows("SELECT physical_name FROM sys.master_files WHERE name = %s" % s(name)),
                             [[os.path.join(self.work, name + ".mdf")]])
            c.run("DROP DATABASE %s" % q(name))
            self.assertEqual(c.rows("SELECT name FROM sys.databases WHERE name = %s" % s(name)), [])

    def test_injected_failures(self):
        path = os.path.join(self.work, "f.bak")
        with self.srv.odbc() as c:
            self.backup(c, "vindle_Sud", path)
            cases = [
                ({"backup": "error"}, "BACKUP DATABASE [vindle_Sud] TO DISK = %s" % s(path + "2"), 3201),
                ({"restore": "error"}, "RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE" % s(path), 3013),
                ({"filelistonly": "error"}, "RESTORE FILELISTONLY FROM DISK = %s" % s(path), 3241),
                ({"create_database": "error"}, "CREATE DATABASE [nowa]", 1802),
                ({"alter_restricted": "error"}, "ALTER DATABASE [vindle_Sud] SET RESTRICTED_USER WITH ROLLBACK IMMEDIATE", 5069),
                ({"alter_multi": "error"}, "ALTER DATABASE [vindle_Sud] SET MULTI_USER", 5069),
                ({"sysprocesses": "error"}, "SELECT count(*) from master.dbo.sysprocesses", 229),
                ({"use": {"mode": "error", "database": "vindle_Sud"}}, "USE [vindle_Sud]", 916),
            ]
            for faults, sql, number in cases:
                with self.subTest(faults=faults):
                    self.srv.set_faults(faults)
                    with self.assertRaises(odbc.OdbcError) as cm:
                        c.run(sql)
                    self.assertIn(number, cm.exception.natives())
            self.assertFalse(os.path.exists(path + "2"))
            self.srv.set_faults({"use": {"mode": "error", "database": "vindle_Sud"}})
            c.run("USE [vindle]")
            self.srv.set_faults({"filelistonly": "empty", "master_files": "empty"})
            self.assertEqual(c.rows("RESTORE FILELISTONLY FROM DISK = %s" % s(path)), [])
            self.assertEqual(c.rows("SELECT name, physical_name FROM sys.master_files WHERE name = N'vindle_Sud'"), [])
            self.srv.set_faults({})
            self.assertEqual(len(c.rows("SELECT name FROM sys.master_files WHERE name = N'vindle_Sud'")), 1)
            self.assertEqual(c.rows("SELECT name FROM sysdatabases WHERE name = N'nowa'"), [])


    def test_backup_with_checksum_finds_the_damaged_page_a_plain_backup_copies(self):
        path = os.path.join(self.work, "sum.bak")
        with self.srv.odbc() as c:
            self.srv.set_faults({"page_checksum": {"mode": "error", "database": "vindle"}})
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("BACKUP DATABASE [vindle] TO DISK = %s WITH CHECKSUM" % s(path))
            self.assertEqual(cm.exception.natives()[:2], [3043, 3013])
            self.assertFalse(os.path.exists(path))
            self.backup(c, "vindle", path)
            self.assertTrue(os.path.exists(path))
            self.srv.set_faults({})
            sets, messages = c.run("BACKUP DATABASE [vindle] TO DISK = %s WITH CHECKSUM" % s(path))
            self.assertIn(3014, [m[1] for m in messages])

    def test_checkdb_reports_consistency_errors_only_when_there_are_any(self):
        with self.srv.odbc() as c:
            sets, messages = c.run("DBCC CHECKDB (N'vindle_Nord') WITH NO_INFOMSGS")
            self.assertEqual(messages, [])
            sets, messages = c.run("DBCC CHECKDB ([vindle_Nord])")
            self.assertEqual([m[1] for m in messages], [2536, 8989, 2528])
            c.run("USE [vindle_Nord]")
            self.srv.set_faults({"checkdb": {"mode": "error", "database": "vindle_Nord"}})
            for sql in ("DBCC CHECKDB WITH NO_INFOMSGS", "DBCC CHECKDB (0) WITH NO_INFOMSGS, ALL_ERRORMSGS"):
                with self.subTest(sql=sql):
                    with self.assertRaises(odbc.OdbcError) as cm:
                        c.run(sql)
                    self.assertEqual(cm.exception.natives(), [8939, 8928, 8989])
            c.run("DBCC CHECKDB (N'vindle') WITH NO_INFOMSGS")
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("DBCC CHECKDB (N'nosuch') WITH NO_INFOMSGS")
            self.assertIn(2520, cm.exception.natives())
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("DBCC CHECKALLOC")
            self.assertIn(102, cm.exception.natives())

    def test_fault_that_fires_a_given_number_of_times(self):
        sql = "ALTER DATABASE [vindle_Sud] SET MULTI_USER"
        with self.srv.odbc() as c:
            for times in (1, 2):
                with self.subTest(times=times):
                    self.srv.set_faults({"alter_multi": {"mode": "error", "times": times}})
                    for _ in range(times):
                        with self.assertRaises(odbc.OdbcError) as cm:
                            c.run(sql)
                        self.assertIn(5069, cm.exception.natives())
                    c.run(sql)
                    c.run(sql)
            # written again, the same faults count from the start
            self.srv.set_faults({"alter_multi": {"mode": "error", "times": 1}})
            with self.assertRaises(odbc.OdbcError):
                c.run(sql)
            c.run(sql)

    def test_disconnect_fault_drops_the_connection_before_the_statement_acts(self):
        path = os.path.join(self.work, "d.bak")
        with self.srv.odbc() as c:
            self.backup(c, "vindle_Sud", path)
            c.run("UPDATE [vindle_Sud].dbo.Pojazdy SET Przebieg = 7")
        self.srv.set_faults({"restore": "disconnect"})
        with self.srv.odbc() as c:
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("RESTORE DATABASE [vindle_Sud] FROM DISK = %s WITH REPLACE" % s(path))
            self.assertIn(20017, cm.exception.natives())  # FreeTDS: unexpected EOF from the server
            with self.assertRaises(odbc.OdbcError):
                c.run("SELECT 1")
        self.srv.set_faults({})
        with self.srv.odbc() as c:
            self.assertEqual(c.rows("SELECT DISTINCT Przebieg FROM [vindle_Sud].dbo.Pojazdy"), [["7"]])


class WineDrive(StandinCase):
    """A Windows client under Wine names the host's files as Z:\\...; --drive maps them back."""

    server_args = ("--seed-demo", "--drive", "Z:=/")

    def test_backup_and_restore_through_a_drive_letter_use_the_host_file(self):
        work = tempfile.mkdtemp(prefix="work-", dir=self.srv.data)
        wine_path = "Z:" + os.path.join(work, "bck.bak").replace("/", "\\")
        with self.srv.odbc() as c:
            c.run("BACKUP DATABASE [vindle] TO DISK = %s" % s(wine_path))
            with open(os.path.join(work, "bck.bak"), "rb") as f:
                self.assertEqual(f.read(4), b"TAPE")
            moved = "Z:" + os.path.join(work, "copy.mdf").replace("/", "\\")
            c.run("RESTORE DATABASE [vindle_Wine] FROM DISK = %s WITH MOVE N'vindle' TO %s, "
                  "MOVE N'vindle_log' TO %s" % (s(wine_path), s(moved), s(moved + ".ldf")))
            self.assertEqual(c.rows("SELECT physical_name FROM sys.master_files WHERE name = N'vindle' "
                                    "AND database_id = DB_ID(N'vindle_Wine')"),
                             [[os.path.join(work, "copy.mdf")]])
        # an unmapped drive is no host path
        with self.srv.odbc() as c:
            with self.assertRaises(odbc.OdbcError):
                c.run("BACKUP DATABASE [vindle] TO DISK = N'Q:\\nowhere\\b.bak'")


if __name__ == "__main__":
    unittest.main()
