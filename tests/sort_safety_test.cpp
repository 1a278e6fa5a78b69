// Both sorts with ordering functions that are not orderings at all: always
// yes, always no, and coin tosses. The order that results is unspecified, but
// the sort must end, stay inside the container (the sanitizer build watches
// that) and neither lose nor duplicate a handle, and no count may change.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "support/test_util.h"

using namespace proptest;

namespace {

std::mt19937 g_rng;
std::vector<PropHandle> g_known; // sorted: the handles the function may be given
uint64_t g_foreign = 0;

void Check(PropHandle a, PropHandle b)
{
    for (PropHandle h : {a, b})
        if (h && !std::binary_search(g_known.begin(), g_known.end(), h))
            ++g_foreign;
}

PropBool AlwaysBefore(PropHandle a, PropHandle b)
{
    Check(a, b);
    return 1;
}

PropBool NeverBefore(PropHandle a, PropHandle b)
{
    Check(a, b);
    return 0;
}

PropBool CoinToss(PropHandle a, PropHandle b)
{
    Check(a, b);
    return PropBool(g_rng() & 1);
}

struct Container {
    const char* name;
    PropHandle (*make)(const std::vector<PropHandle>& items);
    std::vector<PropHandle> (*items)(PropHandle c);
    PropResult (*sort)(PropHandle c, PropCompareFn f);
};

// Sized once up front, so the storage ends exactly at the last slot and a
// step past it is a step outside the allocation.
PropHandle MakeArray(const std::vector<PropHandle>& items)
{
    PropHandle a = NewArray();
    EXPECT_EQ(PropArray_Resize(a, items.size()), PROP_S_OK);
    for (uint64_t i = 0; i < items.size(); ++i)
        EXPECT_EQ(PropArray_SetItemAt(a, i, items[i]), PROP_S_OK);
    return a;
}

PropHandle MakeList(const std::vector<PropHandle>& items)
{
    PropHandle l = NewList();
    for (PropHandle h : items)
        EXPECT_EQ(PropList_PushBack(l, h), PROP_S_OK);
    return l;
}

// Read front to back and back to front, so that both directions of the links
// are walked; they must agree.
std::vector<PropHandle> ListItemsBothWays(PropHandle l)
{
    std::vector<PropHandle> out = ListItems(l);
    EXPECT_EQ(ListItemsDownward(l), out);
    return out;
}

TEST(SortSafety, NonOrderingFunctionsKeepEveryHandleOnce)
{
    const Container containers[] = {
        {"array", MakeArray, ArrayItems, PropArray_Sort},
        {"list", MakeList, ListItemsBothWays, PropList_Sort},
    };
    struct Order {
        const char* name;
        PropCompareFn fn;
    };
    const Order orders[] = {
        {"always before", AlwaysBefore},
        {"never before", NeverBefore},
        {"coin toss", CoinToss},
    };
    std::vector<uint64_t> sizes;
    for (uint64_t n = 0; n <= 300; ++n)
        sizes.push_back(n);
    for (uint64_t n : {511, 1000, 4097, 5000})
        sizes.push_back(n);

    for (const Container& c : containers) {
        for (const Order& o : orders) {
            for (uint64_t n : sizes) {
                SCOPED_TRACE(std::string(c.name) + ", " + o.name + ", size " + std::to_string(n));
                std::vector<PropHandle> items(n);
                for (uint64_t i = 0; i < n; ++i)
                    items[i] = i % 7 == 3 ? nullptr : NewIntRecord(int32_t(i));
                g_known = items;
                std::sort(g_known.begin(), g_known.end());
                PropHandle box = c.make(items);
                Ref keep(box);

                g_rng.seed(uint32_t(n * 131 + 7));
                g_foreign = 0;
                ASSERT_EQ(c.sort(box, o.fn), PROP_S_OK);
                EXPECT_EQ(g_foreign, 0u);

                std::vector<PropHandle> after = c.items(box);
                ASSERT_EQ(after.size(), n);
                std::sort(after.begin(), after.end());
                ASSERT_EQ(after, g_known);
                for (PropHandle h : items) {
                    if (h) {
                        ASSERT_EQ(RefCount(h), 1);
                    }
                }
            }
        }
    }
    g_known.clear();
}

} // namespace
