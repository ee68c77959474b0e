"""Plain statements (SELECT, INSERT, UPDATE, DELETE, CREATE/DROP TABLE) translated to SQLite."""

import datetime
import re
import sqlite3
import uuid

from . import sysviews, tds
from .sqltext import SqlError, sqlite_ident, sqlite_string, sql_like, syntax_error

# Words valid in SQLite but not in T-SQL: refusing them keeps the stand-in from accepting
# statements a real server would reject.
SQLITE_ONLY = {"LIMIT", "GLOB", "REGEXP", "PRAGMA", "ATTACH", "DETACH", "VACUUM", "REINDEX",
               "AUTOINCREMENT", "NOTNULL", "RETURNING", "REPLACE", "ABORT", "FAIL", "CONFLICT",
               "ANALYZE", "WITHOUT", "STRICT", "RAISE", "INDEXED", "MATCH"}
CLAUSE_END = {"WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "ON", "SET",
              "VALUES", "SELECT", "OUTPUT", "OPTION", "FOR"}
TABLE_HINTS = ("NOLOCK", "READUNCOMMITTED", "ROWLOCK", "UPDLOCK", "HOLDLOCK", "TABLOCK", "TABLOCKX",
               "READPAST", "NOWAIT", "XLOCK", "PAGLOCK", "SERIALIZABLE", "REPEATABLEREAD",
               "READCOMMITTED", "INDEX", "FORCESEEK", "FORCESCAN", "SNAPSHOT")
JOIN_WORDS = {"JOIN", "INNER", "LEFT", "RIGHT", "FULL", "OUTER", "CROSS"}


class TableRef:
    def __init__(self, db, schema, name, written):
        self.db = db
        self.schema = schema
        self.name = name
        self.written = written
        self.view = sysviews.view_for(schema, name)


def read_name(toks, i):
    """Reads a multi-part name (a.b.c, a..c) at toks[i]; returns (parts, written, next index)."""
    parts = [toks[i].value]
    written = [toks[i].value]
    j = i + 1
    while j < len(toks) and toks[j].is_op("."):
        if j + 1 < len(toks) and toks[j + 1].is_op("*"):
            break
        if j + 1 < len(toks) and toks[j + 1].kind == "ident":
            parts.append(toks[j + 1].value)
            written.append(toks[j + 1].value)
            j += 2
        elif j + 1 < len(toks) and toks[j + 1].is_op("."):
            parts.append("")
            written.append("")
            j += 1
        else:
            raise syntax_error(".")
    return parts, ".".join(written), j


def split_table_name(parts, written):
    if len(parts) > 4:
        raise syntax_error(written)
    if len(parts) == 4:
        raise SqlError(7202, 11, "Could not find server '%s' in sys.servers. Verify that the correct "
                       "server name was specified." % parts[0])
    while len(parts) < 3:
        parts = [None] + parts
    db, schema, name = parts
    return (db or None), (schema or None), name


class Translation:
    def __init__(self):
        self.sql = ""
        self.tables = []
        self.top = None
        self.select_items = None  # token lists of the select list, when known


