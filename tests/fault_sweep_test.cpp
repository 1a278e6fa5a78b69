// Allocation-failure sweeps over whole workloads: each workload runs once
// with every operator new it makes failing in turn, and once with every
// malloc failing in turn. After each failure the graph must still be one that
// a caller can walk (sizes, keys and items agree, every stored handle is live
// with one reference per holder), a copy that completed must equal its source
// (a heap value emptied by a failed malloc aside), a copy inside which a
// malloc failed must say so, everything must be releasable, and the live
// block counts must come back to where they started.
#include <charconv>
#include <cstdio>
#include <cstring>
#include <functional>
#include <new>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "proptree.h"
#include "support/fail_alloc.h"
#include "support/graph_check.h"
#include "support/scale.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

// Keeps a reference for the scope, so that an object the workload made is
// destroyed, not leaked, when an exception leaves before it was stored.
class Own {
public:
    explicit Own(PropHandle h) : h_(h) { Property_AddRef(h_); }
    Own(const Own&) = delete;
    Own& operator=(const Own&) = delete;
    ~Own() { Property_Release(h_); }
    operator PropHandle() const { return h_; }

private:
    PropHandle h_;
};

PropHandle Made(PropResult (*create)(PropHandle*))
{
    PropHandle h = nullptr;
    EXPECT_EQ(create(&h), PROP_S_OK);
    return h;
}

PropHandle MadeRecord(PropBool fixed)
{
    PropHandle h = nullptr;
    EXPECT_EQ(Property_Create(&h, fixed), PROP_S_OK);
    return h;
}

// A heap-content SetValue may answer out of memory, and only then.
void ExpectStored(PropResult r)
{
    EXPECT_TRUE(r == PROP_S_OK || (r == PROP_E_OUTOFMEMORY && AllocFailureFired()))
        << std::hex << r;
}

// A deep copy (an Assign, or a SetValue of ids 8, 10, 11) answers
// PROP_E_OUTOFMEMORY exactly when a buffer malloc failed inside it, however
// deep, and PROP_S_OK otherwise; an operator new failing inside throws past
// this check.
template <class Copy>
void ExpectCopyAnswer(Copy copy)
{
    const bool fired_before = AllocFailureFired();
    const PropResult r = copy();
    const bool fired_inside = AllocFailureFired() && !fired_before;
    EXPECT_EQ(r, fired_inside ? PROP_E_OUTOFMEMORY : PROP_S_OK)
        << std::hex << r << (fired_inside ? ": a malloc failed inside the copy" : "");
}

// The objects the workloads share by id 17, 19 and 20.
struct Shared {
    PropHandle list;
    PropHandle array;
    PropHandle record;
};

void FillRecord(PropHandle rec, int depth, int32_t seed, const Shared& shared);

// Sets `key` of `rec` to a new value made by `set`.
template <class Set>
void Put(PropHandle rec, uint64_t key, Set set)
{
    Own v(Made(PropValue_Create));
    set(PropHandle(v));
    EXPECT_EQ(Property_SetValue(rec, key, v), PROP_S_OK);
}

// A new record filled at `depth`, with one reference the caller gives back
// once it is stored.
PropHandle FilledRecord(PropBool fixed, int depth, int32_t seed, const Shared& shared)
{
    PropHandle r = MadeRecord(fixed);
    Own keep(r);
    FillRecord(r, depth, seed, shared);
    Property_AddRef(r); // survives `keep`; the caller stores it
    return r;
}

// Stores a new record into a list or array and gives back the one reference
// FilledRecord left on it.
void PushRecord(PropHandle seq, bool list, PropHandle made)
{
    Own keep(made);
    Property_Release(made);
    EXPECT_EQ(list ? PropList_PushBack(seq, made) : PropArray_PushBack(seq, made), PROP_S_OK);
}

