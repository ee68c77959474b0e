"""T-SQL lexical rules: tokens, identifier and literal quoting, LIKE patterns."""

import re


class SqlError(Exception):
    """A server error: number, class (severity), text. `extra` are messages sent before it."""

    def __init__(self, number, cls, text, state=1, extra=None):
        super().__init__(text)
        self.number = number
        self.cls = cls
        self.text = text
        self.state = state
        self.extra = extra or []


def syntax_error(near):
    if near is None:
        return SqlError(102, 15, "Incorrect syntax near the end of the statement.")
    return SqlError(102, 15, "Incorrect syntax near '%s'." % near)


class Tok:
    __slots__ = ("kind", "value", "quoted", "national", "text")

    # kind: ident, str, num, op, var
    def __init__(self, kind, value, text, quoted=False, national=False):
        self.kind = kind
        self.value = value
        self.text = text
        self.quoted = quoted
        self.national = national

    def is_kw(self, *words):
        return self.kind == "ident" and not self.quoted and self.value.upper() in words

    def is_op(self, *ops):
        return self.kind == "op" and self.value in ops

    def __repr__(self):
        return "Tok(%s,%r)" % (self.kind, self.value)


_OPS = ["<>", "!=", ">=", "<=", "!<", "!>", "||", "::", "+=", "-=", "*=", "/=",
        "=", "<", ">", "(", ")", ",", ".", ";", "*", "+", "-", "/", "%", "&", "|", "^", "~"]
_WORD = re.compile(r"[A-Za-z_#\u0080-\uffff][A-Za-z0-9_#$@\u0080-\uffff]*")
_NUM = re.compile(r"(?:\d+\.?\d*(?:[eE][+-]?\d+)?|\.\d+(?:[eE][+-]?\d+)?|0x[0-9A-Fa-f]*)")


def tokenize(sql):
    toks = []
    i = 0
    n = len(sql)
    while i < n:
        c = sql[i]
        if c.isspace():
            i += 1
            continue
        if sql.startswith("--", i):
            j = sql.find("\n", i)
            i = n if j < 0 else j + 1
            continue
        if sql.startswith("/*", i):
            depth = 0
            j = i
            while j < n:
                if sql.startswith("/*", j):
                    depth += 1
                    j += 2
                elif sql.startswith("*/", j):
                    depth -= 1
                    j += 2
                    if depth == 0:
                        break
                else:
                    j += 1
            if depth:
                raise SqlError(113, 15, "Missing end comment mark '*/'.")
            i = j
            continue
        if c in "Nn" and i + 1 < n and sql[i + 1] == "'":
            value, j = _quoted(sql, i + 1, "'", "'")
            toks.append(Tok("str", value, sql[i:j], national=True))
            i = j
            continue
        if c == "'":
            value, j = _quoted(sql, i, "'", "'")
            toks.append(Tok("str", value, sql[i:j]))
            i = j
            continue
        if c == "[":
            value, j = _quoted(sql, i, "[", "]")
            toks.append(Tok("ident", value, sql[i:j], quoted=True))
            i = j
            continue
        if c == '"':
            value, j = _quoted(sql, i, '"', '"')
            toks.append(Tok("ident", value, sql[i:j], quoted=True))
            i = j
            continue
        if c == "@":
            m = re.compile(r"@@?[A-Za-z0-9_#$@]*").match(sql, i)
            toks.append(Tok("var", m.group(0), m.group(0)))
            i = m.end()
            continue
        m = _NUM.match(sql, i)
        if m and (c.isdigit() or (c == "." and i + 1 < n and sql[i + 1].isdigit())):
            toks.append(Tok("num", m.group(0), m.group(0)))
            i = m.end()
            continue
        m = _WORD.match(sql, i)
        if m:
            toks.append(Tok("ident", m.group(0), m.group(0)))
            i = m.end()
            continue
        for op in _OPS:
            if sql.startswith(op, i):
                toks.append(Tok("op", op, op))
                i += len(op)
                break
        else:
            raise syntax_error(c)
    return toks


def _quoted(sql, start, opener, closer):
    """Reads a quoted run starting at sql[start] == opener; a doubled closer is one character."""
    out = []
    j = start + 1
    n = len(sql)
    while True:
        k = sql.find(closer, j)
        if k < 0:
            if opener == "'":
                raise SqlError(105, 15, "Unclosed quotation mark after the character string '%s'." % sql[start + 1:])
            raise SqlError(1038 if opener != "[" else 103, 15,
                           "The identifier that starts with '%s' is too long or unclosed." % sql[start + 1:start + 129])
        out.append(sql[j:k])
        if k + 1 < n and sql[k + 1] == closer:
            out.append(closer)
            j = k + 2
            continue
        return "".join(out), k + 1


def quote_ident(name):
    return "[" + name.replace("]", "]]") + "]"


def sqlite_ident(name):
    return '"' + name.replace('"', '""') + '"'


def sqlite_string(text):
    return "'" + text.replace("'", "''") + "'"


# ---------------------------------------------------------------------------------------------
# LIKE as SQL Server reads it: % _ [abc] [a-f] [^x], case-insensitive.

_like_cache = {}


def like_regex(pattern, escape=None):
    key = (pattern, escape)
    rx = _like_cache.get(key)
    if rx is not None:
        return rx
    out = []
    i = 0
    n = len(pattern)
    while i < n:
        c = pattern[i]
        if escape is not None and c == escape and i + 1 < n:
            out.append(re.escape(pattern[i + 1]))
            i += 2
            continue
        if c == "%":
            out.append(".*")
        elif c == "_":
            out.append(".")
        elif c == "[":
            j = pattern.find("]", i + 1)
            if j < 0:
                out.append(re.escape(c))
            else:
                body = pattern[i + 1:j]
                neg = body.startswith("^")
                if neg:
                    body = body[1:]
                cls = []
                k = 0
                while k < len(body):
                    if k + 2 < len(body) and body[k + 1] == "-":
                        cls.append(re.escape(body[k]) + "-" + re.escape(body[k + 2]))
                        k += 3
                    else:
                        cls.append(re.escape(body[k]))
                        k += 1
                out.append("[" + ("^" if neg else "") + "".join(cls) + "]" if cls else "(?!)")
                i = j + 1
                continue
        else:
            out.append(re.escape(c))
        i += 1
    rx = re.compile("".join(out) + r"\Z", re.IGNORECASE | re.DOTALL)
    if len(_like_cache) > 512:
        _like_cache.clear()
    _like_cache[key] = rx
    return rx


def sql_like(pattern, value, escape=None):
    if pattern is None or value is None:
        return None
    if not isinstance(value, str):
        value = str(value)
    return 1 if like_regex(str(pattern), escape).match(value) else 0


def tsql_collate(a, b):
    """Comparison of SQL Server's case-insensitive collations: case and trailing blanks ignored."""
    a = a.rstrip(" ").casefold()
    b = b.rstrip(" ").casefold()
    return (a > b) - (a < b)
