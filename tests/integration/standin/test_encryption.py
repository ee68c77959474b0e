"""Encryption as SQL Server offers it: each server setting against each client setting of FreeTDS
(ODBC, tsql, isql) and python3-tds, with what travelled in clear; which certificates FreeTDS
accepts with each setting; integrated logins refused with SQL Server's text."""

import contextlib
import os
import shutil
import subprocess
import tempfile
import unittest

import certs
import odbc
from fixture import STANDIN, Standin, WireTap

USER, PASSWORD = "wirewatch", "Tls-pw1;x"
SQL_MARK = "sql-in-the-clear"
QUERY = "SELECT '%s'" % SQL_MARK

CLEAR, LOGIN_ONLY, FULL, REFUSED = "clear", "login-only", "full", "refused"


@contextlib.contextmanager
def freetds_conf(folder, text):
    """FreeTDS reads FREETDSCONF at each connect; the file lives in the test's own folder."""
    path = os.path.join(folder, "freetds.conf")
    with open(path, "w") as f:
        f.write(text)
    old = os.environ.get("FREETDSCONF")
    os.environ["FREETDSCONF"] = path
    try:
        yield path
    finally:
        if old is None:
            del os.environ["FREETDSCONF"]
        else:
            os.environ["FREETDSCONF"] = old


def section(port, settings):
    return ("[tap]\n\thost = 127.0.0.1\n\tport = %d\n\ttds version = 7.4\n" % port
            + "".join("\t%s\n" % line for line in settings))


class Client:
    """Connects one way and runs QUERY; returns None, or the failure text."""

    def __init__(self, folder, port, server_cert):
        self.folder = folder
        self.port = port
        self.server_cert = server_cert

    def odbc(self, encryption):
        cs = ("Driver=FreeTDS;Server=127.0.0.1;Port=%d;TDS_Version=7.4;Database=master;UID=%s;PWD={%s};"
              "Encryption=%s" % (self.port, USER, PASSWORD, encryption))
        try:
            with odbc.Connection(cs) as c:
                rows = c.rows(QUERY)
        except odbc.OdbcError as e:
            return str(e)
        return None if rows == [[SQL_MARK]] else "rows %r" % rows

    def tsql(self, settings):
        with freetds_conf(self.folder, section(self.port, settings)) as conf:
            p = subprocess.run(["tsql", "-S", "tap", "-U", USER, "-P", PASSWORD, "-o", "q"],
                               input=(QUERY + "\ngo\n").encode(), capture_output=True, timeout=60,
                               env=dict(os.environ, FREETDSCONF=conf))
        out = p.stdout.decode("utf-8", "replace")
        if p.returncode != 0 or SQL_MARK not in out:
            return "tsql exit %d: %s %s" % (p.returncode, out, p.stderr.decode("utf-8", "replace"))
        return None

    def isql(self, encryption):
        cs = ("Driver=FreeTDS;Server=127.0.0.1;Port=%d;TDS_Version=7.4;UID=%s;PWD={%s};Encryption=%s"
              % (self.port, USER, PASSWORD, encryption))
        p = subprocess.run(["isql", "-k", cs, "-b", "-v"], input=(QUERY + "\n").encode(), capture_output=True,
                           timeout=60)
        out = p.stdout.decode("utf-8", "replace")
        if p.returncode != 0 or SQL_MARK not in out:
            return "isql exit %d: %s %s" % (p.returncode, out, p.stderr.decode("utf-8", "replace"))
        return None

    def pytds(self, **kw):
        import pytds
        if kw.pop("cafile", False):
            kw.update(cafile=self.server_cert, validate_host=False)
        try:
            conn = pytds.connect("127.0.0.1", port=self.port, user=USER, password=PASSWORD, database="master",
                                 autocommit=True, login_timeout=10, timeout=30, **kw)
        except Exception as e:  # pytds reports refusals with several exception types
            return repr(e)
        try:
            cur = conn.cursor()
            cur.execute(QUERY)
            rows = cur.fetchall()
        finally:
            conn.close()
        return None if rows == [(SQL_MARK,)] else "rows %r" % rows