// A list or array of records: one filled one level down, one small, a null.
PropHandle FilledSequence(bool list, int depth, int32_t seed, const Shared& shared)
{
    PropHandle seq = list ? Made(PropList_Create) : Made(PropArray_Create);
    Own keep(seq);
    PushRecord(seq, list, FilledRecord(0, depth, seed + 1, shared));
    EXPECT_EQ(list ? PropList_PushBack(seq, nullptr) : PropArray_PushBack(seq, nullptr), PROP_S_OK);
    PushRecord(seq, list, FilledRecord(1, 0, seed - 7, shared));
    Property_AddRef(seq);
    return seq;
}

// One value of every storage class under keys 0..11 (key 0 the integer the
// sorts read), and below `depth` > 0 one private copy of a container filled
// one level down: record, list and array by turns.
void FillRecord(PropHandle rec, int depth, int32_t seed, const Shared& shared)
{
    const uint64_t spread = Property_IsFixed(rec) == 1 ? 1 : 0x100000001ull;
    Put(rec, 0, [&](PropHandle v) { PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &seed, 0); });
    Put(rec, 1 * spread, [&](PropHandle v) {
        const int64_t wide = int64_t(uint64_t(int64_t(seed)) << 33);
        PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &wide, 0);
    });
    Put(rec, 2 * spread, [&](PropHandle v) {
        const char bytes[11] = "inline-18!";
        PropValue_SetValue(v, PROP_TYPE_INLINE_18, bytes, sizeof bytes);
    });
    Put(rec, 3 * spread, [&](PropHandle v) {
        const std::string s = "text " + std::to_string(seed);
        const char* p = s.c_str();
        ExpectStored(PropValue_SetValue(v, PROP_TYPE_STRING, &p, 0));
    });
    Put(rec, 4 * spread, [&](PropHandle v) {
        const PropWChar w[] = {u'w', u'i', u'd', u'e', 0};
        const PropWChar* p = w;
        ExpectStored(PropValue_SetValue(v, PROP_TYPE_WSTRING, &p, 0));
    });
    Put(rec, 5 * spread, [&](PropHandle v) {
        const unsigned char b[5] = {1, 2, 3, 4, static_cast<unsigned char>(seed)};
        const unsigned char* p = b;
        ExpectStored(PropValue_SetValue(v, PROP_TYPE_BYTES, &p, sizeof b));
    });
    Put(rec, 6 * spread, [&](PropHandle v) {
        if (PropValue_AllocMem(v, 3) == PROP_S_OK) {
            void* buffer = nullptr;
            PropValue_GetBuffer(v, &buffer);
            std::memcpy(buffer, "abc", 3);
        } else {
            EXPECT_TRUE(AllocFailureFired());
        }
    });
    Put(rec, 7 * spread, [](PropHandle) {}); // an empty value
    Put(rec, 8 * spread, [&](PropHandle v) { PropValue_SetValue(v, PROP_TYPE_SHARED_17, &shared.list, 0); });
    Put(rec, 9 * spread, [&](PropHandle v) { PropValue_SetValue(v, PROP_TYPE_SHARED_19, &shared.array, 0); });
    Put(rec, 10 * spread, [&](PropHandle v) { PropValue_SetValue(v, PROP_TYPE_SHARED_20, &shared.record, 0); });
    EXPECT_EQ(Property_SetValue(rec, 11 * spread, nullptr), PROP_S_OK);
    if (depth == 0)
        return;
    switch ((seed + depth) % 3) {
    case 0:
        Put(rec, 12 * spread, [&](PropHandle v) {
            PropHandle inner = FilledRecord(PropBool(depth % 2), depth - 1, seed * 3, shared);
            Own keep(inner);
            Property_Release(inner);
            ExpectCopyAnswer([&] { return PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &inner, 0); });
        });
        break;
    case 1:
        Put(rec, 12 * spread, [&](PropHandle v) {
            PropHandle inner = FilledSequence(true, depth - 1, seed * 3, shared);
            Own keep(inner);
            Property_Release(inner);
            ExpectCopyAnswer([&] { return PropValue_SetValue(v, PROP_TYPE_LIST_COPY, &inner, 8); });
        });
        break;
    default:
        Put(rec, 12 * spread, [&](PropHandle v) {
            PropHandle inner = FilledSequence(false, depth - 1, seed * 3, shared);
            Own keep(inner);
            Property_Release(inner);
            ExpectCopyAnswer([&] { return PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &inner, 0); });
        });
        break;
    }
}

