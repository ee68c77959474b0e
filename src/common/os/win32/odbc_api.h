#pragma once
// The ODBC API as Windows declares it: its headers take their types from windows.h.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <sql.h>
#include <sqlext.h>
