#pragma once
// The MDBTools driver rejects ORDER BY. For Access connections a trailing ORDER BY over plain
// columns is split off, the rest runs on the driver, and the rows are sorted here.

#include <optional>
#include <string>
#include <vector>

struct TDbRows;

struct TOrderKey {
  std::string column;
  bool descending = false;
};

struct TSplitOrderBy {
  std::string select;  // the statement without its ORDER BY
  std::vector<TOrderKey> keys;
};

// nullopt when the statement has no trailing ORDER BY of plain column names.
std::optional<TSplitOrderBy> SplitOrderBy(const std::string& sql);

// Stable sort as the server would: NULL first ascending, numbers by value when every cell of the
// column is a number, texts by their characters otherwise. Throws TDbError for a column the rows
// lack.
void SortRows(TDbRows& rows, const std::vector<TOrderKey>& keys);
