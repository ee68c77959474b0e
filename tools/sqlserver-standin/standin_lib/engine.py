"""Runs one batch: splits it into statements and answers each one as SQL Server would."""

import asyncio
import os
import re
import sqlite3
import tempfile
import time

from . import backupfile, sqlrun, sysviews, tds
from .sqltext import SqlError, Tok, syntax_error, tokenize

STARTERS = {"USE", "SET", "SELECT", "INSERT", "UPDATE", "DELETE", "BACKUP", "RESTORE", "ALTER",
            "CREATE", "DROP", "DECLARE", "PRINT", "WAITFOR", "EXEC", "EXECUTE", "BEGIN", "COMMIT",
            "ROLLBACK", "IF", "WHILE", "RETURN", "TRUNCATE", "MERGE", "GO", "DBCC", "KILL",
            "GRANT", "REVOKE", "DENY", "RAISERROR", "THROW", "SAVE", "CHECKPOINT", "SHUTDOWN"}


CHUNK_ROWS = 2000


async def in_thread(fn, *args):
    """Runs file work on a thread; a cancelled caller still waits for it to end, so its
    clean-up never races the thread."""
    fut = asyncio.ensure_future(asyncio.to_thread(fn, *args))
    try:
        return await asyncio.shield(fut)
    except asyncio.CancelledError:
        try:
            await fut
        except BaseException:
            pass
        raise


_DRIVE_PATH = re.compile(r"^([A-Za-z]):[\\/](.*)$", re.S)


class Aborted(Exception):
    """The client sent ATTENTION: stop and acknowledge."""


class Disconnect(Exception):
    """Injected failure: the server drops the connection instead of answering."""


def split_statements(toks):
    stmts = []
    i = 0
    n = len(toks)
    while i < n:
        if toks[i].is_op(";"):
            i += 1
            continue
        head = toks[i].value.upper() if toks[i].kind == "ident" and not toks[i].quoted else None
        j = i + 1
        depth = 0
        while j < n:
            t = toks[j]
            if t.is_op("("):
                depth += 1
            elif t.is_op(")"):
                depth -= 1
            elif t.is_op(";") and depth <= 0:
                break
            elif depth <= 0 and t.kind == "ident" and not t.quoted and t.value.upper() in STARTERS:
                w = t.value.upper()
                prev = toks[j - 1]
                keep = False
                if w == "SELECT" and (head in ("INSERT",) or prev.is_kw("UNION", "ALL", "EXCEPT", "INTERSECT")):
                    keep = True
                if w == "SET" and head in ("UPDATE", "ALTER"):
                    keep = True
                if w == "ROLLBACK" and head == "ALTER":
                    keep = True
                if w == "IF" and prev.is_kw("TABLE", "DATABASE"):
                    keep = True
                if w in ("USE", "SET", "SELECT", "INSERT", "UPDATE", "DELETE", "CREATE", "DROP", "BACKUP",
                         "RESTORE", "ALTER") and prev.is_op("."):
                    keep = True
                if w in ("DROP", "INSERT", "UPDATE", "DELETE") and head == "CREATE":
                    keep = False
                if w == "SET" and head == "SET" and j == i + 1:
                    keep = True
                if not keep:
                    break
            j += 1
        stmts.append(toks[i:j])
        i = j
    return stmts


def _word(tok):
    return tok.value.upper() if tok is not None and tok.kind == "ident" and not tok.quoted else None


class Cursor:
    """Walks the tokens of one statement."""

    def __init__(self, toks):
        self.toks = toks
        self.i = 0

    def peek(self, k=0):
        j = self.i + k
        return self.toks[j] if j < len(self.toks) else None

    def at_end(self):
        return self.i >= len(self.toks)

    def next(self):
        t = self.peek()
        if t is None:
            raise syntax_error(None)
        self.i += 1
        return t

    def kw(self, *words):
        t = self.peek()
        if t is not None and t.is_kw(*words):
            self.i += 1
            return t.value.upper()
        return None

    def expect_kw(self, *words):
        w = self.kw(*words)
        if w is None:
            t = self.peek()
            raise syntax_error(t.value if t else None)
        return w

    def op(self, o):
        t = self.peek()
        if t is not None and t.is_op(o):
            self.i += 1
            return True
        return False

    def expect_op(self, o):
        if not self.op(o):
            t = self.peek()
            raise syntax_error(t.value if t else None)

    def name(self):
        """A database or object name: [x], "x" or a plain word."""
        t = self.next()
        if t.kind != "ident":
            raise syntax_error(t.value)
        if not t.value:
            raise SqlError(1038, 15, "An object or column name is missing or empty. For SELECT INTO "
                           "statements, verify each column has a name. For other statements, look for "
                           "empty alias names. Aliases defined as \"\" or [] are not allowed. Change the "
                           "alias to a valid name.")
        return t.value

    def string(self):
        t = self.next()
        if t.kind != "str":
            raise syntax_error(t.value)
        return t.value

    def number(self):
        t = self.next()
        if t.kind != "num":
            raise syntax_error(t.value)
        return t.value

    def end(self):
        t = self.peek()
        if t is not None:
            raise syntax_error(t.value)


