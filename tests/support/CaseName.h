#pragma once
// Tables of test cases name each case by a `name` (or `label`) field. CaseName()
// as INSTANTIATE_TEST_SUITE_P's last argument makes it the test's name; a test
// file writes `using table_case::operator<<;` in the namespace of its case
// types so that GoogleTest's messages show the case by that name too.

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace table_case
{

// A `label` names the case where the case also has a `name` among its data.
struct by_name {
};
struct by_label : by_name {
};

template <class Case> auto name_of(const Case &c, by_label) -> decltype(std::string(c.label))
{
    return std::string(c.label);
}

template <class Case> auto name_of(const Case &c, by_name) -> decltype(std::string(c.name))
{
    return std::string(c.name);
}

template <class Case>
auto operator<<(std::ostream &os, const Case &c) -> decltype(os << name_of(c, by_label()))
{
    return os << name_of(c, by_label());
}

} // namespace table_case

struct CaseName {
    template <class Case> std::string operator()(const ::testing::TestParamInfo<Case> &info) const
    {
        return table_case::name_of(info.param, table_case::by_label());
    }
};
