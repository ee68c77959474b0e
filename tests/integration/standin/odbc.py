"""A tiny ODBC client over unixODBC (ctypes), enough to drive the FreeTDS driver exactly:
execute, fetch every result set, read messages, stop early, time out."""

import ctypes

_lib = ctypes.CDLL("libodbc.so.2")

SQL_HANDLE_ENV, SQL_HANDLE_DBC, SQL_HANDLE_STMT = 1, 2, 3
SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA, SQL_ERROR = 0, 1, 100, -1
SQL_NTS = -3
SQL_C_WCHAR = -8
SQL_NULL_DATA = -1
SQL_CLOSE = 0
SQL_ATTR_QUERY_TIMEOUT = 0
SQL_ATTR_ODBC_VERSION = 200
SQL_DESC_NAME = 1011

H = ctypes.c_void_p
_lib.SQLAllocHandle.argtypes = [ctypes.c_short, H, ctypes.POINTER(H)]
_lib.SQLSetEnvAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
_lib.SQLDriverConnectW.argtypes = [H, H, ctypes.c_char_p, ctypes.c_short, ctypes.c_char_p, ctypes.c_short,
                                   ctypes.POINTER(ctypes.c_short), ctypes.c_ushort]
_lib.SQLExecDirectW.argtypes = [H, ctypes.c_char_p, ctypes.c_int]
_lib.SQLSetStmtAttr.argtypes = [H, ctypes.c_int, H, ctypes.c_int]
_lib.SQLNumResultCols.argtypes = [H, ctypes.POINTER(ctypes.c_short)]
_lib.SQLColAttributeW.argtypes = [H, ctypes.c_ushort, ctypes.c_ushort, ctypes.c_char_p, ctypes.c_short,
                                  ctypes.POINTER(ctypes.c_short), ctypes.POINTER(ctypes.c_long)]
_lib.SQLFetch.argtypes = [H]
_lib.SQLGetData.argtypes = [H, ctypes.c_ushort, ctypes.c_short, ctypes.c_char_p, ctypes.c_long,
                            ctypes.POINTER(ctypes.c_long)]
_lib.SQLMoreResults.argtypes = [H]
_lib.SQLGetDiagRecW.argtypes = [ctypes.c_short, H, ctypes.c_short, ctypes.c_char_p, ctypes.POINTER(ctypes.c_int),
                                ctypes.c_char_p, ctypes.c_short, ctypes.POINTER(ctypes.c_short)]
_lib.SQLFreeStmt.argtypes = [H, ctypes.c_ushort]
_lib.SQLCancel.argtypes = [H]
_lib.SQLFreeHandle.argtypes = [ctypes.c_short, H]
_lib.SQLDisconnect.argtypes = [H]


def _w(text):
    return (text + "\0").encode("utf-16-le")


class OdbcError(Exception):
    def __init__(self, messages):
        self.messages = messages
        super().__init__("; ".join("[%s] %d %s" % m for m in messages))

    def natives(self):
        return [m[1] for m in self.messages]


def diagnostics(kind, handle):
    out = []
    rec = 1
    while True:
        state = ctypes.create_string_buffer(12)
        native = ctypes.c_int()
        msg = ctypes.create_string_buffer(4096)
        length = ctypes.c_short()
        rc = _lib.SQLGetDiagRecW(kind, handle, rec, state, ctypes.byref(native), msg, 2000, ctypes.byref(length))
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            return out
        out.append((state.raw[:10].decode("utf-16-le"), native.value,
                    msg.raw[:length.value * 2].decode("utf-16-le", errors="replace")))
        rec += 1