class Engine:
    def __init__(self, server):
        self.server = server
        self.catalog = server.catalog

    # ---- batch -------------------------------------------------------------------------------

    async def run_batch(self, session, sql, reply, params=None):
        try:
            toks = tokenize(sql)
            if params:
                toks = [params.get(t.value.casefold(), t) if t.kind == "var" else t for t in toks]
            stmts = split_statements(toks)
        except SqlError as e:
            reply.error_of(e)
            reply.done(tds.DONE_ERROR)
            return
        if not stmts:
            reply.done(tds.DONE_FINAL)
            return
        for k, st in enumerate(stmts):
            more = k < len(stmts) - 1
            try:
                await self.statement(session, st, reply, more, None)
            except SqlError as e:
                reply.error_of(e)
                reply.done(tds.DONE_ERROR)
                return
            except RuntimeError as e:
                reply.error_of(SqlError(50000, 16, "Stand-in failure: %s" % e))
                reply.done(tds.DONE_ERROR)
                return

    async def statement(self, session, toks, reply, more, params):
        head = _word(toks[0])
        if head is None:
            raise syntax_error(toks[0].value)
        handler = {
            "USE": self.st_use, "SET": self.st_set, "SELECT": self.st_select,
            "INSERT": self.st_dml, "UPDATE": self.st_dml, "DELETE": self.st_dml,
            "CREATE": self.st_create, "DROP": self.st_drop, "ALTER": self.st_alter,
            "BACKUP": self.st_backup, "RESTORE": self.st_restore, "WAITFOR": self.st_waitfor,
            "PRINT": self.st_print, "DBCC": self.st_dbcc,
        }.get(head)
        if handler is None:
            if head in ("EXEC", "EXECUTE") and len(toks) > 1:
                raise SqlError(2812, 16, "Could not find stored procedure '%s'." % toks[1].value)
            if head in ("BEGIN", "COMMIT", "ROLLBACK", "SAVE"):
                raise SqlError(102, 15, "Incorrect syntax near '%s'. The stand-in runs every statement "
                               "in autocommit mode and does not support transaction statements." % toks[0].value)
            raise syntax_error(toks[0].value)
        session.rowcount = 0
        if session.in_tran:
            if head in ("BACKUP", "RESTORE"):
                raise SqlError(3013, 16, "%s is terminating abnormally." % (
                    "BACKUP DATABASE" if head == "BACKUP" else "RESTORE DATABASE"), extra=[
                        (3021, 16, "Cannot perform a backup or restore operation within a transaction.")])
            if head in ("ALTER", "CREATE", "DROP") and len(toks) > 1 and _word(toks[1]) == "DATABASE":
                raise SqlError(226, 16, "%s DATABASE statement not allowed within multi-statement "
                               "transaction." % head)
            if head in ("INSERT", "UPDATE", "DELETE", "CREATE", "DROP"):
                session.tran_writes = True
        await handler(session, toks, reply, more, params)

    def more(self, more):
        return tds.DONE_MORE if more else tds.DONE_FINAL

    def fault(self, op, database=None):
        f = self.server.faults.get(op, database)
        if f is not None and f.mode == "disconnect":
            raise Disconnect(op)
        return f

    async def apply_delay(self, reply, fault):
        if fault is not None and fault.mode == "delay":
            await reply.sleep(fault.seconds)
            return None
        return fault

    # ---- USE, SET, PRINT, WAITFOR --------------------------------------------------------------

    async def st_use(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("USE")
        name = c.name()
        c.end()
        f = await self.apply_delay(reply, self.fault("use", name))
        db = self.catalog.find(name)
        if db is None:
            raise SqlError(911, 16, "Database '%s' does not exist. Make sure that the name is entered "
                           "correctly." % name)
        if f is not None:
            raise SqlError(916, 14, 'The server principal "%s" is not able to access the database "%s" '
                           "under the current security context." % (session.user, db.name))
        self.check_access(session, db)
        self.switch_database(session, db, reply)
        reply.done(self.more(more))

    def check_access(self, session, db):
        check_online(db)
        if db.user_access == "SINGLE_USER":
            for s in self.server.sessions.values():
                if s is not session and s.logged_in and s.database and self.catalog.find(s.database) is db:
                    raise SqlError(924, 14, "Database '%s' is already open and can only have one user at "
                                   "a time." % db.name)

    def switch_database(self, session, db, reply):
        old = session.database or "master"
        session.database = db.name
        reply.env_database(db.name, old)
        reply.info(5701, "Changed database context to '%s'." % db.name, state=2)

    async def st_set(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("SET")
        t = c.peek()
        if t is None or t.kind != "ident" or t.quoted:
            raise syntax_error(t.value if t else None)
        opt = t.value.upper()
        words = [x.value.upper() for x in toks[1:] if x.kind == "ident" and not x.quoted]
        if opt == "NOCOUNT" and len(toks) == 3:
            session.nocount = toks[2].is_kw("ON")
        elif opt == "TEXTSIZE" and len(toks) == 3 and toks[2].kind == "num":
            session.textsize = int(toks[2].value)
        elif opt in ("ANSI_NULLS", "ANSI_PADDING", "ANSI_WARNINGS", "ANSI_NULL_DFLT_ON", "ARITHABORT",
                     "CONCAT_NULL_YIELDS_NULL", "QUOTED_IDENTIFIER", "NUMERIC_ROUNDABORT",
                     "CURSOR_CLOSE_ON_COMMIT", "IMPLICIT_TRANSACTIONS", "XACT_ABORT", "FMTONLY",
                     "ANSI_DEFAULTS", "ANSI_NULL_DFLT_OFF", "ARITHIGNORE", "NOEXEC", "PARSEONLY",
                     "FORCEPLAN", "SHOWPLAN_ALL", "STATISTICS", "REMOTE_PROC_TRANSACTIONS"):
            if opt == "IMPLICIT_TRANSACTIONS" and "ON" in words:
                raise SqlError(102, 15, "The stand-in runs in autocommit mode only; "
                               "SET IMPLICIT_TRANSACTIONS ON is not supported.")
            if opt in ("FMTONLY", "NOEXEC", "PARSEONLY") and "ON" in words:
                raise SqlError(102, 15, "The stand-in does not support SET %s ON." % opt)
            if not words or words[-1] not in ("ON", "OFF") and opt != "STATISTICS":
                raise syntax_error(toks[-1].value)
        elif opt in ("LANGUAGE", "DATEFORMAT", "DATEFIRST", "LOCK_TIMEOUT", "DEADLOCK_PRIORITY",
                     "ROWCOUNT", "QUERY_GOVERNOR_COST_LIMIT", "CONTEXT_INFO"):
            if len(toks) < 3:
                raise syntax_error(None)
            if opt == "ROWCOUNT" and not (toks[2].kind == "num" and int(toks[2].value) == 0):
                raise SqlError(102, 15, "The stand-in does not support SET ROWCOUNT other than 0.")
        elif opt == "TRANSACTION" and words[:3] == ["TRANSACTION", "ISOLATION", "LEVEL"]:
            pass
        else:
            raise syntax_error(t.value)
        reply.done(self.more(more))

    async def st_print(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("PRINT")
        t = c.next()
        if t.kind == "str":
            text = t.value
        elif t.kind == "num":
            text = t.value
        elif t.kind == "var" and params is not None and t.value.casefold() in params:
            text = params[t.value.casefold()].strip("'")
        else:
            raise syntax_error(t.value)
        c.end()
        reply.info(0, text, state=1)
        reply.done(self.more(more))

    async def st_waitfor(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("WAITFOR")
        c.expect_kw("DELAY")
        text = c.string()
        c.end()
        m = re.fullmatch(r"\s*(\d{1,2}):(\d{1,2})(?::(\d{1,2})(?:\.(\d{1,3}))?)?\s*", text)
        if not m:
            raise SqlError(148, 15, "Incorrect time syntax in time string '%s' used with WAITFOR." % text)
        h, mi, s, ms = (int(g) if g else 0 for g in m.groups())
        await reply.sleep(h * 3600 + mi * 60 + s + ms / 1000.0)
        reply.done(self.more(more))

    # ---- SELECT and DML --------------------------------------------------------------------------

    def _statement_db(self, session, tr):
        named = {r.db.casefold(): r.db for r in tr.tables if r.db and r.view is None}
        if len(named) > 1:
            raise SqlError(50000, 16, "The stand-in cannot run one statement across several databases.")
        if named:
            name = next(iter(named.values()))
            db = self.catalog.find(name)
            if db is None:
                ref = next(r for r in tr.tables if r.db and r.db.casefold() == name.casefold())
                raise SqlError(208, 16, "Invalid object name '%s'." % ref.written)
            check_online(db)
            return db
        db = self.catalog.find(session.database or "master")
        if db is None:
            raise SqlError(911, 16, "Database '%s' does not exist. Make sure that the name is entered "
                           "correctly." % session.database)
        return db

    async def st_select(self, session, toks, reply, more, params):
        tr = sqlrun.translate(toks, session, params)
        views = {r.view for r in tr.tables if r.view}
        if views and any(r.view is None for r in tr.tables):
            raise SqlError(50000, 16, "The stand-in cannot join catalogue views with user tables.")
        if views:
            empty = set()
            for v in views:
                op = sysviews.VIEWS[v][1]
                f = await self.apply_delay(reply, self.fault(op))
                if f is not None:
                    if f.mode == "empty":
                        empty.add(v)
                    else:
                        raise SqlError(229, 14, "The SELECT permission was denied on the object '%s', "
                                       "database 'mssqlsystemresource', schema 'sys'." % v)
            conn = sysviews.build(views, self.server, session, empty)
            sqlrun.register_functions(conn, session)
            decls = {}
            for v in views:
                decls.update({k: d for k, (_, d) in sysviews.declared_types(v).items()})
                for k, (n, _) in sysviews.declared_types(v).items():
                    decls.setdefault("name:" + k, n)
            table_names = {}
        elif tr.tables:
            db = self._statement_db(session, tr)
            conn = sqlrun.open_database(session, db)
            decls, table_names = self._declared(conn, tr)
        else:
            conn = sqlite3.connect(":memory:")
            sqlrun.register_functions(conn, session)
            decls, table_names = {}, {}
        try:
            cur = self._execute(conn, tr, table_names)
            first = cur.fetchmany(CHUNK_ROWS)
            streaming = len(first) == CHUNK_ROWS
            names = self._column_names(tr, [d[0] for d in cur.description], decls)
            col_decls = [decls.get(n.casefold()) for n in names]
            columns = sqlrun.make_columns(names, col_decls, first, streaming)

            def chunks():
                yield first
                while streaming:
                    more_rows = cur.fetchmany(CHUNK_ROWS)
                    if not more_rows:
                        return
                    yield more_rows

            count = await reply.result(columns, chunks())
        finally:
            conn.close()
        session.rowcount = count
        status = self.more(more) | (0 if session.nocount else tds.DONE_COUNT)
        reply.done(status, tds.CMD_SELECT, count)

    def _declared(self, conn, tr):
        decls = {}
        table_names = {}
        for ref in tr.tables:
            table_names[ref.name.casefold()] = ref.written
            try:
                info = conn.execute("PRAGMA table_info(%s)" % sqlrun.sqlite_ident(ref.name)).fetchall()
            except sqlite3.Error:
                continue
            for row in info:
                decls.setdefault(row[1].casefold(), row[2])
                decls.setdefault("name:" + row[1].casefold(), row[1])
        return decls, table_names

    def _column_names(self, tr, names, decls):
        items = tr.select_items
        if items is not None:
            given = [sqlrun.item_name(it) for it in items]
            if None not in given and len(given) == len(names):
                names = [g if g else "" for g in given]
        return [decls.get("name:" + n.casefold(), n) if n else n for n in names]

    def _execute(self, conn, tr, table_names):
        try:
            return conn.execute(tr.sql)
        except sqlite3.IntegrityError as e:
            raise self._integrity(e, table_names)
        except sqlite3.Error as e:
            raise self._sqlite_error(e, table_names)

    def _integrity(self, e, table_names):
        msg = str(e)
        m = re.search(r"NOT NULL constraint failed: ([^.]+)\.(.+)", msg)
        if m:
            return SqlError(515, 16, "Cannot insert the value NULL into column '%s', table '%s'; column "
                            "does not allow nulls. INSERT fails." % (m.group(2), m.group(1)), state=2)
        m = re.search(r"UNIQUE constraint failed: ([^.]+)\.", msg)
        if m:
            return SqlError(2627, 14, "Violation of PRIMARY KEY or UNIQUE KEY constraint. Cannot insert "
                            "duplicate key in object 'dbo.%s'." % m.group(1))
        return SqlError(547, 16, "The statement conflicted with a constraint: %s" % msg)

    def _sqlite_error(self, e, table_names):
        msg = str(e)
        m = re.match(r"no such table: (?:main\.)?(.+)", msg)
        if m:
            name = table_names.get(m.group(1).casefold(), m.group(1))
            return SqlError(208, 16, "Invalid object name '%s'." % name)
        m = re.match(r"no such column: (.+)", msg)
        if m:
            return SqlError(207, 16, "Invalid column name '%s'." % m.group(1).split(".")[-1])
        m = re.match(r"table (.+) already exists", msg)
        if m:
            name = m.group(1).strip('"')
            return SqlError(2714, 16, "There is already an object named '%s' in the database." % name)
        m = re.match(r'near "(.*)": syntax error', msg)
        if m:
            return SqlError(102, 15, "Incorrect syntax near '%s'." % m.group(1))
        if "incomplete input" in msg:
            return syntax_error(None)
        m = re.match(r"no such function: (.+)", msg)
        if m:
            return SqlError(195, 15, "'%s' is not a recognized built-in function name." % m.group(1))
        if "database is locked" in msg:
            return SqlError(1222, 16, "Lock request time out period exceeded.")
        return SqlError(50000, 16, "The stand-in could not run the statement: %s" % msg)

    async def st_dml(self, session, toks, reply, more, params):
        tr = sqlrun.translate(toks, session, params)
        if any(r.view for r in tr.tables):
            raise SqlError(259, 16, "Ad hoc updates to system catalogs are not allowed.")
        db = self._statement_db(session, tr)
        conn = sqlrun.open_database(session, db)
        try:
            _, table_names = self._declared(conn, tr)
            cur = self._execute(conn, tr, table_names)
            count = cur.rowcount if cur.rowcount >= 0 else 0
            if cur.description:
                raise SqlError(50000, 16, "The stand-in does not return rows from this statement.")
            if _word(toks[0]) == "INSERT":
                session.identity = cur.lastrowid
        finally:
            conn.close()
        session.rowcount = count
        cmd = {"INSERT": tds.CMD_INSERT, "UPDATE": tds.CMD_UPDATE, "DELETE": tds.CMD_DELETE}[_word(toks[0])]
        status = self.more(more) | (0 if session.nocount else tds.DONE_COUNT)
        reply.done(status, cmd, count)

    # ---- CREATE / DROP ---------------------------------------------------------------------------

    async def st_create(self, session, toks, reply, more, params):
        what = _word(toks[1]) if len(toks) > 1 else None
        if what == "DATABASE":
            return await self.create_database(session, toks, reply, more)
        if what == "TABLE":
            return await self.create_table(session, toks, reply, more, params)
        if what in ("INDEX", "UNIQUE", "NONCLUSTERED", "CLUSTERED"):
            return await self.create_index(session, toks, reply, more, params)
        raise syntax_error(toks[1].value if len(toks) > 1 else None)

    async def create_database(self, session, toks, reply, more):
        c = Cursor(toks)
        c.expect_kw("CREATE")
        c.expect_kw("DATABASE")
        name = c.name()
        c.end()
        if len(name) > 128:
            raise SqlError(103, 15, "The identifier that starts with '%s' is too long. Maximum length "
                           "is 128." % name[:128])
        if self.catalog.find(name) is not None:
            raise SqlError(1801, 16, "Database '%s' already exists. Choose a different database name." % name)
        data, log = self.catalog.default_physical(name)
        f = await self.apply_delay(reply, self.fault("create_database", name))
        if f is not None:
            raise SqlError(1802, 16, "CREATE DATABASE failed. Some file names listed could not be "
                           "created. Check related errors.", extra=[
                               (5123, 16, "CREATE FILE encountered operating system error 5(Access is "
                                "denied.) while attempting to open or create the physical file '%s'." % data)])
        for path in (data, log):
            owner = self.catalog.file_owner(path)
            if owner is not None:
                raise SqlError(1802, 16, "CREATE DATABASE failed. Some file names listed could not be "
                               "created. Check related errors.", extra=[
                                   (5170, 16, "Cannot create file '%s' because it already exists. Change "
                                    "the file path or the file name, and retry the operation." % path)])
        self.catalog.create(name)
        reply.done(self.more(more))

    async def create_table(self, session, toks, reply, more, params):
        toks = _create_table_tokens(toks)
        tr = sqlrun.translate(toks, session, params)
        if not tr.tables:
            raise syntax_error(None)
        self._run_translated(session, tr, reply, more)

    async def create_index(self, session, toks, reply, more, params):
        plain = [t for t in toks if not t.is_kw("CLUSTERED", "NONCLUSTERED")]
        tr = sqlrun.translate(plain, session, params)
        self._run_translated(session, tr, reply, more)

    def _run_translated(self, session, tr, reply, more):
        db = self._statement_db(session, tr)
        conn = sqlrun.open_database(session, db)
        try:
            _, names = self._declared(conn, tr)
            self._execute(conn, tr, names)
        finally:
            conn.close()
        reply.done(self.more(more))

    async def st_drop(self, session, toks, reply, more, params):
        what = _word(toks[1]) if len(toks) > 1 else None
        if what == "DATABASE":
            return await self.drop_database(session, toks, reply, more)
        if what == "TABLE":
            tr = sqlrun.translate(toks, session, params)
            if any(r.view for r in tr.tables):
                raise SqlError(3701, 11, "Cannot drop the table '%s', because it does not exist or you do "
                               "not have permission." % tr.tables[0].written)
            db = self._statement_db(session, tr)
            conn = sqlrun.open_database(session, db)
            try:
                _, names = self._declared(conn, tr)
                try:
                    conn.execute(tr.sql)
                except sqlite3.OperationalError as e:
                    if str(e).startswith("no such table"):
                        ref = tr.tables[0]
                        raise SqlError(3701, 11, "Cannot drop the table '%s', because it does not exist or "
                                       "you do not have permission." % ref.written)
                    raise self._sqlite_error(e, names)
            finally:
                conn.close()
            reply.done(self.more(more))
            return
        raise syntax_error(toks[1].value if len(toks) > 1 else None)

    async def drop_database(self, session, toks, reply, more):
        c = Cursor(toks)
        c.expect_kw("DROP")
        c.expect_kw("DATABASE")
        if_exists = False
        if c.peek() is not None and c.peek().is_kw("IF") and c.peek(1) is not None and c.peek(1).is_kw("EXISTS"):
            c.i += 2
            if_exists = True
        names = [c.name()]
        while c.op(","):
            names.append(c.name())
        c.end()
        for name in names:
            db = self.catalog.find(name)
            if db is None:
                if if_exists:
                    continue
                raise SqlError(3701, 11, "Cannot drop the database '%s', because it does not exist or you "
                               "do not have permission." % name)
            if db.system:
                raise SqlError(3708, 16, "Cannot drop the database '%s' because it is a system database." % db.name)
            f = await self.apply_delay(reply, self.fault("drop_database", db.name))
            if f is not None:
                raise SqlError(3702, 16, 'Cannot drop database "%s" because it is currently in use.' % db.name)
            for s in self.server.sessions.values():
                if s.logged_in and s.database and self.catalog.find(s.database) is db:
                    raise SqlError(3702, 16, 'Cannot drop database "%s" because it is currently in use.' % db.name)
            self.catalog.drop(db)
        reply.done(self.more(more))

    # ---- ALTER DATABASE --------------------------------------------------------------------------

    async def st_alter(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("ALTER")
        c.expect_kw("DATABASE")
        name = c.name()
        c.expect_kw("SET")
        mode = c.expect_kw("RESTRICTED_USER", "SINGLE_USER", "MULTI_USER")
        termination = None
        if c.kw("WITH"):
            w = c.expect_kw("ROLLBACK", "NO_WAIT")
            if w == "ROLLBACK":
                if c.kw("IMMEDIATE"):
                    termination = "IMMEDIATE"
                else:
                    c.expect_kw("AFTER")
                    c.number()
                    c.kw("SECONDS")
                    termination = "AFTER"
            else:
                termination = "NO_WAIT"
        c.end()
        db = self.catalog.find(name)
        if db is None:
            raise SqlError(5069, 16, "ALTER DATABASE statement failed.", extra=[
                (5011, 14, "User does not have permission to alter database '%s', the database does not "
                 "exist, or the database is not in a state that allows access checks." % name)])
        op = "alter_multi" if mode == "MULTI_USER" else "alter_restricted"
        f = await self.apply_delay(reply, self.fault(op, db.name))
        if f is not None:
            raise SqlError(5069, 16, "ALTER DATABASE statement failed.", extra=[
                (5061, 16, "ALTER DATABASE failed because a lock could not be placed on database '%s'. "
                 "Try again later." % db.name)])
        if mode == "SINGLE_USER":
            others = [s for s in self.server.sessions.values() if s is not session and s.logged_in
                      and s.database and self.catalog.find(s.database) is db]
            if others:
                if termination in ("IMMEDIATE", "AFTER"):
                    reply.info(5060, "Nonqualified transactions are being rolled back. Estimated rollback "
                               "completion: 100%.", state=1)
                    for s in others:
                        s.kill()
                else:
                    raise SqlError(5069, 16, "ALTER DATABASE statement failed.", extra=[
                        (5061, 16, "ALTER DATABASE failed because a lock could not be placed on database "
                         "'%s'. Try again later." % db.name)])
        db.user_access = mode
        self.catalog.save()
        reply.done(self.more(more))

    # ---- BACKUP / RESTORE ------------------------------------------------------------------------

    def _disk_path(self, raw):
        drive = _DRIVE_PATH.match(raw)
        if drive:
            # A client under Wine names the host's files by a drive letter; another drive is no
            # folder here, so the statement fails as for a missing path.
            folder = self.server.drives.get(drive.group(1).upper())
            if folder is None:
                return raw
            return os.path.normpath(os.path.join(folder, drive.group(2).replace("\\", "/")))
        path = os.path.expanduser(raw)
        if not os.path.isabs(path):
            path = os.path.join(self.catalog.data_dir, path)
        return os.path.normpath(path)

    def _parse_with(self, c, allowed):
        """WITH options as a list of (NAME, value)."""
        opts = []
        if not c.kw("WITH"):
            c.end()
            return opts
        while True:
            t = c.next()
            if t.kind != "ident":
                raise syntax_error(t.value)
            w = t.value.upper()
            if w not in allowed:
                raise syntax_error(t.value)
            value = None
            if w == "MOVE":
                logical = c.string()
                c.expect_kw("TO")
                value = (logical, c.string())
            elif w in ("STATS", "FILE", "NAME", "DESCRIPTION", "MEDIANAME", "MEDIADESCRIPTION",
                       "BLOCKSIZE", "BUFFERCOUNT", "MAXTRANSFERSIZE", "EXPIREDATE", "RETAINDAYS",
                       "PASSWORD", "MEDIAPASSWORD"):
                if c.op("="):
                    v = c.next()
                    value = v.value
                elif w != "STATS":
                    raise syntax_error(c.peek().value if c.peek() else None)
            opts.append((w, value))
            if not c.op(","):
                break
        c.end()
        return opts

    async def _work(self, reply, opts, size, seconds, command):
        """The time a BACKUP or RESTORE spends on its data: size at the server's rate, or the
        seconds of a "slow" fault. With STATS each "n percent processed." is put on the wire on
        its own as the work gets there, as SQL Server sends it: an INFO token, no DONE until the
        statement ends. sys.dm_exec_requests shows the percent meanwhile. An ATTENTION ends the
        wait at once."""
        if seconds is None:
            seconds = size / self.server.rate
        started = time.monotonic()
        reply.session.work = sysviews.Work(command, started, seconds)
        try:
            for pct in _stats_marks(opts):
                wait = started + seconds * pct / 100.0 - time.monotonic()
                if wait > 0:
                    await reply.sleep(wait)
                reply.info(3211, "%d percent processed." % pct, state=1)
                await reply.flush()
            wait = started + seconds - time.monotonic()
            if wait > 0:
                await reply.sleep(wait)
        finally:
            reply.session.work = None

    def _io_error(self, number, path, code, text, verb):
        return SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
            (number, 16, "Cannot open backup device '%s'. Operating system error %d(%s)." % (path, code, text))])

    async def st_backup(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("BACKUP")
        kind = c.expect_kw("DATABASE", "LOG")
        verb = "BACKUP DATABASE" if kind == "DATABASE" else "BACKUP LOG"
        name = c.name()
        c.expect_kw("TO")
        c.expect_kw("DISK")
        c.expect_op("=")
        raw = c.string()
        opts = self._parse_with(c, {"INIT", "NOINIT", "FORMAT", "NOFORMAT", "COPY_ONLY", "STATS",
                                     "NAME", "DESCRIPTION", "SKIP", "NOSKIP", "REWIND", "NOREWIND",
                                     "UNLOAD", "NOUNLOAD", "CHECKSUM", "NO_CHECKSUM", "COMPRESSION",
                                     "NO_COMPRESSION", "MEDIANAME", "MEDIADESCRIPTION", "BLOCKSIZE",
                                     "BUFFERCOUNT", "MAXTRANSFERSIZE", "CONTINUE_AFTER_ERROR",
                                     "STOP_ON_ERROR", "EXPIREDATE", "RETAINDAYS"})
        if kind == "LOG":
            raise SqlError(3013, 16, "BACKUP LOG is terminating abnormally.", extra=[
                (4208, 16, "The statement BACKUP LOG is not allowed while the recovery model is SIMPLE. "
                 "Use BACKUP DATABASE or change the recovery model using ALTER DATABASE.")])
        db = self.catalog.find(name)
        if db is None:
            raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
                (911, 16, "Database '%s' does not exist. Make sure that the name is entered correctly." % name)])
        if db.name.casefold() == "tempdb":
            raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
                (3147, 16, "Backup and restore operations are not allowed on database tempdb.")])
        try:
            check_online(db)
        except SqlError as e:
            raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[(e.number, 16, e.text)])
        path = self._disk_path(raw)
        f = await self.apply_delay(reply, self.fault("backup", db.name))
        f, slow = _slowed(f)
        if f is not None:
            raise self._io_error(3201, raw, 5, "Access is denied.", verb)
        folder = os.path.dirname(path)
        if not os.path.isdir(folder):
            raise self._io_error(3201, raw, 3, "The system cannot find the path specified.", verb)
        if os.path.isdir(path) or not os.access(folder, os.W_OK | os.X_OK) or (
                os.path.exists(path) and not os.access(path, os.W_OK)):
            raise self._io_error(3201, raw, 5, "Access is denied.", verb)
        started = time.monotonic()
        # Named before the copy starts: a client that goes away while the copy runs cancels this
        # task once the copy ends, and the copy must go then too.
        snap = backupfile.snapshot_file(self.catalog.data_dir)
        written = False
        try:
            await in_thread(backupfile.snapshot, self.catalog.sqlite_path(db), snap)
            checksum = any(k == "CHECKSUM" for k, _ in opts)
            if checksum:
                # Only a backup that reads the page checksums finds a damaged page.
                damaged = self.fault("page_checksum", db.name) is not None or \
                    await in_thread(_integrity_problems, snap)
                if damaged:
                    raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
                        (3043, 16, "BACKUP '%s' detected an error on page (1:153) in file '%s'."
                         % (db.name, db.data_physical))])
            pages = max(1, -(-os.path.getsize(snap) // backupfile.PAGE))
            header = {
                "database": db.name, "created": db.created, "user_access": db.user_access,
                "backup_start": sysviews.now(), "server": self.server.server_name,
                "checksum": checksum,
                "files": [
                    {"logical": db.data_logical, "physical": db.data_physical, "type": "D", "file_id": 1},
                    {"logical": db.log_logical, "physical": db.log_physical, "type": "L", "file_id": 2},
                ],
            }
            try:
                written = True
                size = await in_thread(backupfile.write_backup, path, header, snap)
            except OSError as e:
                raise self._io_error(3201, raw, e.errno or 5, e.strerror or "I/O error", verb)
            await self._work(reply, opts, size, slow, verb)
            reply.info(4035, "Processed %d pages for database '%s', file '%s' on file 1."
                       % (pages, db.name, db.data_logical), state=1)
            reply.done(tds.DONE_MORE)
            await reply.flush()
            await reply.drain_window()
        except BaseException:
            if written:
                _unlink(path)
            raise
        finally:
            _unlink(snap)
        elapsed = max(time.monotonic() - started, 0.001)
        reply.info(4035, "Processed 2 pages for database '%s', file '%s' on file 1."
                   % (db.name, db.log_logical), state=1)
        total = pages + 2
        reply.info(3014, "%s successfully processed %d pages in %.3f seconds (%.3f MB/sec)."
                   % (verb, total, elapsed, size / 1048576.0 / elapsed), state=1)
        reply.done(self.more(more))

    # ---- DBCC CHECKDB -------------------------------------------------------------------------

    async def st_dbcc(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("DBCC")
        c.expect_kw("CHECKDB")
        name = None
        if c.op("("):
            t = c.next()
            if t.kind == "num" and t.value == "0":
                name = None
            elif t.kind in ("str", "ident"):
                name = t.value
            else:
                raise syntax_error(t.value)
            if c.op(","):
                c.expect_kw("NOINDEX")
            c.expect_op(")")
        infomsgs = True
        if c.kw("WITH"):
            while True:
                w = c.expect_kw("NO_INFOMSGS", "ALL_ERRORMSGS", "PHYSICAL_ONLY", "TABLOCK")
                if w == "NO_INFOMSGS":
                    infomsgs = False
                if not c.op(","):
                    break
        c.end()
        db = self.catalog.find(name if name is not None else (session.database or "master"))
        if db is None:
            raise SqlError(2520, 16, "Could not find database '%s'. The database either does not exist, "
                           "or was dropped before a statement tried to use it. Verify if the database "
                           "exists by querying the sys.databases catalog view." % name)
        f = await self.apply_delay(reply, self.fault("checkdb", db.name))
        problems = await in_thread(_integrity_problems, self.catalog.sqlite_path(db))
        if infomsgs:
            reply.info(2536, "DBCC results for '%s'." % db.name)
        if f is not None or problems:
            extra = [(8939, 16, "Table error: Object ID 0, index ID -1, partition ID 0, alloc unit ID 0 "
                      "(type Unknown), page (1:153). Test (IS_OFF (BUF_IOERR, pBUF->bstat)) failed. "
                      "Values are 12716041 and -4."),
                     (8928, 16, "Object ID 2073058421, index ID 0, partition ID 72057594038321152, alloc "
                      "unit ID 72057594042318848 (type In-row data): Page (1:153) could not be "
                      "processed. See other errors for details.")]
            raise SqlError(8989, 16, "CHECKDB found 0 allocation errors and %d consistency errors in "
                           "database '%s'." % (len(extra), db.name), extra=extra)
        if infomsgs:
            reply.info(8989, "CHECKDB found 0 allocation errors and 0 consistency errors in database "
                       "'%s'." % db.name)
            reply.info(2528, "DBCC execution completed. If DBCC printed error messages, contact your "
                       "system administrator.")
        reply.done(self.more(more))

    def _open_backup(self, raw, verb):
        path = self._disk_path(raw)
        if not os.path.exists(path) or os.path.isdir(path):
            raise self._io_error(3201, raw, 2, "The system cannot find the file specified.", verb)
        if not os.access(path, os.R_OK):
            raise self._io_error(3201, raw, 5, "Access is denied.", verb)
        try:
            header, _, size = backupfile.read_header(path)
        except backupfile.BadBackup:
            raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
                (3241, 16, "The media family on device '%s' is incorrectly formed. SQL Server cannot "
                 "process this media family." % raw)])
        except OSError as e:
            raise self._io_error(3201, raw, e.errno or 5, e.strerror or "I/O error", verb)
        return path, header, size

    FILELIST = [("LogicalName", "nvarchar", 128), ("PhysicalName", "nvarchar", 260), ("Type", "nchar", 1),
                ("FileGroupName", "nvarchar", 128), ("Size", "int", 8), ("MaxSize", "int", 8),
                ("FileId", "int", 8), ("CreateLSN", "int", 8), ("DropLSN", "int", 8),
                ("UniqueId", "nvarchar", 36), ("ReadOnlyLSN", "int", 8), ("ReadWriteLSN", "int", 8),
                ("BackupSizeInBytes", "int", 8), ("SourceBlockSize", "int", 4), ("FileGroupId", "int", 4),
                ("LogGroupGUID", "nvarchar", 36), ("DifferentialBaseLSN", "int", 8),
                ("DifferentialBaseGUID", "nvarchar", 36), ("IsReadOnly", "bit", None),
                ("IsPresent", "bit", None), ("TDEThumbprint", "varbinary", 32),
                ("SnapshotUrl", "nvarchar", 360)]

    async def st_restore(self, session, toks, reply, more, params):
        c = Cursor(toks)
        c.expect_kw("RESTORE")
        what = c.expect_kw("DATABASE", "FILELISTONLY", "VERIFYONLY", "HEADERONLY", "LOG", "LABELONLY")
        if what == "DATABASE":
            return await self.restore_database(session, c, reply, more)
        if what in ("HEADERONLY", "LOG", "LABELONLY"):
            raise SqlError(102, 15, "The stand-in does not support RESTORE %s." % what)
        c.expect_kw("FROM")
        c.expect_kw("DISK")
        c.expect_op("=")
        raw = c.string()
        opts = self._parse_with(c, {"FILE", "NOUNLOAD", "UNLOAD", "REWIND", "NOREWIND", "STATS",
                                     "CHECKSUM", "NO_CHECKSUM", "MEDIANAME", "PASSWORD", "MEDIAPASSWORD"})
        verb = "RESTORE FILELIST" if what == "FILELISTONLY" else "VERIFY DATABASE"
        self._check_file_option(opts, verb)
        if what == "FILELISTONLY":
            f = await self.apply_delay(reply, self.fault("filelistonly"))
            if f is not None and f.mode == "error":
                raise SqlError(3013, 16, "RESTORE FILELIST is terminating abnormally.", extra=[
                    (3241, 16, "The media family on device '%s' is incorrectly formed. SQL Server cannot "
                     "process this media family." % raw)])
            path, header, size = self._open_backup(raw, verb)
            cols = [tds.Column(n, k, s) for n, k, s in self.FILELIST]
            rows = []
            if f is None:
                for fl in header["files"]:
                    data = fl["type"] == "D"
                    rows.append((fl["logical"], fl["physical"], fl["type"], "PRIMARY" if data else None,
                                 size if data else backupfile.LOG_SIZE,
                                 35184372080640 if data else 2199023255552, fl.get("file_id", 1 if data else 2),
                                 0, 0, "00000000-0000-0000-0000-00000000000%d" % fl.get("file_id", 1), 0, 0,
                                 size if data else backupfile.LOG_SIZE, 512, 1 if data else 0, None, 0, None,
                                 False, True, None, None))
            await reply.result(cols, [rows])
            reply.done(self.more(more) | tds.DONE_COUNT, tds.CMD_SELECT, len(rows))
            return
        path, header, size = self._open_backup(raw, verb)
        await in_thread(_verify, path)
        reply.info(3262, "The backup set on file 1 is valid.", state=1)
        reply.done(self.more(more))

    def _check_file_option(self, opts, verb):
        for k, v in opts:
            if k == "FILE" and str(v) != "1":
                raise SqlError(3013, 16, "%s is terminating abnormally." % verb, extra=[
                    (3206, 16, "No entry in sysdevices for backup device '%s'. Update sysdevices and "
                     "rerun statement." % v)])

    async def restore_database(self, session, c, reply, more):
        name = c.name()
        c.expect_kw("FROM")
        c.expect_kw("DISK")
        c.expect_op("=")
        raw = c.string()
        opts = self._parse_with(c, {"REPLACE", "MOVE", "RECOVERY", "NORECOVERY", "STATS", "FILE",
                                     "NOUNLOAD", "UNLOAD", "REWIND", "NOREWIND", "CHECKSUM",
                                     "NO_CHECKSUM", "KEEP_REPLICATION", "RESTRICTED_USER",
                                     "CONTINUE_AFTER_ERROR", "STOP_ON_ERROR", "PASSWORD", "MEDIAPASSWORD"})
        verb = "RESTORE DATABASE"

        def fail(number, text, *more_msgs):
            return SqlError(3013, 16, "RESTORE DATABASE is terminating abnormally.",
                            extra=[(number, 16, text)] + list(more_msgs))

        words = {k for k, _ in opts}
        if "NORECOVERY" in words:
            raise SqlError(102, 15, "The stand-in does not support RESTORE ... WITH NORECOVERY.")
        self._check_file_option(opts, verb)
        target = self.catalog.find(name)
        f = await self.apply_delay(reply, self.fault("restore", name))
        f, slow = _slowed(f)
        if f is not None:
            raise fail(3203, "Read on \"%s\" failed: 23(Data error (cyclic redundancy check).)" % raw)
        path, header, size = self._open_backup(raw, verb)
        if target is not None and target.system:
            raise fail(3108, "To restore the master database, the server must be running in single-user "
                       "mode.")
        if target is not None and session.database and self.catalog.find(session.database) is target:
            raise fail(3102, "RESTORE cannot process database '%s' because it is in use by this session. "
                       "It is recommended that the master database be used when performing this "
                       "operation." % target.name)
        if target is not None:
            for s in self.server.sessions.values():
                if s is not session and s.logged_in and s.database and self.catalog.find(s.database) is target:
                    raise fail(3101, "Exclusive access could not be obtained because the database is in use.")
        if target is not None and "REPLACE" not in words:
            if header["database"].casefold() != target.name.casefold():
                raise fail(3154, "The backup set holds a backup of a database other than the existing "
                           "'%s' database." % target.name)
            raise fail(3159, "The tail of the log for the database \"%s\" has not been backed up. Use "
                       "BACKUP LOG WITH NORECOVERY to backup the log if it contains work you do not want "
                       "to lose. Use the WITH REPLACE or WITH STOPAT clause of the RESTORE statement to "
                       "just overwrite the contents of the log." % target.name)
        files = header["files"]
        moves = [v for k, v in opts if k == "MOVE"]
        places = {}
        for logical, dest in moves:
            match = [fl for fl in files if fl["logical"].casefold() == logical.casefold()]
            if not match:
                raise fail(3234, "Logical file '%s' is not part of database '%s'. Use RESTORE FILELISTONLY "
                           "to list the logical file names." % (logical, name))
            places[match[0]["logical"]] = self._disk_path(dest)
        new_paths = {}
        for fl in files:
            dest = places.get(fl["logical"], fl["physical"])
            new_paths[fl["logical"]] = dest
            folder = os.path.dirname(dest)
            if not os.path.isdir(folder):
                raise fail(5133, "Directory lookup for the file \"%s\" failed with the operating system "
                           "error 3(The system cannot find the path specified.)." % dest,
                           (3156, 16, "File '%s' cannot be restored to '%s'. Use WITH MOVE to identify a "
                            "valid location for the file." % (fl["logical"], dest)),
                           (3119, 16, "Problems were identified while planning for the RESTORE statement. "
                            "Previous messages provide details."))
            owner = self.catalog.file_owner(dest, exclude=target)
            if owner is not None:
                raise fail(1834, "The file '%s' cannot be overwritten.  It is being used by database '%s'."
                           % (dest, owner.name),
                           (3156, 16, "File '%s' cannot be restored to '%s'. Use WITH MOVE to identify a "
                            "valid location for the file." % (fl["logical"], dest)),
                           (3119, 16, "Problems were identified while planning for the RESTORE statement. "
                            "Previous messages provide details."))
        started = time.monotonic()
        fd, tmp = tempfile.mkstemp(prefix=".restore-", suffix=".sqlite", dir=self.catalog.data_dir)
        os.close(fd)
        try:
            try:
                await in_thread(backupfile.extract_image, path, tmp)
            except backupfile.BadBackup:
                raise fail(3241, "The media family on device '%s' is incorrectly formed. SQL Server cannot "
                           "process this media family." % raw)
            except OSError as e:
                raise fail(3203, "Read on \"%s\" failed: %d(%s)" % (raw, e.errno or 5, e.strerror))
            data = next((fl for fl in files if fl["type"] == "D"), files[0])
            log = next((fl for fl in files if fl["type"] == "L"), None)
            pages = max(1, -(-size // backupfile.PAGE))
            # From here on the database is being replaced: a cancel leaves it restoring, unusable
            # until a restore goes through, as on SQL Server.
            db = target if target is not None else self.catalog.create(name)
            db.state = "RESTORING"
            self.catalog.save()
            await self._work(reply, opts, size, slow, verb)
            reply.info(4035, "Processed %d pages for database '%s', file '%s' on file 1."
                       % (pages, name, data["logical"]), state=1)
            reply.done(tds.DONE_MORE)
            await reply.flush()
            await reply.drain_window()
            # No await from here to the save: a cancelled task cannot leave content and file
            # list out of step.
            _replace_file(tmp, self.catalog.sqlite_path(db))
            tmp = None
            db.data_logical = data["logical"]
            db.data_physical = new_paths[data["logical"]]
            if log is not None:
                db.log_logical = log["logical"]
                db.log_physical = new_paths[log["logical"]]
            db.user_access = header.get("user_access", "MULTI_USER")
            if ("RESTRICTED_USER", None) in opts:
                db.user_access = "RESTRICTED_USER"
            db.state = "ONLINE"
            self.catalog.save()
        finally:
            if tmp is not None:
                _unlink(tmp)
        elapsed = max(time.monotonic() - started, 0.001)
        if log is not None:
            reply.info(4035, "Processed 2 pages for database '%s', file '%s' on file 1."
                       % (name, log["logical"]), state=1)
        reply.info(3014, "RESTORE DATABASE successfully processed %d pages in %.3f seconds (%.3f MB/sec)."
                   % (pages + 2, elapsed, size / 1048576.0 / elapsed), state=1)
        reply.done(self.more(more))


def check_online(db):
    if db.state == "RESTORING":
        raise SqlError(927, 14, "Database '%s' cannot be opened. It is in the middle of a restore." % db.name)


def _slowed(fault):
    """A "slow" fault is no failure: it sets how many seconds the work of the statement takes."""
    if fault is not None and fault.mode == "slow":
        return None, fault.seconds
    return fault, None


def _stats_marks(opts):
    """STATS [= n]: the percents reported, every n (10 when no n is given), 100 last."""
    for k, v in opts:
        if k == "STATS":
            step = int(v) if v and str(v).isdigit() and 0 < int(v) <= 100 else 10
            marks = list(range(step, 101, step))
            if marks[-1] != 100:
                marks.append(100)
            return marks
    return []


def _verify(path):
    fd, tmp = tempfile.mkstemp(prefix=".verify-", suffix=".sqlite")
    os.close(fd)
    try:
        backupfile.extract_image(path, tmp)
    finally:
        _unlink(tmp)


def _replace_file(src, dst):
    os.replace(src, dst)
    for suffix in ("-journal", "-wal", "-shm"):
        _unlink(dst + suffix)
    from .catalog import fsync_dir
    fsync_dir(os.path.dirname(dst))


def _integrity_problems(sqlite_path):
    """True when SQLite's own check of the database file finds damage."""
    try:
        conn = sqlite3.connect("file:%s?mode=ro" % sqlite_path, uri=True)
        try:
            rows = conn.execute("PRAGMA integrity_check").fetchall()
        finally:
            conn.close()
    except sqlite3.DatabaseError:
        return True
    return rows != [("ok",)]


def _unlink(path):
    try:
        os.unlink(path)
    except OSError:
        pass


def _raw(text):
    return Tok("raw", text, text)


def _create_table_tokens(toks):
    """Maps the T-SQL column options SQLite lacks: IDENTITY, CLUSTERED, collations."""
    try:
        open_idx = next(k for k, t in enumerate(toks) if t.is_op("("))
    except StopIteration:
        raise syntax_error(None)
    depth = 0
    close_idx = None
    for k in range(open_idx, len(toks)):
        if toks[k].is_op("("):
            depth += 1
        elif toks[k].is_op(")"):
            depth -= 1
            if depth == 0:
                close_idx = k
                break
    if close_idx is None:
        raise syntax_error(None)
    elements = [[]]
    depth = 0
    for t in toks[open_idx + 1:close_idx]:
        if t.is_op("("):
            depth += 1
        elif t.is_op(")"):
            depth -= 1
        if t.is_op(",") and depth == 0:
            elements.append([])
        else:
            elements[-1].append(t)
    identity = [e for e in elements if any(t.is_kw("IDENTITY") for t in e)]
    if len(identity) > 1:
        raise SqlError(2744, 16, "Multiple identity columns specified for table. Only one identity "
                       "column per table is allowed.")
    other_pk = any(any(t.is_kw("PRIMARY") for t in e) for e in elements if not identity or e is not identity[0])
    out = list(toks[:open_idx + 1])
    for n_el, e in enumerate(elements):
        if n_el:
            out.append(Tok("op", ",", ","))
        is_identity = bool(identity) and e is identity[0]
        is_column = bool(e) and e[0].kind == "ident" and not e[0].is_kw(
            "CONSTRAINT", "PRIMARY", "UNIQUE", "FOREIGN", "CHECK", "INDEX")
        new = []
        k = 0
        while k < len(e):
            t = e[k]
            if t.is_kw("CLUSTERED", "NONCLUSTERED"):
                k += 1
                continue
            if t.is_kw("COLLATE") and k + 1 < len(e):
                coll = e[k + 1].value.upper()
                new.append(_raw("COLLATE " + ("BINARY" if ("_CS" in coll or "_BIN" in coll) else "NOCASE")))
                k += 2
                continue
            if t.is_kw("IDENTITY"):
                if other_pk:
                    raise SqlError(102, 15, "The stand-in supports IDENTITY only on a column that is the whole "
                                   "primary key.")
                k += 1
                if k < len(e) and e[k].is_op("("):
                    while k < len(e) and not e[k].is_op(")"):
                        k += 1
                    k += 1
                new.append(_raw("PRIMARY KEY AUTOINCREMENT"))
                continue
            if is_identity and t.is_kw("PRIMARY") and k + 1 < len(e) and e[k + 1].is_kw("KEY"):
                k += 2
                continue
            new.append(t)
            if is_column and k == 1:
                # the column type, with its (n) when given
                if k + 1 < len(e) and e[k + 1].is_op("("):
                    j = k + 1
                    while j < len(e) and not e[j].is_op(")"):
                        new.append(e[j])
                        j += 1
                    if j < len(e):
                        new.append(e[j])
                    k = j
                if is_identity:
                    new = new[:1] + [_raw("INTEGER")]
                elif re.search(r"CHAR|TEXT", t.value.upper()) and not any(x.is_kw("COLLATE") for x in e):
                    new.append(_raw("COLLATE NOCASE"))
            k += 1
        out.extend(new)
    out.extend(toks[close_idx:])
    return out