# What each client puts in PRELOGIN: FreeTDS off = "not supported", request = off (login only
# unless the server wants more), require = on; pytds without a CA file = "not supported", with
# one = on, with enc_login_only = off.
CLIENTS = {
    "odbc off": lambda c: c.odbc("off"),
    "odbc request": lambda c: c.odbc("request"),
    "odbc require": lambda c: c.odbc("require"),
    "tsql default": lambda c: c.tsql([]),
    "tsql off": lambda c: c.tsql(["encryption = off"]),
    "tsql require": lambda c: c.tsql(["encryption = require"]),
    "isql require": lambda c: c.isql("require"),
    "pytds plain": lambda c: c.pytds(),
    "pytds cafile": lambda c: c.pytds(cafile=True),
    "pytds login only": lambda c: c.pytds(cafile=True, enc_login_only=True),
}

MODES = {
    (): {
        "odbc off": CLEAR, "odbc request": LOGIN_ONLY, "odbc require": FULL, "tsql default": LOGIN_ONLY,
        "tsql off": CLEAR, "tsql require": FULL, "isql require": FULL, "pytds plain": CLEAR,
        "pytds cafile": FULL, "pytds login only": LOGIN_ONLY,
    },
    ("--force-encryption",): {
        "odbc off": REFUSED, "odbc request": FULL, "odbc require": FULL, "tsql default": FULL,
        "tsql off": REFUSED, "tsql require": FULL, "isql require": FULL, "pytds plain": REFUSED,
        "pytds cafile": FULL, "pytds login only": FULL,
    },
    ("--no-encryption",): {
        "odbc off": CLEAR, "odbc request": CLEAR, "odbc require": REFUSED, "tsql default": CLEAR,
        "tsql off": CLEAR, "tsql require": REFUSED, "isql require": REFUSED, "pytds plain": CLEAR,
        "pytds cafile": REFUSED, "pytds login only": REFUSED,
    },
}


class Modes(unittest.TestCase):
    """Every client setting against every server setting, checked on the wire: the login (with
    the user name) and the statement after it are seen in clear only when they should be."""

    def test_each_client_setting_against_each_server_setting(self):
        for server_args, expected in MODES.items():
            srv = Standin("--login", "%s:%s" % (USER, PASSWORD), *server_args)
            folder = tempfile.mkdtemp(prefix="standin-tls-")
            try:
                for name, connect in CLIENTS.items():
                    with self.subTest(server=server_args or "default", client=name):
                        tap = WireTap(srv.port)
                        try:
                            failure = connect(Client(folder, tap.port, os.path.join(srv.data,
                                                                                     "standin-certificate.pem")))
                            mode = expected[name]
                            if mode == REFUSED:
                                self.assertIsNotNone(failure, "connected although it should be refused")
                                self.assertFalse(tap.saw(SQL_MARK))
                                continue
                            self.assertIsNone(failure)
                            self.assertEqual(tap.saw(USER), mode == CLEAR, "user name in clear")
                            self.assertEqual(tap.saw(SQL_MARK), mode != FULL, "statement in clear")
                        finally:
                            tap.close()
            finally:
                srv.close()
                shutil.rmtree(folder, ignore_errors=True)


# FreeTDS settings (freetds.conf lines of the server's section) against the server certificate.
# Certificates are checked only when a CA file is given, with encryption "request" or "require";
# "check certificate hostname" is on unless turned off.
CA = "ca file = {ca}"
SETTINGS = {
    "off": ["encryption = off"],
    "request": ["encryption = request"],
    "require": ["encryption = require"],
    "off + CA file": ["encryption = off", CA],
    "request + CA file": ["encryption = request", CA],
    "require + CA file": ["encryption = require", CA],
    "require + CA file, no host name check": ["encryption = require", CA, "check certificate hostname = no"],
}
OK, NO = True, False
CERTIFICATE_TABLE = {
    #                                          signed self-signed other-host expired
    "off": (OK, OK, OK, OK),
    "request": (OK, OK, OK, OK),
    "require": (OK, OK, OK, OK),
    "off + CA file": (OK, OK, OK, OK),
    "request + CA file": (OK, NO, NO, NO),
    "require + CA file": (OK, NO, NO, NO),
    "require + CA file, no host name check": (OK, NO, OK, NO),
}
CERTIFICATES = ("signed", "self-signed", "other-host", "expired")


def connect_odbc(folder, port, settings):
    """Through the ODBC driver with a freetds.conf section: True when SELECT 1 ran."""
    with freetds_conf(folder, section(port, settings)):
        try:
            with odbc.Connection("Driver=FreeTDS;Servername=tap;UID=sa;PWD=standin;Database=master") as c:
                return c.rows("SELECT 1") == [["1"]]
        except odbc.OdbcError:
            return False


