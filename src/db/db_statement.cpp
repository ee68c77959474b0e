// Running one statement: execute, then read every result set and message until the driver has
// nothing more. A BACKUP or RESTORE whose messages are left unread is cancelled by the driver
// when the statement closes, so nothing returns before the server said its last word.

#include <cctype>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#include "common/trace.h"
#include "common/unicode_text.h"
#include "db/access_order.h"
#include "db/db_impl.h"

namespace {

// SQLSTATEs after which the statement is gone and asking for more results is pointless.
bool EndsStatement(const TOdbcDiag& d) {
  return d.sqlState == "HYT00" || d.sqlState == "HY008" || d.sqlState.rfind("08", 0) == 0 ||
         d.sqlState == "IM001" || d.sqlState == "HYC00" || d.sqlState == "HY010";
}

bool IsInformation(const TOdbcDiag& d) { return d.sqlState.rfind("01", 0) == 0; }

// FreeTDS fails a statement whose connection broke off part-way with no diagnostics at all, or
// with a general HY000; only its own view of the connection tells that the link is gone.
bool LinkIsDead(const TOdbcHandle& dbc) {
  SQLUINTEGER dead = SQL_CD_FALSE;
  return OdbcOk(SQLGetConnectAttr(dbc.get(), SQL_ATTR_CONNECTION_DEAD, &dead, 0, nullptr)) &&
         dead == SQL_CD_TRUE;
}

bool NamesLostLink(const TOdbcDiag& d) { return d.sqlState.rfind("08", 0) == 0; }

struct TCollector {
  std::vector<TOdbcDiag> errors;
  std::vector<std::string>* messages;
  bool ended = false;
  std::vector<size_t> ownAt;  // records of this layer's own, for failures without diagnostics
  const TStatementWatch* watch = nullptr;

  void Own(const char* text) {
    ownAt.push_back(errors.size());
    errors.push_back({"HY000", 0, text});
  }

  // The link is gone: that is the cause, ahead of whatever the driver said; this layer's own
  // stand-ins for missing diagnostics add nothing then.
  void LinkLost() {
    for (auto at = ownAt.rbegin(); at != ownAt.rend(); ++at)
      errors.erase(errors.begin() + static_cast<std::ptrdiff_t>(*at));
    ownAt.clear();
    errors.insert(errors.begin(), {"08S01", 0, "The connection to the server was lost"});
  }

