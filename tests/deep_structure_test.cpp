// Structures a million levels deep are built, deep-copied with every Assign,
// compared with their originals and freed on a thread with a 1 MiB stack:
// destruction and copying must not use the native stack per level.
#include <pthread.h>

#include <cstdlib>
#include <functional>
#include <string>

#include "support/test_util.h"

using namespace proptest;

namespace {

// PROPTREE_DEEP_LEVELS lowers the depth where each call costs far more
// (memory checkers); the suite's own runs use the full depth.
uint64_t Levels()
{
    if (const char* s = std::getenv("PROPTREE_DEEP_LEVELS"))
        return std::strtoull(s, nullptr, 10);
    return 1000000;
}

// Runs `work` on a thread with a 1 MiB stack. The work reports through its
// return value, and a thread that dies of its stack (which under Wine can
// look like an ordinary end) never sets `finished`.
std::string OnSmallStack(const std::function<std::string()>& work)
{
    struct Job {
        const std::function<std::string()>* work;
        std::string result;
        bool finished = false;
    } job{&work, {}, false};
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, 1 << 20);
    pthread_t thread;
    const int started = pthread_create(
        &thread, &attr,
        [](void* p) -> void* {
            auto* j = static_cast<Job*>(p);
            j->result = (*j->work)();
            j->finished = true;
            return nullptr;
        },
        &job);
    pthread_attr_destroy(&attr);
    if (started != 0)
        return "no thread";
    pthread_join(thread, nullptr);
    return job.finished ? job.result : "the thread did not finish";
}

enum class Shape { Copies, Shared, Mixed };

constexpr uint64_t kLevelKey = 0;
constexpr uint64_t kLinkKey = 1;

PropHandle IntValue(int64_t v)
{
    PropHandle h = NewValue();
    PropValue_SetValue(h, PROP_TYPE_INLINE8_5, &v, 0);
    return h;
}

// A value under kLinkKey of `record` that holds `type`'s object made from
// `seed` (copied or shared); answers the object the value now holds.
PropHandle Link(PropHandle record, int32_t type, PropHandle seed)
{
    PropHandle v = NewValue();
    PropValue_AddRef(seed); // a private copy leaves the seed to us
    const PropResult r = PropValue_SetValue(v, type, &seed, sizeof seed);
    PropValue_Release(seed);
    if (r != PROP_S_OK)
        return nullptr;
    Property_SetValue(record, kLinkKey, v);
    PropHandle held = nullptr;
    PropValue_GetAsVarProp(v, &held);
    return held;
}

// Builds the chain top-down, so each level costs O(1): a value copies an
// empty container, and the next level is added into that copy.
// Copies: record -8-> record -8-> ...; Shared: record -17-> record ...;
// Mixed: record -11-> list -> record -10-> array -> record -8-> record ...
PropHandle Build(Shape shape, uint64_t levels)
{
    PropHandle top = NewRecord(1);
    PropHandle at = top;
    for (uint64_t level = 0; level < levels; ++level) {
        Property_SetValue(at, kLevelKey, IntValue(int64_t(level)));
        if (level + 1 == levels)
            break;
        switch (shape) {
        case Shape::Copies:
            at = Link(at, PROP_TYPE_RECORD_COPY, NewRecord(1));
            break;
        case Shape::Shared:
            at = Link(at, PROP_TYPE_SHARED_17, NewRecord(level % 2));
            break;
        case Shape::Mixed:
            switch (level % 3) {
            case 0: {
                PropHandle list = Link(at, PROP_TYPE_LIST_COPY, NewList());
                PropHandle next = NewRecord(0);
                PropList_PushBack(list, next);
                at = next;
                break;
            }
            case 1: {
                PropHandle array = Link(at, PROP_TYPE_ARRAY_COPY, NewArray());
                PropHandle next = NewRecord(1);
                PropArray_PushBack(array, next);
                at = next;
                break;
            }
            default:
                at = Link(at, PROP_TYPE_RECORD_COPY, NewRecord(0));
                break;
            }
            break;
        }
        if (!at)
            return top;
    }
    return top;
}

int64_t Level(PropHandle record)
{
    PropHandle v = nullptr;
    int64_t out = -1;
    if (Property_IsKeyExists(record, kLevelKey) == PROP_S_OK && Property_GetValue(record, kLevelKey, &v) == PROP_S_OK)
        PropValue_GetAsInt64(v, &out);
    return out;
}

// The record one level down from `record` (through its value and, for a
// list or array, its only item), or null at the bottom.
PropHandle Down(PropHandle record, int32_t* type)
{
    *type = PROP_TYPE_EMPTY;
    if (Property_IsKeyExists(record, kLinkKey) != PROP_S_OK)
        return nullptr;
    PropHandle v = nullptr, held = nullptr;
    Property_GetValue(record, kLinkKey, &v);
    PropValue_GetType(v, type);
    PropValue_GetAsVarProp(v, &held);
    if (*type == PROP_TYPE_LIST_COPY) {
        PropHandle item = nullptr;
        return PropList_GetItemAt(held, 0, &item) == PROP_S_OK ? item : nullptr;
    }
    if (*type == PROP_TYPE_ARRAY_COPY) {
        PropHandle item = nullptr;
        return PropArray_GetItemAt(held, 0, &item) == PROP_S_OK ? item : nullptr;
    }
    return held;
}