def translate(toks, session, params=None):
    """T-SQL tokens of one statement -> SQLite text, with the tables it names."""
    out = []
    tr = Translation()
    first = toks[0].value.upper()
    i = 0
    n = len(toks)
    depth = 0
    table_next = False
    from_depth = None
    select_start = None
    while i < n:
        t = toks[i]
        up = t.value.upper() if t.kind == "ident" and not t.quoted else None
        if t.kind == "op":
            if t.value == "(":
                depth += 1
            elif t.value == ")":
                depth -= 1
                if from_depth is not None and depth < from_depth:
                    from_depth = None
            elif t.value == "," and from_depth == depth:
                table_next = True
                out.append(",")
                i += 1
                continue
            elif t.value in ("||", "::"):
                raise syntax_error(t.value)
            elif t.value == "+" and ((i > 0 and toks[i - 1].kind == "str") or (i + 1 < n and toks[i + 1].kind == "str")):
                # SQLite would add the strings as numbers and succeed with a wrong value
                raise SqlError(102, 15, "Incorrect syntax near '+'. The stand-in does not concatenate "
                               "strings with +.")
            if t.value == ";":
                i += 1
                continue
            out.append(t.value)
            i += 1
            continue
        if t.kind == "raw":
            out.append(t.value)
            i += 1
            continue
        if t.kind == "str":
            out.append(sqlite_string(t.value))
            i += 1
            continue
        if t.kind == "num":
            if t.value.lower().startswith("0x"):
                out.append("X'%s'" % t.value[2:])
            else:
                out.append(t.value)
            i += 1
            continue
        if t.kind == "var":
            out.append(variable_literal(t.value, session, params))
            i += 1
            continue
        # identifiers and keywords
        if up in SQLITE_ONLY:
            raise syntax_error(t.value)
        if up == "TOP" and not t.quoted:
            if first != "SELECT" or depth != 0:
                raise SqlError(102, 15, "The stand-in supports TOP only in an outer SELECT.")
            j = i + 1
            paren = j < n and toks[j].is_op("(")
            if paren:
                j += 1
            if j >= n or toks[j].kind not in ("num", "var"):
                raise syntax_error(toks[j].value if j < n else None)
            count = toks[j].value if toks[j].kind == "num" else variable_literal(toks[j].value, session, params)
            j += 1
            if paren:
                if j >= n or not toks[j].is_op(")"):
                    raise syntax_error(toks[j].value if j < n else None)
                j += 1
            if j < n and toks[j].is_kw("PERCENT", "WITH"):
                raise SqlError(102, 15, "The stand-in does not support TOP ... %s." % toks[j].value.upper())
            tr.top = count
            i = j
            continue
        if up == "WITH" and i + 2 < n and toks[i + 1].is_op("(") and toks[i + 2].is_kw(*TABLE_HINTS):
            # table hints such as WITH (NOLOCK) mean nothing here
            k = i + 2
            while k < n and not toks[k].is_op(")"):
                k += 1
            i = k + 1
            continue
        if up == "ISNULL" and i + 1 < n and toks[i + 1].is_op("("):
            out.append("IFNULL")
            i += 1
            continue
        if up in ("FROM", "JOIN", "INTO", "UPDATE", "TABLE"):
            out.append(t.value)
            table_next = True
            if up == "FROM":
                from_depth = depth
            i += 1
            continue
        if up == "DELETE" and i + 1 < n and not toks[i + 1].is_kw("FROM"):
            out.append("DELETE FROM")
            table_next = True
            i += 1
            continue
        if up in CLAUSE_END and from_depth == depth:
            from_depth = None
        if up == "SELECT" and depth == 0 and select_start is None:
            select_start = i + 1
        if table_next and t.is_kw("IF") and i + 1 < n and toks[i + 1].is_kw("EXISTS"):
            out.append("IF EXISTS")
            i += 2
            continue
        if up == "INSERT" and i + 1 < n and not toks[i + 1].is_kw("INTO"):
            out.append("INSERT INTO")
            table_next = True
            i += 1
            continue
        if table_next and t.kind == "ident":
            table_next = False
            parts, written, j = read_name(toks, i)
            db, schema, name = split_table_name(parts, written)
            if name.lower().startswith("sqlite_"):
                raise SqlError(208, 16, "Invalid object name '%s'." % written)
            ref = TableRef(db, schema, name, written)
            if ref.view is None and schema and schema.casefold() not in ("dbo",):
                raise SqlError(208, 16, "Invalid object name '%s'." % written)
            tr.tables.append(ref)
            out.append(sqlite_ident(ref.view or name))
            i = j
            continue
        table_next = False
        if t.kind == "ident":
            parts, written, j = read_name(toks, i)
            if len(parts) == 3 and parts[0].casefold() == "dbo":
                parts = parts[1:]
            if len(parts) > 2:
                raise SqlError(4104, 16, "The multi-part identifier \"%s\" could not be bound." % written)
            if len(parts) == 1:
                out.append(sqlite_ident(t.value) if t.quoted else t.value)
            else:
                out.append(".".join(sqlite_ident(p) for p in parts))
            i = j
            continue
        raise syntax_error(t.value)
    if depth != 0:
        raise syntax_error(None)
    sql = " ".join(out)
    if tr.top is not None:
        sql += " LIMIT " + str(tr.top)
    tr.sql = sql
    if first == "SELECT" and select_start is not None:
        tr.select_items = select_list(toks, select_start)
    return tr


