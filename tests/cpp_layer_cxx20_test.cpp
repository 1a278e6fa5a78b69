// The C++ layer in C++20 (this file alone is built as C++20): u8 text, of
// char8_t there, is 8-bit text (id 12) as it is in C++17, in every form.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "proptree.hpp"

namespace pt = proptree;

TEST(CppLayerCxx20, U8TextIsAString)
{
    static_assert(__cplusplus >= 202002L, "built as C++20");
    const char8_t* pointer = u8"ptr";
    const std::u8string owned = u8"own\u00e9";
    const std::u8string_view view = u8"view";
    const std::vector<std::pair<std::function<void(pt::Value&)>, std::string>> cases = {
        {[](pt::Value& v) { v.set(u8"ab"); }, "ab"},
        {[&](pt::Value& v) { v.set(pointer); }, "ptr"},
        {[&](pt::Value& v) { v.set(owned); }, "own\xc3\xa9"},
        {[&](pt::Value& v) { v.set(view); }, "view"},
        {[&](pt::Value& v) { v.set(owned, PROP_TYPE_STRING); }, "own\xc3\xa9"},
    };
    for (const auto& c : cases) {
        pt::Value v;
        c.first(v);
        EXPECT_EQ(v.type(), PROP_TYPE_STRING) << c.second;
        EXPECT_EQ(v.size(), c.second.size() + 1) << c.second;
        EXPECT_EQ(v.get<std::string>(), c.second);
        pt::Record r{{1, u8"entry"}};
        EXPECT_EQ(r.get<std::string>(1), "entry");
    }
    pt::Value v;
    v.set(1);
    EXPECT_THROW(v.set(static_cast<const char8_t*>(nullptr)), pt::error);
    EXPECT_EQ(v.get<int>(), 1) << "a refused null pointer changes nothing";
    EXPECT_THROW(v.set(u8"ab", PROP_TYPE_INLINE_18), pt::error);
}
