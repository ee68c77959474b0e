"""Logins, sessions in sysprocesses, USE, and plain statements through three independent clients."""

import unittest

import odbc
from fixture import PASSWORD, StandinCase

USERS = "SELECT count(*) as usersCount from master.dbo.sysprocesses where program_name like 'kervolund%'"


class Logins(StandinCase):
    def test_good_login_each_client(self):
        with self.srv.odbc() as c:
            self.assertEqual(c.rows("SELECT 1"), [["1"]])
        conn = self.srv.pytds()
        cur = conn.cursor()
        cur.execute("SELECT 1")
        self.assertEqual(cur.fetchall(), [(1,)])
        conn.close()
        rc, out, err = self.srv.tsql("SELECT 1\ngo\n")
        self.assertEqual(rc, 0, err)
        self.assertIn("1", out)

    def test_bad_logins_are_refused(self):
        for user, password in (("sa", "wrong"), ("nobody", PASSWORD), ("SA", "STANDIN"), ("sa", "")):
            with self.subTest(user=user, password=password):
                with self.assertRaises(odbc.OdbcError) as cm:
                    self.srv.odbc(user=user, password=password)
                self.assertIn(18456, cm.exception.natives())
        import pytds
        with self.assertRaises(pytds.tds_base.Error) as cm:
            self.srv.pytds(password="wrong")
        self.assertIn("Login failed for user 'sa'", str(cm.exception))
        rc, _, err = self.srv.tsql("SELECT 1\ngo\n", password="wrong")
        self.assertNotEqual(rc, 0)

    def test_login_to_missing_database_fails_with_4060(self):
        with self.assertRaises(odbc.OdbcError) as cm:
            self.srv.odbc(database="nosuch")
        self.assertIn(4060, cm.exception.natives())

    def test_login_database_becomes_current(self):
        with self.srv.odbc(database="vindle_Nord") as c:
            self.assertEqual(c.rows("SELECT DB_NAME()"), [["vindle_Nord"]])
            self.assertEqual(c.rows("SELECT Version FROM Versions ORDER BY ID DESC")[0], ["3.2.0.5"])


class OwnLogins(StandinCase):
    server_args = ("--login", "krt:Zaq1!;x", "--login", "second:two")

    def test_only_the_given_logins_are_accepted(self):
        with self.srv.odbc(user="second", password="two") as c:
            self.assertEqual(c.rows("SELECT SUSER_SNAME()"), [["second"]])
        import pytds
        conn = self.srv.pytds(user="krt", password="Zaq1!;x")
        conn.close()
        with self.assertRaises(pytds.tds_base.Error):
            self.srv.pytds(user="sa", password=PASSWORD)


class Sessions(StandinCase):
    def test_users_count_sees_product_connections_only(self):
        with self.srv.odbc(app="krt-tool") as tool:
            self.assertEqual(tool.rows(USERS), [["0"]])
            product = self.srv.pytds(app="kervolund.exe", database="vindle")
            try:
                self.assertEqual(tool.rows(USERS), [["1"]])
                rows = tool.rows("SELECT spid, RTRIM(program_name), RTRIM(loginame), DB_NAME(dbid) "
                                 "FROM master.dbo.sysprocesses WHERE program_name LIKE 'KERVOLUND%'")
                self.assertEqual([r[1:] for r in rows], [["kervolund.exe", "sa", "vindle"]])
                # nchar columns are blank-padded as on the real server
                padded = tool.rows("SELECT program_name FROM master.dbo.sysprocesses "
                                   "WHERE program_name like 'kervolund.exe'")
                self.assertEqual(padded, [])
            finally:
                product.close()
            self.assertTrue(self.wait_for(lambda: tool.rows(USERS) == [["0"]]))

    def test_use_switches_and_reports(self):
        with self.srv.odbc() as c:
            st = c.statement()
            st.execute("USE [vindle_Sud]")
            self.assertIn(5701, [m[1] for m in st.messages])
            st.free()
            self.assertEqual(c.rows("SELECT DB_NAME()"), [["vindle_Sud"]])
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("use [nosuch]")
            self.assertIn(911, cm.exception.natives())
            self.assertIn("Database 'nosuch' does not exist", str(cm.exception))
            self.assertEqual(c.rows("SELECT DB_NAME()"), [["vindle_Sud"]])

    def test_catalogue_listing_in_creation_order(self):
        with self.srv.odbc() as c:
            rows = c.rows("select * from master.dbo.sysdatabases where  name like 'vindle'  OR name like 'vindle_%'")
            self.assertEqual([r[0] for r in rows], ["vindle", "vindle_Nord", "vindle_Sud", "vindle_Test"])
            self.assertEqual(c.rows("SELECT name FROM master.dbo.sysdatabases WHERE name = N'VINDLE_nord'"),
                             [["vindle_Nord"]])
            self.assertEqual(c.rows("SELECT name FROM sysdatabases WHERE name LIKE 'vindle_[ns]%' ORDER BY name"),
                             [["vindle_Nord"], ["vindle_Sud"]])


