// The model's size tables (MODEL::CFP_size, NCFP entries; MODEL::FixP_size, NFIXP entries) read
// through their entry counts only, so that a table may be a C array or a std::array, and a model
// without per-voxel fixed parameters can declare an empty one:
//
//   #define NFIXP 0
//   inline constexpr std::array<int, NFIXP> FixP_size = {};
//
//   constexpr int values = Orvanta::tableSum(MODEL::FixP_size, NFIXP);    // 0
//   std::vector<int> sizes = Orvanta::tableEntries(MODEL::CFP_size, NCFP);
#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "modelparameters.h"

namespace Orvanta {

// First entry of a table (never read past its count).
constexpr const int* tableData(const int* table) { return table; }
template <std::size_t N>
constexpr const int* tableData(const std::array<int, N>& table) {
  return table.data();
}

// Sum of the first `count` entries of a table.
template <typename Table>
constexpr int tableSum(const Table& table, int count) {
  const int* entries = tableData(table);
  int total = 0;
  for (int i = 0; i < count; ++i) total += entries[i];
  return total;
}

template <typename Table>
std::vector<int> tableEntries(const Table& table, int count) {
  const int* entries = tableData(table);
  return std::vector<int>(entries, entries + count);
}

// Values of the common fixed parameters per measurement, and of the fixed parameters per voxel.
constexpr int kModelCFPValues = tableSum(MODEL::CFP_size, NCFP);
constexpr int kModelFixPValues = tableSum(MODEL::FixP_size, NFIXP);

}  // namespace Orvanta
