/*
 * Opens a second client session over ODBC. It splits the login into user and password, sets ODBC 3
 * on a fresh environment, connects through FreeTDS to the loopback port, and records whether the
 * connect succeeded. The destructor disconnects only when connected; the handles themselves are
 * held by TOdbcHandle.
 */
#include "product_session.h"

#include <sql.h>
#include <sqlext.h>

#include "db/connection_string.h"
#include "db/odbc_handle.h"

struct TProductSession::Handles {
  TOdbcHandle env, dbc;
};

TProductSession::TProductSession(int port, const std::string& login)
    : handles_(std::make_unique<Handles>()) {
  // With no colon the whole text is the user and the password is empty; "sa:standin" gives user
  // "sa" and password "standin".
  const auto colon = login.find(':');
  const std::string user = login.substr(0, colon);
  const std::string password = colon == std::string::npos ? "" : login.substr(colon + 1);
  handles_->env = TOdbcHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
  // ODBC requires the version attribute on the environment before a connection handle is allocated
  // from it.
  SQLSetEnvAttr(handles_->env.get(), SQL_ATTR_ODBC_VERSION,
                reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  handles_->dbc = TOdbcHandle(SQL_HANDLE_DBC, handles_->env.get());
  // Only the password goes through OdbcValue, so characters such as ';' in it don't end the field.
  std::string text = "Driver={FreeTDS};Server=127.0.0.1;Port=" + std::to_string(port) +
                     ";UID=" + user + ";PWD=" + OdbcValue(password) +
                     ";APP=kervolund Vindle;TDS_Version=7.4;";
  connected_ = SQL_SUCCEEDED(SQLDriverConnect(handles_->dbc.get(), nullptr,
                                              reinterpret_cast<SQLCHAR*>(text.data()), SQL_NTS,
                                              nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
}

TProductSession::~TProductSession() {
  if (connected_) SQLDisconnect(handles_->dbc.get());
}
