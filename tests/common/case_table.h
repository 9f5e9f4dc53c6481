// Tables of cases: every row's first field is its name, which GoogleTest puts in
// the test's own name (so ctest -R finds a row) and prints for the row in a
// failure, in place of the row's bytes. A file with a table says
// `using case_table::operator<<;` where its rows are declared, and hands
// `case_table::RowName()` to INSTANTIATE_TEST_SUITE_P

#ifndef HALVERNOOK_CASE_TABLE_H
#define HALVERNOOK_CASE_TABLE_H

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <type_traits>

namespace case_table
{

// Only a row of a table: a type with a name field
template <typename Row>
using NamedRow = std::enable_if_t<std::is_convertible_v<decltype(Row::name), const char *>, int>;

template <typename Row, NamedRow<Row> = 0> std::ostream &operator<<(std::ostream &os, const Row &row)
{
    return os << row.name;
}

struct RowName
{
    template <typename Row, NamedRow<Row> = 0> std::string operator()(const testing::TestParamInfo<Row> &info) const
    {
        return info.param.name;
    }
};

}  // namespace case_table

#endif  // HALVERNOOK_CASE_TABLE_H