// Walks both chains level by level; "" when they are equal, and private
// copies are distinct objects while shared ones are the same. Given the same
// chain twice, it checks that one chain's shape.
std::string Compare(PropHandle a, PropHandle b, uint64_t levels, uint64_t first_level)
{
    for (uint64_t level = first_level;; ++level) {
        if (!a || !b)
            return "a chain ends early at level " + std::to_string(level);
        if (Level(a) != int64_t(level) || Level(b) != int64_t(level))
            return "level " + std::to_string(level) + " reads " + std::to_string(Level(a)) + " and " +
                   std::to_string(Level(b));
        if (Property_IsFixed(a) != Property_IsFixed(b))
            return "modes differ at level " + std::to_string(level);
        int32_t ta = 0, tb = 0;
        PropHandle da = Down(a, &ta), db = Down(b, &tb);
        if (ta != tb)
            return "link types differ at level " + std::to_string(level);
        if (!da && !db)
            return level + 1 == levels ? "" : "chain ends at level " + std::to_string(level);
        if (ta == PROP_TYPE_SHARED_17)
            return da == db ? "" : "a shared link was copied";
        if (da == db && a != b)
            return "a private copy is shared at level " + std::to_string(level);
        a = da;
        b = db;
    }
}

struct Case {
    const char* name;
    Shape shape;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class DeepStructure : public ::testing::TestWithParam<Case> {};

TEST_P(DeepStructure, BuiltCopiedWithEveryAssignComparedAndFreed)
{
    const Case c = GetParam();
    const uint64_t levels = Levels();
    const int64_t live = LiveNewBlocks();
    const std::string outcome = OnSmallStack([&]() -> std::string {
        PropHandle top = Build(c.shape, levels);
        Property_AddRef(top);
        std::string e = Compare(top, top, levels, 0);
        if (!e.empty())
            return "original: " + e;

        PropHandle rcopy = NewRecord(0);
        Property_AddRef(rcopy);
        if (Property_Assign(rcopy, top) != PROP_S_OK)
            return "Property_Assign failed";
        e = Compare(top, rcopy, levels, 0);
        Property_Release(rcopy);
        if (!e.empty())
            return "Property_Assign: " + e;

        PropHandle link = nullptr;
        Property_GetValue(top, kLinkKey, &link);
        PropHandle vcopy = NewValue();
        PropValue_AddRef(vcopy);
        if (PropValue_Assign(vcopy, link) != PROP_S_OK)
            return "PropValue_Assign failed";
        PropHandle holder = NewRecord(1);
        Property_AddRef(holder);
        Property_SetValue(holder, kLevelKey, IntValue(0));
        Property_SetValue(holder, kLinkKey, vcopy);
        PropValue_Release(vcopy); // the holder keeps it
        e = Compare(top, holder, levels, 0);
        Property_Release(holder);
        if (!e.empty())
            return "PropValue_Assign: " + e;

        if (c.shape == Shape::Mixed) {
            // The list under level 0 and the array under level 1, each copied
            // as a whole with its own Assign.
            PropHandle list = nullptr, item = nullptr, array = nullptr;
            PropValue_GetAsVarProp(link, &list);
            PropHandle lcopy = NewList();
            PropList_AddRef(lcopy);
            if (PropList_Assign(lcopy, list) != PROP_S_OK || PropList_GetItemAt(lcopy, 0, &item) != PROP_S_OK)
                return "PropList_Assign failed";
            PropHandle level1 = nullptr;
            PropList_GetItemAt(list, 0, &level1);
            e = Compare(level1, item, levels, 1);
            PropList_Release(lcopy);
            if (!e.empty())
                return "PropList_Assign: " + e;

            PropHandle v1 = nullptr;
            Property_GetValue(level1, kLinkKey, &v1);
            PropValue_GetAsVarProp(v1, &array);
            PropHandle acopy = NewArray();
            PropArray_AddRef(acopy);
            if (PropArray_Assign(acopy, array) != PROP_S_OK || PropArray_GetItemAt(acopy, 0, &item) != PROP_S_OK)
                return "PropArray_Assign failed";
            PropHandle level2 = nullptr;
            PropArray_GetItemAt(array, 0, &level2);
            e = Compare(level2, item, levels, 2);
            PropArray_Release(acopy);
            if (!e.empty())
                return "PropArray_Assign: " + e;
        }
        if (Property_Release(top) != 0)
            return "the top record outlived its last release";
        return "";
    });
    EXPECT_EQ(outcome, "") << c.name;
    if (NewCountsSupported()) {
        EXPECT_EQ(LiveNewBlocks(), live) << "every level is freed";
    }
}

INSTANTIATE_TEST_SUITE_P(Chains, DeepStructure,
                         ::testing::Values(Case{"record -8-> record", Shape::Copies},
                                           Case{"record -17-> record", Shape::Shared},
                                           Case{"record -11-> list -> record -10-> array -> record -8->", Shape::Mixed}),
                         [](const ::testing::TestParamInfo<Case>& info) {
                             switch (info.param.shape) {
                             case Shape::Copies:
                                 return std::string("PrivateCopies");
                             case Shape::Shared:
                                 return std::string("SharedReferences");
                             default:
                                 return std::string("ThroughListsAndArrays");
                             }
                         });

} // namespace