class Certificates(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="standin-ca-")
        cls.ca, cls.certs = certs.server_certificates(cls.folder)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def connect_odbc(self, port, settings):
        return connect_odbc(self.folder, port, settings)

    def connect_tsql(self, port, settings):
        with freetds_conf(self.folder, section(port, settings)) as conf:
            p = subprocess.run(["tsql", "-S", "tap", "-U", "sa", "-P", "standin", "-o", "q"],
                               input=b"SELECT 1\ngo\n", capture_output=True, timeout=60,
                               env=dict(os.environ, FREETDSCONF=conf))
        return p.returncode == 0

    def test_freetds_settings_against_each_certificate(self):
        for column, cert_name in enumerate(CERTIFICATES):
            cert, key = self.certs[cert_name]
            srv = Standin("--certificate", cert, "--key", key)
            try:
                for setting, lines in SETTINGS.items():
                    lines = [line.format(ca=self.ca.cert) for line in lines]
                    expected = CERTIFICATE_TABLE[setting][column]
                    for client, connect in (("odbc", self.connect_odbc), ("tsql", self.connect_tsql)):
                        with self.subTest(certificate=cert_name, setting=setting, client=client):
                            self.assertEqual(connect(srv.port, lines), expected, srv.log())
            finally:
                srv.close()

    def test_odbc_connection_string_takes_no_ca_file(self):
        """FreeTDS's ODBC driver ignores a CA file named in the connection string, so only a
        freetds.conf section can make it check a certificate."""
        cert, key = self.certs["self-signed"]
        srv = Standin("--certificate", cert, "--key", key)
        try:
            for keyword in ("CAFile", "ca file", "cafile"):
                with self.subTest(keyword=keyword):
                    cs = srv.odbc_string().replace("Encryption=off", "Encryption=require;%s=%s" % (keyword, self.ca.cert))
                    with odbc.Connection(cs) as c:
                        self.assertEqual(c.rows("SELECT 1"), [["1"]])
        finally:
            srv.close()


class OwnCertificate(unittest.TestCase):
    def test_made_once_and_kept_so_it_can_be_pinned(self):
        """The certificate made at the first start is kept in the data folder; given to FreeTDS
        as its CA file it pins that server: accepted there, refused by a server with another one."""
        data = tempfile.mkdtemp(prefix="standin-own-")
        other = Standin()
        srv = Standin(data=data)
        try:
            pem = os.path.join(data, "standin-certificate.pem")
            with open(pem) as f:
                first = f.read()
            self.assertEqual(os.stat(os.path.join(data, "standin-key.pem")).st_mode & 0o077, 0)
            srv.stop()
            srv.start()
            with open(pem) as f:
                self.assertEqual(f.read(), first)
            pin = ["encryption = require", "ca file = " + pem]
            self.assertTrue(connect_odbc(data, srv.port, pin), srv.log())
            self.assertFalse(connect_odbc(data, other.port, pin))
        finally:
            srv.close()
            other.close()
            shutil.rmtree(data, ignore_errors=True)

    def test_certificate_without_key_is_refused_at_start(self):
        data = tempfile.mkdtemp(prefix="standin-own-")
        try:
            p = subprocess.run([STANDIN, "--data", data, "--certificate", os.path.join(data, "c.pem")],
                               capture_output=True, timeout=60)
        finally:
            shutil.rmtree(data, ignore_errors=True)
        self.assertEqual(p.returncode, 2)
        self.assertIn(b"--certificate and --key go together", p.stderr)


class IntegratedLogin(unittest.TestCase):
    """A DOMAIN\\user login makes FreeTDS send an NTLM (integrated) login; the stand-in refuses it
    as a SQL Server that trusts no domain does."""

    TEXT = "Login failed. The login is from an untrusted domain and cannot be used with Integrated authentication."

    @classmethod
    def setUpClass(cls):
        cls.srv = Standin()

    @classmethod
    def tearDownClass(cls):
        cls.srv.close()

    def test_refused_with_18452_through_odbc_and_tsql(self):
        with self.assertRaises(odbc.OdbcError) as cm:
            self.srv.odbc(user="KRTDOM\\someone", password="pw")
        self.assertIn(18452, cm.exception.natives())
        self.assertIn(self.TEXT, str(cm.exception))
        rc, _, err = self.srv.tsql("SELECT 1\ngo\n", user="KRTDOM\\someone", password="pw")
        self.assertNotEqual(rc, 0)
        self.assertIn("18452", err)
        self.assertIn(self.TEXT, err.replace("\n", " ").replace("\t", ""))


if __name__ == "__main__":
    unittest.main()