def select_list(toks, start):
    items = []
    cur = []
    depth = 0
    i = start
    if i < len(toks) and toks[i].is_kw("DISTINCT", "ALL"):
        i += 1
    if i < len(toks) and toks[i].is_kw("TOP"):
        i += 1
        if toks[i].is_op("("):
            i += 3
        else:
            i += 1
    while i < len(toks):
        t = toks[i]
        if t.is_op("("):
            depth += 1
        elif t.is_op(")"):
            depth -= 1
        if depth == 0 and (t.is_kw("FROM", "INTO", "WHERE", "GROUP", "ORDER", "HAVING", "UNION") or t.is_op(";")):
            break
        if depth == 0 and t.is_op(","):
            items.append(cur)
            cur = []
        else:
            cur.append(t)
        i += 1
    if cur:
        items.append(cur)
    return items


def item_name(item):
    """The column name SQL Server gives a select item; None when it is a star."""
    if not item:
        return ""
    if any(t.is_op("*") for t in item) and (len(item) == 1 or (len(item) >= 3 and item[-2].is_op("."))):
        return None
    if len(item) >= 2 and item[-1].kind in ("ident", "str") and item[-2].is_kw("AS"):
        return item[-1].value
    if len(item) >= 3 and item[1].is_op("=") and item[0].kind == "ident":
        return item[0].value  # alias = expression
    if all(t.kind == "ident" or t.is_op(".") for t in item):
        if len(item) >= 2 and item[-1].kind == "ident" and item[-2].kind == "ident":
            return item[-1].value  # expression alias without AS
        return item[-1].value
    if len(item) >= 2 and item[-1].kind == "ident" and not item[-1].is_kw("END") and (
            item[-2].is_op(")") or item[-2].kind in ("num", "str", "var")):
        return item[-1].value
    return ""


def variable_literal(name, session, params):
    key = name.casefold()
    if params is not None and key in params:
        return params[key]
    server = session.server
    system = {
        "@@version": sqlite_string(server.version_text),
        "@@servername": sqlite_string(server.server_name),
        "@@servicename": sqlite_string(server.instance),
        "@@spid": str(session.spid),
        "@@trancount": "0",
        "@@language": sqlite_string("us_english"),
        "@@rowcount": str(session.rowcount),
        "@@error": "0",
        "@@options": "5496",
        "@@textsize": str(session.textsize),
        "@@max_precision": "38",
        "@@identity": "NULL" if session.identity is None else str(session.identity),
    }
    if key in system:
        return system[key]
    raise SqlError(137, 15, 'Must declare the scalar variable "%s".' % name)


# ---------------------------------------------------------------------------------------------
# SQLite connections with SQL Server's functions and LIKE