PropBool ByKey0(PropHandle a, PropHandle b)
{
    if (!a || !b)
        return b != nullptr; // nulls first
    return RecordInt(a) < RecordInt(b) ? 1 : 0;
}

// What a workload works on: objects the test holds one reference to each.
class World {
public:
    World() = default;
    World(const World&) = delete;
    World& operator=(const World&) = delete;
    ~World() { ReleaseAll(); }

    // Takes the test's reference on a new object and names its kind.
    PropHandle Keep(PropHandle h, Kind kind)
    {
        Property_AddRef(h);
        roots_.push_back({h, kind});
        return h;
    }

    PropHandle Record(PropBool fixed) { return Keep(MadeRecord(fixed), Kind::Record); }
    PropHandle List() { return Keep(Made(PropList_Create), Kind::List); }
    PropHandle Array() { return Keep(Made(PropArray_Create), Kind::Array); }
    PropHandle Value() { return Keep(Made(PropValue_Create), Kind::Value); }

    void Check() const
    {
        GraphCheck check;
        for (const auto& [h, kind] : roots_)
            check.Walk(h, kind);
        check.CheckCounts();
        for (const std::string& fault : check.Faults())
            ADD_FAILURE() << fault;
    }

    void ReleaseAll()
    {
        // Last in, first out: the shared objects, made first, go last.
        while (!roots_.empty()) {
            Property_Release(roots_.back().first);
            roots_.pop_back();
        }
        std::vector<std::pair<PropHandle, Kind>>().swap(roots_);
    }

    Shared shared{};

private:
    std::vector<std::pair<PropHandle, Kind>> roots_;
};

// The shared objects every workload's values point to.
void MakeShared(World& w)
{
    w.shared.record = w.Record(0);
    w.shared.list = w.List();
    w.shared.array = w.Array();
    for (int32_t k : {5, 3}) {
        PropHandle r = NewIntRecord(k);
        EXPECT_EQ(PropList_PushBack(w.shared.list, r), PROP_S_OK);
        EXPECT_EQ(PropArray_PushBack(w.shared.array, r), PROP_S_OK);
    }
    EXPECT_EQ(Property_SetValue(w.shared.record, 9, NewIntValue(9)), PROP_S_OK);
}

// Expects `copy` to be a deep copy of `source`; a failed malloc may have left
// one heap value empty. Answers how many were.
int ExpectCopy(PropHandle copy, PropHandle source, Kind kind, bool fired)
{
    int emptied = 0;
    for (const std::string& d : CopyDifferences(copy, source, kind, &emptied))
        ADD_FAILURE() << d;
    EXPECT_LE(emptied, fired ? 1 : 0);
    return emptied;
}

struct Workload {
    const char* name;
    std::function<void(World&)> setup;
    std::function<void(World&)> run;
    // After a run that completed; `fired` when a malloc failed inside it.
    std::function<void(World&, bool fired)> verify;
};

struct Roots {
    PropHandle a, b, c, d, e, f;
};

// The workloads keep their roots in the world in a fixed order, so that the
// run and the check find them again by position.
Roots& R()
{
    static Roots roots;
    return roots;
}