class Statement:
    def __init__(self, conn):
        self.conn = conn
        self.h = H()
        conn._check(_lib.SQLAllocHandle(SQL_HANDLE_STMT, conn.dbc, ctypes.byref(self.h)), SQL_HANDLE_DBC, conn.dbc)
        self.messages = []

    def _check(self, rc):
        if rc in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO, SQL_NO_DATA):
            if rc == SQL_SUCCESS_WITH_INFO:
                self.messages += diagnostics(SQL_HANDLE_STMT, self.h)
            return rc
        raise OdbcError(diagnostics(SQL_HANDLE_STMT, self.h))

    def set_timeout(self, seconds):
        self._check(_lib.SQLSetStmtAttr(self.h, SQL_ATTR_QUERY_TIMEOUT, H(seconds), 0))

    def execute(self, sql):
        """Returns SQLExecDirect's result code; messages gathered so far are in .messages."""
        return self._check(_lib.SQLExecDirectW(self.h, _w(sql), SQL_NTS))

    def columns(self):
        n = ctypes.c_short()
        self._check(_lib.SQLNumResultCols(self.h, ctypes.byref(n)))
        names = []
        for k in range(1, n.value + 1):
            buf = ctypes.create_string_buffer(1024)
            ln = ctypes.c_short()
            self._check(_lib.SQLColAttributeW(self.h, k, SQL_DESC_NAME, buf, 1000, ctypes.byref(ln), None))
            names.append(buf.raw[:ln.value].decode("utf-16-le"))
        return names

    def fetchall(self):
        cols = self.columns()
        rows = []
        while self._check(_lib.SQLFetch(self.h)) != SQL_NO_DATA:
            row = []
            for k in range(1, len(cols) + 1):
                chunks = []
                while True:
                    buf = ctypes.create_string_buffer(8192)
                    ind = ctypes.c_long()
                    rc = self._check(_lib.SQLGetData(self.h, k, SQL_C_WCHAR, buf, 8192, ctypes.byref(ind)))
                    if rc == SQL_NO_DATA:
                        break
                    if ind.value == SQL_NULL_DATA:
                        chunks = None
                        break
                    got = min(ind.value, 8190) if ind.value >= 0 else 8190
                    chunks.append(buf.raw[:got])
                    if rc == SQL_SUCCESS:
                        break
                row.append(None if chunks is None else b"".join(chunks).decode("utf-16-le"))
            rows.append(row)
        return cols, rows

    def more_results(self):
        return self._check(_lib.SQLMoreResults(self.h)) != SQL_NO_DATA

    def run(self, sql):
        """Executes and drains every result and message: [(columns, rows)] of the result sets."""
        sets = []
        self.execute(sql)
        while True:
            cols = self.columns()
            if cols:
                sets.append(self.fetchall())
            if not self.more_results():
                break
        return sets

    def cancel(self):
        """SQLCancel, from any thread: the driver sends an ATTENTION."""
        return _lib.SQLCancel(self.h)

    def close_cursor(self):
        _lib.SQLFreeStmt(self.h, SQL_CLOSE)

    def free(self):
        if self.h:
            _lib.SQLFreeHandle(SQL_HANDLE_STMT, self.h)
            self.h = H()


class Connection:
    def __init__(self, connstr):
        self.env = H()
        self.dbc = H()
        self._check(_lib.SQLAllocHandle(SQL_HANDLE_ENV, None, ctypes.byref(self.env)), None, None)
        _lib.SQLSetEnvAttr(self.env, SQL_ATTR_ODBC_VERSION, H(3), 0)
        self._check(_lib.SQLAllocHandle(SQL_HANDLE_DBC, self.env, ctypes.byref(self.dbc)), SQL_HANDLE_ENV, self.env)
        out = ctypes.c_short()
        rc = _lib.SQLDriverConnectW(self.dbc, None, _w(connstr), SQL_NTS, None, 0, ctypes.byref(out), 0)
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            err = OdbcError(diagnostics(SQL_HANDLE_DBC, self.dbc))
            self._free()
            raise err
        self.connected = True

    def _check(self, rc, kind, handle):
        if rc not in (SQL_SUCCESS, SQL_SUCCESS_WITH_INFO):
            raise OdbcError(diagnostics(kind, handle) if kind else [("HY000", 0, "allocation failed")])

    def statement(self):
        return Statement(self)

    def run(self, sql, timeout=None):
        st = self.statement()
        try:
            if timeout:
                st.set_timeout(timeout)
            return st.run(sql), st.messages
        finally:
            st.free()

    def rows(self, sql):
        sets, _ = self.run(sql)
        return sets[0][1] if sets else []

    def close(self):
        if getattr(self, "connected", False):
            _lib.SQLDisconnect(self.dbc)
            self.connected = False
        self._free()

    def _free(self):
        if self.dbc:
            _lib.SQLFreeHandle(SQL_HANDLE_DBC, self.dbc)
            self.dbc = H()
        if self.env:
            _lib.SQLFreeHandle(SQL_HANDLE_ENV, self.env)
            self.env = H()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