  void Take(const TOdbcHandle& stmt) {
    std::vector<std::string> fresh;
    for (auto& d : stmt.Diagnostics()) {
      // A server error of severity 10 or less arrives as information; 3013 ends a failed
      // BACKUP or RESTORE and must never read as success.
      if (IsInformation(d) && d.nativeError != 3013) {
        fresh.push_back(StripVendorPrefixes(d.message));
      } else {
        if (EndsStatement(d)) ended = true;
        errors.push_back(std::move(d));
      }
    }
    if (messages) messages->insert(messages->end(), fresh.begin(), fresh.end());
    if (watch && watch->onMessages && !fresh.empty()) watch->onMessages(fresh);
  }
};

// Cancels a running statement from a thread of its own once the watch asks for it. Ends (and
// joins) before the statement handle is freed.
class TCancelWatcher {
 public:
  TCancelWatcher(SQLHSTMT stmt, const TStatementWatch* watch) {
    if (watch && watch->cancelWhen)
      thread_ = std::thread([this, stmt, ask = watch->cancelWhen] { Watch(stmt, ask); });
  }
  ~TCancelWatcher() {
    {
      std::lock_guard lock(mutex_);
      over_ = true;
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
  }
  TCancelWatcher(const TCancelWatcher&) = delete;
  TCancelWatcher& operator=(const TCancelWatcher&) = delete;

 private:
  void Watch(SQLHSTMT stmt, const std::function<bool()>& ask) {
    std::unique_lock lock(mutex_);
    while (!wake_.wait_for(lock, std::chrono::milliseconds(100), [this] { return over_; })) {
      bool cancel = false;
      try {
        cancel = ask();
      } catch (const std::exception& e) {
        Trace("db", std::string("the statement's stop question failed: ") + e.what());
      }
      if (!cancel) continue;
      // The handle stays valid until this thread is joined; the driver takes a cancel from
      // another thread while the statement runs.
      const SQLRETURN rc = SQLCancel(stmt);
      Trace("db", OdbcOk(rc) ? "the running statement was cancelled on request"
                             : "cancelling the running statement failed");
      return;
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  bool over_ = false;
  std::thread thread_;  // last: started once everything it reads exists
};

// Jet SQL has no N'' literals; the program's texts come quoted that way for SQL Server.
std::string WithoutUnicodePrefixes(const std::string& sql) {
  std::string out;
  out.reserve(sql.size());
  for (size_t i = 0; i < sql.size(); ++i) {
    const char c = sql[i];
    if (c == '\'' || c == '"' || c == '[') {
      const char close = c == '[' ? ']' : c;
      size_t end = sql.find(close, i + 1);
      while (end != std::string::npos && close != ']' && end + 1 < sql.size() &&
             sql[end + 1] == close)
        end = sql.find(close, end + 2);
      if (end == std::string::npos) end = sql.size() - 1;
      out.append(sql, i, end - i + 1);
      i = end;
    } else if ((c == 'N' || c == 'n') && i + 1 < sql.size() && sql[i + 1] == '\'' &&
               (i == 0 ||
                !(std::isalnum(static_cast<unsigned char>(sql[i - 1])) || sql[i - 1] == '_'))) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

std::optional<std::string> ReadCell(const TOdbcHandle& stmt, SQLUSMALLINT col, TCollector& c) {
  std::u16string value;
  SQLWCHAR buf[2048];
  constexpr size_t kChars = sizeof(buf) / sizeof(SQLWCHAR);
  for (;;) {
    SQLLEN ind = 0;
    SQLRETURN rc = SQLGetData(stmt.get(), col, SQL_C_WCHAR, buf, sizeof(buf), &ind);
    if (rc == SQL_NO_DATA) break;
    if (!OdbcOk(rc)) {
      c.Take(stmt);
      if (c.errors.empty()) c.Own("Cannot read a column value");
      return std::nullopt;
    }
    if (ind == SQL_NULL_DATA) return std::nullopt;
    if (rc == SQL_SUCCESS) {
      size_t n = std::min(static_cast<size_t>(ind) / sizeof(SQLWCHAR), kChars - 1);
      value.append(reinterpret_cast<const char16_t*>(buf), n);
      break;
    }
    // Truncated: the buffer is full but for its terminator; the rest comes with the next call.
    value.append(reinterpret_cast<const char16_t*>(buf), kChars - 1);
  }
  return Utf16ToUtf8(value);
}

std::shared_ptr<TDbRows> FetchAll(const TOdbcHandle& stmt, SQLSMALLINT columns, TCollector& c) {
  auto rows = std::make_shared<TDbRows>();
  for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
    SQLWCHAR name[256] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    SQLRETURN rc =
        SQLDescribeColW(stmt.get(), i, name, 256, &nameLength, &type, &size, &digits, &nullable);
    if (!OdbcOk(rc)) {
      c.Take(stmt);
      return rows;
    }
    std::u16string n;
    for (SQLSMALLINT k = 0; k < std::min<SQLSMALLINT>(nameLength, 255); ++k)
      n += static_cast<char16_t>(name[k]);
    rows->columns.push_back(Utf16ToUtf8(n));
  }
  for (;;) {
    SQLRETURN rc = SQLFetch(stmt.get());
    if (rc == SQL_NO_DATA) break;
    if (rc == SQL_SUCCESS_WITH_INFO) c.Take(stmt);
    if (!OdbcOk(rc)) {
      c.Take(stmt);
      if (c.errors.empty()) c.Own("Cannot read a row");
      break;
    }
    std::vector<std::optional<std::string>> row;
    row.reserve(static_cast<size_t>(columns));
    const size_t errorsBefore = c.errors.size();
    for (SQLUSMALLINT i = 1; i <= static_cast<SQLUSMALLINT>(columns); ++i) {
      row.push_back(ReadCell(stmt, i, c));
    }
    if (c.errors.size() != errorsBefore) break;
    rows->rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace

std::shared_ptr<TDbRows> TDbConnection::Impl::RunLocked(const std::string& sql, int timeoutSeconds,
                                                        std::vector<std::string>* messages,
                                                        const TStatementWatch* watch) {
  if (!connected) throw TDbError("The connection is not open", "08003", 0);
  std::string text = sql;
  std::optional<std::vector<TOrderKey>> order;
  if (kind == TDbKind::Access) {
    text = WithoutUnicodePrefixes(text);
    if (auto split = SplitOrderBy(text)) {
      text = split->select;
      order = split->keys;
    }
  }
  TOdbcHandle stmt(SQL_HANDLE_STMT, dbc.get());
  SQLRETURN rc = SQLSetStmtAttr(
      stmt.get(), SQL_ATTR_QUERY_TIMEOUT,
      reinterpret_cast<SQLPOINTER>(static_cast<SQLULEN>(timeoutSeconds > 0 ? timeoutSeconds : 0)),
      0);
  // The Access driver has no timeouts; it reads a local file.
  if (!OdbcOk(rc) && kind == TDbKind::SqlServer)
    throw MakeDbError(stmt.Diagnostics(), "Cannot set the command timeout");

  TCollector c{{}, messages, false, {}, watch};
  const TCancelWatcher canceller(stmt.get(), watch);
  std::u16string wide = Utf8ToUtf16(text);
  rc = SQLExecDirectW(stmt.get(), reinterpret_cast<SQLWCHAR*>(wide.data()),
                      static_cast<SQLINTEGER>(wide.size()));
  std::shared_ptr<TDbRows> first;
  if (rc == SQL_NEED_DATA || rc == SQL_INVALID_HANDLE) {
    c.Own("The statement cannot run");
    c.ended = true;
  } else if (rc != SQL_SUCCESS && rc != SQL_NO_DATA) {
    c.Take(stmt);
    if (rc == SQL_ERROR && c.errors.empty()) c.Own("Statement failed");
  }
  bool readable = OdbcOk(rc);
  // Bounded only against a driver that keeps answering without progress.
  for (int round = 0; round < 1000000 && !c.ended; ++round) {
    if (readable) {
      SQLSMALLINT columns = 0;
      if (OdbcOk(SQLNumResultCols(stmt.get(), &columns)) && columns > 0 && !first) {
        first = FetchAll(stmt, columns, c);
        if (c.ended) break;
      }
    }
    const size_t errorsBefore = c.errors.size();
    rc = SQLMoreResults(stmt.get());
    if (rc == SQL_NO_DATA || rc == SQL_INVALID_HANDLE) break;
    if (rc != SQL_SUCCESS) c.Take(stmt);
    // A driver without several result sets (MDBTools) has nothing more to give.
    if (rc == SQL_ERROR && c.errors.size() == errorsBefore + 1 &&
        c.errors.back().sqlState == "IM001") {
      c.errors.pop_back();
      break;
    }
    if (rc == SQL_ERROR && c.errors.size() == errorsBefore) break;  // no news: nothing left
    readable = OdbcOk(rc);
  }
  if (!c.errors.empty()) {
    if (kind == TDbKind::SqlServer && !NamesLostLink(c.errors.front()) && LinkIsDead(dbc))
      c.LinkLost();
    // Errors in the order the server sent them; the first names the cause.
    throw MakeDbError(c.errors, "Statement failed");
  }
  if (!first) first = std::make_shared<TDbRows>();
  if (order) SortRows(*first, *order);
  return first;
}