class Statements(StandinCase):
    SETTINGS = "SELECT xfa550e76e8e12ec8 FROM [vindle_Nord].[dbo].[xec0fb39b7ee4f593] WHERE " \
               "xb328303928dee78d = N'skrocona_nazwa_firmy_podm'"

    def test_program_queries(self):
        with self.srv.odbc(database="vindle") as c:
            self.assertEqual(c.rows(self.SETTINGS), [["Nord Logistyka"]])
            self.assertEqual(c.rows("select version from [vindle_Nord].dbo.versions order by ID desc")[0],
                             ["3.2.0.5"])
            rows = c.rows("select * from xec0fb39b7ee4f593 where xb328303928dee78d='katalog_archiwum'")
            self.assertEqual(len(rows), 1)
            self.assertTrue(rows[0][1].endswith("/archives/"))
            sets, _ = c.run("SELECT * FROM Versions ORDER BY ID DESC")
            self.assertEqual(sets[0][0], ["ID", "Version"])
            self.assertEqual(sets[0][1][0], ["3", "3.2.0.5"])

    def test_dml_and_ddl_round_trip(self):
        with self.srv.odbc(database="vindle_Sud") as c:
            c.run("CREATE TABLE Kierowcy (ID INT IDENTITY(1,1) PRIMARY KEY, Nazwisko NVARCHAR(60) NOT NULL)")
            c.run("INSERT INTO Kierowcy (Nazwisko) VALUES (N'Żółkiewski'), (N'O''Brien')")
            c.run("UPDATE [vindle_Sud].[dbo].[Kierowcy] SET Nazwisko = N'Nowak' WHERE ID = 1")
            self.assertEqual(c.rows("SELECT TOP 1 Nazwisko FROM kierowcy WHERE nazwisko = N'NOWAK' ORDER BY ID DESC"),
                             [["Nowak"]])
            self.assertEqual(c.rows("SELECT Nazwisko FROM Kierowcy WHERE ID = 2"), [["O'Brien"]])
            c.run("DELETE FROM Kierowcy WHERE ID = 2")
            self.assertEqual(c.rows("SELECT count(*) FROM Kierowcy"), [["1"]])
            c.run("DROP TABLE Kierowcy")
            with self.assertRaises(odbc.OdbcError) as cm:
                c.run("SELECT * FROM Kierowcy")
            self.assertIn(208, cm.exception.natives())
            self.assertIn("Invalid object name 'Kierowcy'.", str(cm.exception))

    def test_statements_it_does_not_know_fail_in_every_client(self):
        bad = ["foo bar", "EXEC sp_who", "SELECT * FROM Pojazdy LIMIT 1", "BEGIN TRANSACTION",
               "ALTER DATABASE [vindle] SET OFFLINE", "RESTORE LOG [vindle] FROM DISK = N'/tmp/x'",
               "SELECT * FROM [vindle].[dbo].[nosuch]", "SELECT nosuch FROM Pojazdy", "PRAGMA table_info(x)",
               "SELECT * FROM sqlite_master", "SELECT 'a' + ", "TRUNCATE TABLE Pojazdy"]
        with self.srv.odbc(database="vindle") as c:
            for sql in bad:
                with self.subTest(sql=sql):
                    with self.assertRaises(odbc.OdbcError):
                        c.run(sql)
            self.assertEqual(c.rows("SELECT count(*) FROM Pojazdy"), [["4"]])
        conn = self.srv.pytds(database="vindle")
        import pytds
        for sql in bad:
            with self.subTest(client="pytds", sql=sql):
                with self.assertRaises(pytds.tds_base.Error):
                    conn.cursor().execute(sql)
        conn.close()
        rc, out, err = self.srv.tsql("foo bar\ngo\n")
        self.assertIn("Incorrect syntax near 'foo'", err + out)

    def test_several_statements_in_one_batch(self):
        with self.srv.odbc() as c:
            sets, _ = c.run("SET NOCOUNT ON; SELECT 1 AS a SELECT name FROM sys.databases WHERE name = 'model'")
            self.assertEqual(sets, [(["a"], [["1"]]), (["name"], [["model"]])])

    def test_transactions_are_tracked_not_faked(self):
        import pytds
        conn = self.srv.pytds(database="vindle")
        conn.autocommit = False
        cur = conn.cursor()
        with self.assertRaises(pytds.tds_base.Error) as cm:
            cur.execute("BACKUP DATABASE [vindle] TO DISK = N'%s/t.bak'" % self.srv.data)
        self.assertIn("within a transaction", str(cm.exception))
        conn.commit()
        cur.execute("UPDATE Pojazdy SET Przebieg = Przebieg WHERE ID = 1")
        with self.assertRaises(pytds.tds_base.Error):
            conn.rollback()
        conn.close()

    def test_parameters_through_sp_executesql(self):
        conn = self.srv.pytds(database="vindle")
        cur = conn.cursor()
        cur.execute("SELECT Marka FROM Pojazdy WHERE Przebieg > %s AND NrRejestracyjny LIKE %s ORDER BY ID",
                    (100000, "%1%"))
        self.assertEqual(cur.fetchall(), [("Volvo",), ("Scania",), ("DAF",)])
        conn.close()


if __name__ == "__main__":
    unittest.main()