std::vector<Workload> Workloads()
{
    std::vector<Workload> all;

    all.push_back({"BuildNestedTree",
        [](World& w) {
            MakeShared(w);
            R().a = w.Record(0);
            R().b = w.Record(1);
        },
        [](World& w) {
            FillRecord(R().a, 3, 1, w.shared);
            FillRecord(R().b, 2, 2, w.shared);
        },
        [](World&, bool) {
            EXPECT_EQ(RecordSize(R().a), 13u);
            EXPECT_EQ(RecordSize(R().b), 13u);
        }});

    all.push_back({"RecordAssignOverFilledTarget",
        [](World& w) {
            MakeShared(w);
            R().a = w.Record(0);
            FillRecord(R().a, 3, 4, w.shared);
            R().b = w.Record(1);
            FillRecord(R().b, 1, 5, w.shared);
        },
        [](World&) { ExpectCopyAnswer([] { return Property_Assign(R().b, R().a); }); },
        // A run of copies alone: a failed malloc can only have emptied a
        // value of the copy.
        [](World&, bool fired) { EXPECT_EQ(ExpectCopy(R().b, R().a, Kind::Record, fired), fired ? 1 : 0); }});

    all.push_back({"ValueCopiesOfEveryContainer",
        [](World& w) {
            MakeShared(w);
            R().a = w.Record(1);
            FillRecord(R().a, 2, 7, w.shared);
            R().b = w.List();
            R().c = w.Array();
            for (int i = 0; i < 2; ++i) {
                PushRecord(R().b, true, FilledRecord(PropBool(i), 2, 8 + i, w.shared));
                PushRecord(R().c, false, FilledRecord(PropBool(1 - i), 1, 9 + i, w.shared));
            }
            R().d = w.Value();
            R().e = w.Value();
            R().f = w.Value();
            const char* old = "replaced";
            PropValue_SetValue(R().e, PROP_TYPE_STRING, &old, 0);
        },
        [](World&) {
            ExpectCopyAnswer([] { return PropValue_SetValue(R().d, PROP_TYPE_RECORD_COPY, &R().a, 0); });
            ExpectCopyAnswer([] { return PropValue_SetValue(R().e, PROP_TYPE_LIST_COPY, &R().b, 8); });
            ExpectCopyAnswer([] { return PropValue_SetValue(R().f, PROP_TYPE_ARRAY_COPY, &R().c, 0); });
            // Assign of a value holding a copy makes another copy.
            ExpectCopyAnswer([] { return PropValue_Assign(R().f, R().d); });
        },
        // (f's array copy is replaced by the Assign, so a buffer lost in it
        // leaves no trace here: its answer is what tells.)
        [](World&, bool fired) {
            const int emptied = ExpectCopy(HeldHandle(R().d), R().a, Kind::Record, fired) +
                                ExpectCopy(HeldHandle(R().e), R().b, Kind::List, fired) +
                                ExpectCopy(R().f, R().d, Kind::Value, fired);
            EXPECT_LE(emptied, fired ? 1 : 0);
        }});

    // The value copy straight from value to value: a string over a target
    // that holds one, a private record holding a 16-bit string, a buffer.
    all.push_back({"ValueAssignOfHeapContent",
        [](World& w) {
            R().a = w.Value();
            R().b = w.Value();
            R().c = w.Value();
            R().d = w.Value();
            const char* s = "a string of some length";
            EXPECT_EQ(PropValue_SetValue(R().a, PROP_TYPE_STRING, &s, 0), PROP_S_OK);
            {
                Own inner(MadeRecord(0));
                Put(inner, 4, [](PropHandle v) {
                    const PropWChar wide[] = {u'w', u'i', u'd', u'e', 0};
                    const PropWChar* ws = wide;
                    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_WSTRING, &ws, 0), PROP_S_OK);
                });
                const PropHandle h = inner;
                EXPECT_EQ(PropValue_SetValue(R().b, PROP_TYPE_RECORD_COPY, &h, 0), PROP_S_OK);
            }
            EXPECT_EQ(PropValue_AllocMem(R().c, 5), PROP_S_OK);
            void* buffer = nullptr;
            PropValue_GetBuffer(R().c, &buffer);
            std::memcpy(buffer, "bytes", 5);
            EXPECT_EQ(PropValue_SetValue(R().d, PROP_TYPE_STRING, &s, 0), PROP_S_OK);
            R().e = w.Value();
            R().f = w.Value();
        },
        [](World&) {
            ExpectCopyAnswer([] { return PropValue_Assign(R().d, R().a); });
            ExpectCopyAnswer([] { return PropValue_Assign(R().e, R().b); });
            ExpectCopyAnswer([] { return PropValue_Assign(R().f, R().c); });
        },
        [](World&, bool fired) {
            const int emptied = ExpectCopy(R().d, R().a, Kind::Value, fired) +
                                ExpectCopy(R().e, R().b, Kind::Value, fired) +
                                ExpectCopy(R().f, R().c, Kind::Value, fired);
            EXPECT_EQ(emptied, fired ? 1 : 0);
        }});

    all.push_back({"ListAndArrayAssign",
        [](World& w) {
            MakeShared(w);
            R().a = w.List();
            R().b = w.Array();
            for (int i = 0; i < 3; ++i) {
                PushRecord(R().a, true, FilledRecord(PropBool(i % 2), 2, 20 + i, w.shared));
                PushRecord(R().b, false, FilledRecord(PropBool(i % 2), 2, 30 + i, w.shared));
            }
            EXPECT_EQ(PropList_PushFront(R().a, nullptr), PROP_S_OK);
            EXPECT_EQ(PropArray_PushBack(R().b, nullptr), PROP_S_OK);
            R().c = w.List();
            R().d = w.Array();
            PushRecord(R().c, true, FilledRecord(0, 1, 40, w.shared));
            PushRecord(R().d, false, FilledRecord(1, 1, 41, w.shared));
        },
        [](World&) {
            ExpectCopyAnswer([] { return PropList_Assign(R().c, R().a); });
            ExpectCopyAnswer([] { return PropArray_Assign(R().d, R().b); });
        },
        [](World&, bool fired) {
            const int emptied =
                ExpectCopy(R().c, R().a, Kind::List, fired) + ExpectCopy(R().d, R().b, Kind::Array, fired);
            EXPECT_EQ(emptied, fired ? 1 : 0);
        }});

    // Sorts, walks with cursors, erases through one, clears and refills:
    // everything between the copies that allocates (cursor tables, map
    // entries made by reads, nodes) or gives back.
    all.push_back({"SortWalkEraseClearRefill",
        [](World& w) {
            MakeShared(w);
            R().a = w.List();
            R().b = w.Array();
            for (int32_t k : {4, 1, 3, 1, 2}) {
                PushRecord(R().a, true, FilledRecord(PropBool(k % 2), 1, k, w.shared));
                PushRecord(R().b, false, FilledRecord(PropBool(k % 2), 0, k, w.shared));
            }
            EXPECT_EQ(PropArray_PushBack(R().b, nullptr), PROP_S_OK);
            R().c = w.Record(0);
            FillRecord(R().c, 2, 6, w.shared);
        },
        [](World& w) {
            EXPECT_EQ(PropList_Sort(R().a, ByKey0), PROP_S_OK);
            EXPECT_EQ(PropArray_Sort(R().b, ByKey0), PROP_S_OK);
            // Two cursors over the list; the second erases every other item.
            uint64_t i1 = 0, i2 = 0;
            PropHandle item = nullptr;
            EXPECT_EQ(PropList_EnumItemBegin(R().a, &i1, &item), PROP_S_OK);
            EXPECT_EQ(PropList_EnumItemBegin(R().a, &i2, &item), PROP_S_OK);
            EXPECT_EQ(PropList_Erase(R().a, i2), PROP_S_OK);
            EXPECT_EQ(PropList_EnumItemNext(R().a, i2, &item), PROP_S_OK);
            EXPECT_EQ(PropList_Erase(R().a, i2), PROP_S_OK);
            EXPECT_EQ(PropList_EnumItemNext(R().a, i1, &item), PROP_S_OK);
            PropList_EnumItemEnd(R().a, i2);
            PropList_EnumItemEnd(R().a, i1);
            // A key walk that reads missing keys (map mode inserts them).
            uint64_t k = 0, first = 0;
            EXPECT_EQ(Property_EnumKeysBegin(R().c, &k, &first), PROP_S_OK);
            PropHandle v = nullptr;
            EXPECT_EQ(Property_GetValue(R().c, 77, &v), PROP_S_OK);
            EXPECT_EQ(Property_DeleteKey(R().c, first), PROP_S_OK);
            EXPECT_EQ(Property_EnumKeysEnd(R().c, k), PROP_S_OK);
            // Clear and refill.
            EXPECT_EQ(Property_Clear(R().c), PROP_S_OK);
            FillRecord(R().c, 1, 60, w.shared);
            EXPECT_EQ(PropArray_EraseAt(R().b, 0), PROP_S_OK);
            EXPECT_EQ(PropArray_Resize(R().b, 8), PROP_S_OK);
            PushRecord(R().a, true, FilledRecord(0, 0, 99, w.shared));
        },
        [](World&, bool) {
            std::vector<int32_t> keys;
            for (PropHandle r : ListItems(R().a))
                keys.push_back(RecordInt(r));
            EXPECT_EQ(keys, (std::vector<int32_t>{1, 3, 4, 99}));
            EXPECT_EQ(ArraySize(R().b), 8u);
            EXPECT_EQ(RecordInt(ArrayItems(R().b)[0]), 1);
            EXPECT_EQ(RecordSize(R().c), 13u);
        }});

    // All of it in one run, over one world: a copy of a tree that holds
    // copies of what the earlier steps built.
    all.push_back({"Composite",
        [](World& w) {
            MakeShared(w);
            R().a = w.Record(0);
            R().b = w.Record(1);
            R().c = w.List();
            R().d = w.Array();
            R().e = w.Value();
        },
        [](World& w) {
            FillRecord(R().a, 2, 11, w.shared);
            PushRecord(R().c, true, FilledRecord(1, 1, 12, w.shared));
            PushRecord(R().c, true, FilledRecord(0, 1, 10, w.shared));
            EXPECT_EQ(PropList_Sort(R().c, ByKey0), PROP_S_OK);
            Put(R().a, 13, [](PropHandle v) {
                ExpectCopyAnswer([&] { return PropValue_SetValue(v, PROP_TYPE_LIST_COPY, &R().c, 8); });
            });
            EXPECT_EQ(PropArray_Resize(R().d, 2), PROP_S_OK);
            {
                PropHandle r = FilledRecord(0, 1, 13, w.shared);
                Own keep(r);
                Property_Release(r);
                EXPECT_EQ(PropArray_SetItemAt(R().d, 1, r), PROP_S_OK);
            }
            Put(R().a, 14, [](PropHandle v) {
                ExpectCopyAnswer([&] { return PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &R().d, 0); });
            });
            ExpectCopyAnswer([] { return Property_Assign(R().b, R().a); });
            ExpectCopyAnswer([] { return PropValue_SetValue(R().e, PROP_TYPE_RECORD_COPY, &R().b, 0); });
            EXPECT_EQ(PropList_Clear(R().c), PROP_S_OK);
            EXPECT_EQ(PropArray_Clear(R().d), PROP_S_OK);
        },
        [](World&, bool fired) {
            ExpectCopy(R().b, R().a, Kind::Record, fired);
            ExpectCopy(HeldHandle(R().e), R().b, Kind::Record, fired);
            EXPECT_EQ(ListSize(R().c), 0u);
            EXPECT_EQ(ArraySize(R().d), 0u);
        }});

    // A chain of fixed-mode records, each holding a private copy of the
    // next under key 12 and every storage class below it, deeper than the
    // copies take on the native stack: a failure at any level, above the
    // point where the work list takes over or below it, must unwind both.
    all.push_back({"DeepFixedChainAssign",
        [](World& w) {
            MakeShared(w);
            constexpr int kLevels = 14;
            PropHandle below = nullptr;
            for (int level = 0; level < kLevels; ++level) {
                PropHandle r = MadeRecord(1);
                Own keep(r);
                FillRecord(r, 0, 100 + level, w.shared);
                if (below) {
                    Put(r, 12, [&](PropHandle v) {
                        EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &below, 0), PROP_S_OK);
                    });
                    Property_Release(below);
                }
                Property_AddRef(r);
                below = r;
            }
            R().a = w.Keep(below, Kind::Record);
            Property_Release(below);
            R().b = w.Record(0);
            R().c = w.Array();
            EXPECT_EQ(PropArray_PushBack(R().c, R().a), PROP_S_OK);
            EXPECT_EQ(PropArray_PushBack(R().c, nullptr), PROP_S_OK);
            R().d = w.Array();
        },
        [](World&) {
            ExpectCopyAnswer([] { return Property_Assign(R().b, R().a); });
            ExpectCopyAnswer([] { return PropArray_Assign(R().d, R().c); });
        },
        [](World&, bool fired) {
            const int emptied =
                ExpectCopy(R().b, R().a, Kind::Record, fired) + ExpectCopy(R().d, R().c, Kind::Array, fired);
            EXPECT_EQ(emptied, fired ? 1 : 0);
        }});
    return all;
}