def register_functions(conn, session):
    server = session.server
    conn.create_function("like", 2, sql_like, deterministic=True)
    conn.create_function("like", 3, sql_like, deterministic=True)
    conn.create_function("len", 1, lambda s: None if s is None else len(str(s).rstrip(" ")))
    conn.create_function("datalength", 1, lambda s: None if s is None else (
        len(s) if isinstance(s, bytes) else len(str(s).encode("utf-16-le"))))
    now = lambda: datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3]
    conn.create_function("getdate", 0, now)
    conn.create_function("sysdatetime", 0, now)
    conn.create_function("getutcdate", 0, lambda: datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M:%S.%f")[:-3])
    conn.create_function("newid", 0, lambda: str(uuid.uuid4()).upper())

    def db_name(dbid=None):
        if dbid is None:
            return session.database
        d = server.catalog.by_id(int(dbid))
        return d.name if d else None

    def db_id(name=None):
        d = server.catalog.find(session.database if name is None else name)
        return d.dbid if d else None

    conn.create_function("db_name", 0, db_name)
    conn.create_function("db_name", 1, db_name)
    conn.create_function("db_id", 0, db_id)
    conn.create_function("db_id", 1, db_id)
    for fn in ("suser_sname", "suser_name", "user_name", "system_user", "current_user"):
        conn.create_function(fn, 0, lambda: session.user)
    conn.create_function("scope_identity", 0, lambda: session.identity)
    conn.create_function("ident_current", 1, lambda t: session.identity)
    conn.create_function("host_name", 0, lambda: session.hostname)
    conn.create_function("app_name", 0, lambda: session.app)
    conn.create_function("serverproperty", 1, server.server_property)
    conn.create_function("charindex", 2, lambda a, b: None if a is None or b is None else
                         str(b).casefold().find(str(a).casefold()) + 1)
    conn.create_function("left", 2, lambda s, k: None if s is None or k is None else str(s)[:int(k)])
    conn.create_function("right", 2, lambda s, k: None if s is None or k is None else (
        str(s)[-int(k):] if int(k) > 0 else ""))


def open_database(session, db):
    conn = sqlite3.connect(session.server.catalog.sqlite_path(db), isolation_level=None, timeout=30)
    register_functions(conn, session)
    return conn


# ---------------------------------------------------------------------------------------------
# Result columns


def _decl_kind(decl):
    d = (decl or "").upper()
    m = re.search(r"\((\s*\d+|\s*MAX)\s*\)", d)
    size = None
    if m:
        size = None if "MAX" in m.group(1) else int(m.group(1))
    if "BIGINT" in d:
        return ("int", 8)
    if "SMALLINT" in d:
        return ("int", 2)
    if "TINYINT" in d:
        return ("int", 1)
    if "INT" in d:
        return ("int", 4)
    if "BIT" in d:
        return ("bit", None)
    if any(w in d for w in ("FLOAT", "REAL", "DOUBLE", "DECIMAL", "NUMERIC", "MONEY")):
        return ("float", None)
    if "DATE" in d or "TIME" in d:
        return ("datetime", None)
    if "BINARY" in d or "BLOB" in d or "IMAGE" in d:
        return ("varbinary", size if m else 8000)
    if "NCHAR" in d and "VAR" not in d:
        return ("nchar", size or 1)
    if "CHAR" in d or "TEXT" in d or "CLOB" in d:
        return ("nvarchar", size if m else 4000)
    return None


def _fits(kind, values):
    k, size = kind
    for v in values:
        if v is None:
            continue
        if k == "int" and not (isinstance(v, int) and -(1 << (size * 8 - 1)) <= v < (1 << (size * 8 - 1))):
            return False
        if k == "bit" and v not in (0, 1):
            return False
        if k == "float" and not isinstance(v, (int, float)):
            return False
        if k == "datetime" and tds._parse_datetime(v) is None:
            return False
        if k == "varbinary" and not isinstance(v, bytes):
            return False
    return True


def _infer(values):
    kinds = set()
    for v in values:
        if v is None:
            continue
        if isinstance(v, bool) or isinstance(v, int):
            kinds.add("int8" if not (-(1 << 31) <= v < (1 << 31)) else "int")
        elif isinstance(v, float):
            kinds.add("float")
        elif isinstance(v, bytes):
            kinds.add("bytes")
        else:
            kinds.add("text")
    if not kinds:
        return ("int", 4)
    if kinds <= {"int"}:
        return ("int", 4)
    if kinds <= {"int", "int8"}:
        return ("int", 8)
    if kinds <= {"int", "int8", "float"}:
        return ("float", None)
    if kinds == {"bytes"}:
        return ("varbinary", 8000)
    return ("nvarchar", 4000)


def make_columns(names, decls, rows, streaming=False):
    """Result columns from declared types where the values fit them, else from the values.
    When more rows follow than were seen, undeclared columns take their widest form."""
    cols = []
    for idx, name in enumerate(names):
        values = [r[idx] for r in rows]
        kind = _decl_kind(decls[idx]) if decls[idx] else None
        declared = kind is not None
        if kind is None or not _fits(kind, values):
            kind = _infer(values)
            declared = False
        k, size = kind
        if streaming and not declared:
            if k == "int":
                size = 8
            elif k in ("nvarchar", "varbinary"):
                size = None
        if k in ("nvarchar", "nchar"):
            longest = max((len(v if isinstance(v, str) else str(v)) for v in values if v is not None), default=0)
            if longest > 4000:
                size = None
            elif size is not None and longest > size:
                size = longest
            if size is None:
                k = "nvarchar"
        if k == "varbinary":
            longest = max((len(v) for v in values if isinstance(v, bytes)), default=0)
            if size is not None and longest > size:
                size = None if longest > 8000 else longest
        cols.append(tds.Column(name, k, size))
    return cols
