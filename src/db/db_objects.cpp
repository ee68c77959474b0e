/*
 * Commands and datasets send their SQL text to the connection's Run and keep what comes back. A
 * dataset holds a shared row set and a cursor position, and a field reads one cell of the current
 * row. The free functions below sort exceptions into trace text, a lost-connection verdict and a
 * kind of connect failure, using the SQLSTATE and native codes a TDbError carries.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <initializer_list>

#include "db/db.h"

std::shared_ptr<TDbRows> TDbCommand::Execute(const TStatementWatch* watch) {
  if (!connection_) throw TDbError("The command has no connection", "08003", 0);
  // Run appends to messages_, so clearing it first leaves only this run's informational messages
  // there.
  messages_.clear();
  return connection_->Run(text_, timeout_, &messages_, watch);
}

int32_t TDbField::AsInteger() const {
  // -1 is the answer both for NULL and for any text that is not a whole int32.
  if (IsNull()) return -1;
  const std::string& s = **v_;
  // Only spaces are trimmed. " +42 " gives 42, "12a" gives -1 because ptr stops before the end,
  // and "+" alone gives -1 because nothing is left to parse; the '+' is skipped by hand since
  // from_chars rejects it.
  size_t b = 0, e = s.size();
  while (b < e && s[b] == ' ') ++b;
  while (e > b && s[e - 1] == ' ') --e;
  int32_t value = 0;
  const char* first = s.data() + b;
  if (first != s.data() + e && *first == '+') ++first;
  auto [ptr, ec] = std::from_chars(first, s.data() + e, value);
  if (ec != std::errc() || ptr != s.data() + e || first == s.data() + e) return -1;
  return value;
}

void TDbDataSet::Attach(std::shared_ptr<TDbRows> rows) {
  // A null result becomes an empty row set, so the dataset reads as open with no records rather
  // than closed.
  rows_ = rows ? std::move(rows) : std::make_shared<TDbRows>();
  pos_ = 0;
}

void TDbDataSet::Open() {
  if (!connection_) throw TDbError("The dataset has no connection", "08003", 0);
  Attach(connection_->Run(text_, connection_->CommandTimeout()));
}

void TDbDataSet::Close() {
  rows_.reset();
  pos_ = 0;
}

int TDbDataSet::RecordCount() const { return rows_ ? static_cast<int>(rows_->rows.size()) : 0; }

// A closed dataset counts as being at its end.
bool TDbDataSet::Eof() const { return !rows_ || pos_ >= rows_->rows.size(); }

TDbField TDbDataSet::FieldByName(const std::string& name) const {
  if (!rows_) throw TDbError("The dataset is closed", "HY010", 0);
  // columns.size() marks "not found". Names are compared byte by byte without regard to case, and
  // the first match wins when two columns share a name.
  size_t col = rows_->columns.size();
  for (size_t i = 0; i < rows_->columns.size(); ++i) {
    const std::string& c = rows_->columns[i];
    if (c.size() == name.size() && std::equal(c.begin(), c.end(), name.begin(), [](char a, char b) {
          return std::tolower(static_cast<unsigned char>(a)) ==
                 std::tolower(static_cast<unsigned char>(b));
        })) {
      col = i;
      break;
    }
  }
  if (col == rows_->columns.size()) throw TDbError("Field '" + name + "' not found", "42S22", 0);
  // The name is checked before the position, so a wrong name throws 42S22 even when no record is
  // current.
  if (pos_ >= rows_->rows.size()) throw TDbError("No current record", "24000", 0);
  return TDbField(&rows_->rows[pos_][col]);
}

std::string ErrorTraceText(const std::exception& e) {
  if (const auto* db = dynamic_cast<const TDbError*>(&e))
    return "SQLSTATE " + (db->SqlState().empty() ? std::string("-") : db->SqlState()) + " native " +
           std::to_string(db->NativeError()) + ": " + e.what();
  return e.what();
}

bool IsConnectionLost(const std::exception& e) {
  const auto* db = dynamic_cast<const TDbError*>(&e);
  if (!db) return false;
  const std::string& state = db->SqlState();
  return state == "08S01" || state == "08S02" || state == "HYT00";
}

TConnectFailure ConnectFailureOf(const std::exception& e) {
  const auto* db = dynamic_cast<const TDbError*>(&e);
  if (!db) return TConnectFailure::Other;
  std::vector<TDbError::TCode> codes = db->Codes();
  // An error without a code list is judged by its own SQLSTATE and native number.
  if (codes.empty()) codes.push_back({db->SqlState(), db->NativeError()});
  // The numbers of SQL Server (18456 and its kin, 4060), of FreeTDS (200xx) and of Windows'
  // sockets (110xx, 100xx) that ODBC Driver 17 and 18 pass on.
  const auto any = [&codes](std::initializer_list<int> natives) {
    return std::any_of(codes.begin(), codes.end(), [natives](const TDbError::TCode& c) {
      return std::find(natives.begin(), natives.end(), c.nativeError) != natives.end();
    });
  };
  const auto anyState = [&codes](const char* state) {
    return std::any_of(codes.begin(), codes.end(),
                       [state](const TDbError::TCode& c) { return c.sqlState == state; });
  };
  // The order of the checks decides ties. An error carrying both 4060 and 18456 reads as
  // DatabaseRefused, and one with 18456 and 10061 reads as LoginRefused.
  if (any({4060})) return TConnectFailure::DatabaseRefused;
  if (any({18456, 18452, 18470, 18486, 18487, 18488}) || anyState("28000"))
    return TConnectFailure::LoginRefused;
  if (any({20013, 11001, 11004, 53})) return TConnectFailure::ServerNotFound;
  if (any({20009, 20002, 20003, 20004, 20006, 10054, 10060, 10061, 2, 258}) || anyState("HYT00"))
    return TConnectFailure::ServerNotAnswering;
  return TConnectFailure::Other;
}