enum class Failing { New, Malloc };

// Runs `work` with its nth allocation of that family failing, for n = 1, 2,
// ... (or every SweepStride()-th n) until a run makes fewer than n
// allocations. Returns the number of runs that failed one.
uint64_t Sweep(const Workload& work, Failing failing)
{
    const uint64_t stride = SweepStride();
    uint64_t failed = 0;
    {
        // GoogleTest keeps the storage of its first trace for good.
        SCOPED_TRACE("warm-up");
    }
    const int64_t new_start = LiveNewBlocks();
    const int64_t malloc_start = LiveMallocBlocks();
    for (uint64_t n = 1;; n += stride) {
        // On the stack: a string on the heap would count as a live block.
        char where[96] = {};
        char number[24] = {};
        std::to_chars(number, number + sizeof number - 1, n);
        std::snprintf(where, sizeof where, "%s %s of %s", failing == Failing::New ? "operator new" : "malloc",
                      number, work.name);
        bool fired = false;
        {
            SCOPED_TRACE(where);
            World w;
            work.setup(w);
            bool threw = false;
            {
                ScopedDisarm disarm;
                if (failing == Failing::New)
                    FailNthNew(n);
                else
                    FailNthMalloc(n);
                try {
                    work.run(w);
                } catch (const std::bad_alloc&) {
                    threw = true;
                }
                fired = AllocFailureFired();
            }
            if (failing == Failing::New)
                EXPECT_EQ(threw, fired) << "a failed operator new must leave the call";
            else
                EXPECT_FALSE(threw) << "a failed malloc is answered, never thrown";
            w.Check();
            if (!threw)
                work.verify(w, fired);
            w.ReleaseAll();
        }
        EXPECT_EQ(LiveNewBlocks(), new_start) << where;
        if (MallocCountsSupported()) {
            EXPECT_EQ(LiveMallocBlocks(), malloc_start) << where;
        }
        if (!fired || ::testing::Test::HasFailure()) {
            std::printf("%s: %s %s failures tried\n", work.name, std::to_string(failed).c_str(),
                        failing == Failing::New ? "operator new" : "malloc");
            return failed;
        }
        ++failed;
    }
}

// Names the workload in gtest's messages instead of dumping its bytes.
void PrintTo(const Workload& w, std::ostream* os) { *os << w.name; }

class FaultSweep : public ::testing::TestWithParam<Workload> {};

TEST_P(FaultSweep, EveryOperatorNewFailingInTurn)
{
    REQUIRE_NEW_FAILURES();
    EXPECT_GT(Sweep(GetParam(), Failing::New), 0u);
}

TEST_P(FaultSweep, EveryMallocFailingInTurn)
{
    REQUIRE_MALLOC_FAILURES();
    EXPECT_GT(Sweep(GetParam(), Failing::Malloc), 0u);
}

INSTANTIATE_TEST_SUITE_P(Workloads, FaultSweep, ::testing::ValuesIn(Workloads()),
                         [](const ::testing::TestParamInfo<Workload>& info) {
                             return std::string(info.param.name);
                         });

} // namespace
