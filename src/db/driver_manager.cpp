#include "db/driver_manager.h"

#include <odbc_api.h>

#include "db/odbc_handle.h"

std::string DriverManagerVersion() {
  try {
    TOdbcHandle env(SQL_HANDLE_ENV, SQL_NULL_HANDLE);
    SQLSetEnvAttr(env.get(), SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
#ifdef SQL_ATTR_UNIXODBC_VERSION
    char text[64] = {};
    SQLINTEGER length = 0;
    if (SQL_SUCCEEDED(
            SQLGetEnvAttr(env.get(), SQL_ATTR_UNIXODBC_VERSION, text, sizeof text - 1, &length)) &&
        text[0] != '\0')
      return std::string("unixODBC ") + text;
#endif
    // Another manager answers with the ODBC version it implements.
    TOdbcHandle dbc(SQL_HANDLE_DBC, env.get());
    char version[64] = {};
    SQLSMALLINT used = 0;
    if (SQL_SUCCEEDED(SQLGetInfo(dbc.get(), SQL_DM_VER, version, sizeof version - 1, &used)))
      return std::string("ODBC ") + version;
  } catch (...) {
    // A manager that cannot even give a handle has no version to show.
  }
  return "unknown";
}
