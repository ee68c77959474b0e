/*
 * Owns one ODBC handle and turns its diagnostic records into a TDbError. The constructor allocates
 * the handle under a parent and throws with the parent's diagnostics when that fails. A move hands
 * the handle over, and Reset frees it. MakeDbError joins the messages without vendor prefixes or
 * repeats, masks a secret, and keeps every code.
 */
#include "db/odbc_handle.h"

#include <algorithm>
#include <cctype>
#include <utility>

#include "common/trace.h"
#include "common/unicode_text.h"
#include "db/db.h"

TOdbcHandle::TOdbcHandle(SQLSMALLINT type, SQLHANDLE parent) : type_(type) {
  SQLRETURN rc = SQLAllocHandle(type, parent, &handle_);
  if (!OdbcOk(rc)) {
    handle_ = SQL_NULL_HANDLE;
    std::vector<TOdbcDiag> diags;
    if (parent != SQL_NULL_HANDLE) {
      // A temporary view of the parent, one level up, reads its diagnostics. Its handle is nulled
      // again afterwards so that the parent is never freed through it. An environment handle has
      // no parent type (0), so it gets none.
      TOdbcHandle view;
      view.type_ = static_cast<SQLSMALLINT>(type == SQL_HANDLE_STMT  ? SQL_HANDLE_DBC
                                            : type == SQL_HANDLE_DBC ? SQL_HANDLE_ENV
                                                                     : 0);
      view.handle_ = parent;
      if (view.type_) diags = view.Diagnostics();
      view.handle_ = SQL_NULL_HANDLE;  // borrowed
    }
    throw MakeDbError(diags, "Cannot allocate an ODBC handle");
  }
}

TOdbcHandle::TOdbcHandle(TOdbcHandle&& other) noexcept
    : type_(other.type_), handle_(std::exchange(other.handle_, SQLHANDLE{})) {}

TOdbcHandle& TOdbcHandle::operator=(TOdbcHandle&& other) noexcept {
  if (this != &other) {
    // The handle held so far is freed before the other one is taken.
    Reset();
    type_ = other.type_;
    handle_ = std::exchange(other.handle_, SQLHANDLE{});
  }
  return *this;
}

void TOdbcHandle::Reset() {
  if (handle_ != SQL_NULL_HANDLE) {
    SQLFreeHandle(type_, handle_);
    handle_ = SQL_NULL_HANDLE;
  }
}

std::vector<TOdbcDiag> TOdbcHandle::Diagnostics() const {
  std::vector<TOdbcDiag> out;
  if (handle_ == SQL_NULL_HANDLE) return out;
  // Records are numbered from 1, and the loop stops at the first call that fails, normally
  // SQL_NO_DATA after the last record.
  for (SQLSMALLINT i = 1;; ++i) {
    SQLWCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    std::u16string text(512, u'\0');
    SQLRETURN rc =
        SQLGetDiagRecW(type_, handle_, i, state, &native, reinterpret_cast<SQLWCHAR*>(text.data()),
                       static_cast<SQLSMALLINT>(text.size()), &length);
    // length reports the full message size. A 700-character message is read again into 701
    // characters, the extra one for the terminator.
    if (rc == SQL_SUCCESS_WITH_INFO && length >= static_cast<SQLSMALLINT>(text.size())) {
      text.assign(static_cast<size_t>(length) + 1, u'\0');
      rc = SQLGetDiagRecW(type_, handle_, i, state, &native,
                          reinterpret_cast<SQLWCHAR*>(text.data()),
                          static_cast<SQLSMALLINT>(text.size()), &length);
    }
    if (!OdbcOk(rc)) break;
    text.resize(
        std::min<size_t>(static_cast<size_t>(std::max<SQLSMALLINT>(length, 0)), text.size()));
    std::u16string st;
    // The SQLSTATE is at most five characters, read up to the first zero of the zeroed
    // six-character array.
    for (SQLWCHAR c : state) {
      if (!c) break;
      st += static_cast<char16_t>(c);
    }
    std::string message = Utf16ToUtf8(text);
    while (!message.empty() && std::isspace(static_cast<unsigned char>(message.back())))
      message.pop_back();
    out.push_back({Utf16ToUtf8(st), static_cast<int>(native), std::move(message)});
  }
  return out;
}

namespace {

void Scrub(std::string& text, const std::string& secret) {
  // Secrets shorter than three characters are left as they are. With the secret "abc",
  // "pw=abc;abc" becomes "pw=***;***". The search resumes after each mask.
  if (secret.size() < 3) return;
  for (size_t pos = text.find(secret); pos != std::string::npos; pos = text.find(secret, pos)) {
    text.replace(pos, secret.size(), "***");
    pos += 3;
  }
}

}  // namespace

std::string StripVendorPrefixes(std::string text) {
  // Leading bracket groups are removed one after another, so "[a][b]msg" becomes "msg". An
  // unclosed '[' stays.
  while (!text.empty() && text.front() == '[') {
    size_t close = text.find(']');
    if (close == std::string::npos) break;
    text.erase(0, close + 1);
  }
  return text;
}

TDbError MakeDbError(const std::vector<TOdbcDiag>& records, const std::string& fallback,
                     const std::string& secret) {
  // Without records the error has an empty SQLSTATE and native number 0.
  if (records.empty()) {
    std::string text = fallback;
    Scrub(text, secret);
    Trace("db", "error without diagnostics: " + text);
    return TDbError(text, "", 0);
  }
  std::string text;
  for (const auto& r : records) {
    // The trace gets each raw message with its prefixes, scrubbed first.
    if (TraceEnabled()) {
      std::string raw = r.message;
      Scrub(raw, secret);
      Trace("db", fallback + ": SQLSTATE " + r.sqlState + " native " +
                      std::to_string(r.nativeError) + ": " + raw);
    }
    std::string line = StripVendorPrefixes(r.message);
    if (line.empty()) continue;
    // A line is skipped when it already appears anywhere in the text gathered so far.
    if (text.find(line) != std::string::npos) continue;  // drivers repeat themselves
    if (!text.empty()) text += "\n";
    text += line;
  }
  if (text.empty()) text = fallback;
  Scrub(text, secret);
  // The first record supplies the headline SQLSTATE and native number. The full code list goes
  // along for callers such as ConnectFailureOf.
  TDbError error(text, records.front().sqlState, records.front().nativeError);
  std::vector<TDbError::TCode> codes;
  for (const auto& r : records) codes.push_back({r.sqlState, r.nativeError});
  error.SetCodes(std::move(codes));
  return error;
}
