#pragma once
// The ODBC API as this system's driver manager (unixODBC) declares it.

#include <sql.h>
#include <sqlext.h>
