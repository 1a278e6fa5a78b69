// The GDB printers (tools/gdb/proptree_printers.py) read objects from memory
// by a layout of their own constants, since the packaged library carries no
// debug information. These tests read objects the library made by those
// constants, the way the printers do, and compare with what the C interface
// answers, in every build of the suite (the Windows DLL's included).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "gdb_layout.h"
#include "proptree.h"

namespace {

namespace L = gdb_layout;

// Copies the bytes out with memcpy instead of dereferencing a cast pointer, so reading library
// memory as T breaks no aliasing or alignment rule. T has to be trivially copyable, and `addr`
// must be readable for sizeof(T) bytes, since nothing here checks it.
template <class T>
T Read(uintptr_t addr)
{
    T x;
    std::memcpy(&x, reinterpret_cast<const void*>(addr), sizeof x);
    return x;
}

uintptr_t Addr(PropHandle h) { return reinterpret_cast<uintptr_t>(h); }
// A handle points HANDLE_OFFSET bytes into its object, not at its start. The COUNTER_, VALUE_,
// RECORD_, LIST_ and ARRAY_ offsets passed to Field count from the start that this gives back,
// while HANDLE_STORED is added to the handle's own address.
uintptr_t Counter(PropHandle h) { return Addr(h) - static_cast<uintptr_t>(L::HANDLE_OFFSET); }
uintptr_t Field(PropHandle h, long long offset) { return Counter(h) + static_cast<uintptr_t>(offset); }
PropHandle HandleAt(uintptr_t addr) { return Read<PropHandle>(addr); }

// The items of a vector<PropHandle> at `addr`.
std::vector<PropHandle> VectorAt(uintptr_t addr)
{
    // Only the begin and end pointers are read, so reserved but unused capacity does not show up
    // in the result. An empty vector has both equal and yields no items.
    const auto begin = Read<uintptr_t>(addr + L::VECTOR_BEGIN);
    const auto end = Read<uintptr_t>(addr + L::VECTOR_END);
    std::vector<PropHandle> out;
    for (uintptr_t p = begin; p < end; p += sizeof(PropHandle))
        out.push_back(HandleAt(p));
    return out;
}

// One row of the header test: `kind` is the byte expected at COUNTER_KIND, and `cls` the class
// name expected at the end of the type information's name.
struct Kind {
    const char* name;
    PropResult (*create)(PropHandle*);
    int kind;
    const char* cls;
};

// Property_Create takes a mode as second argument, so these two wrappers give it the one-argument
// signature that Kind::create needs.
PropResult MapRecord(PropHandle* out) { return Property_Create(out, 0); }
PropResult FixedRecord(PropHandle* out) { return Property_Create(out, 1); }

// Both record rows expect the same kind byte and the same class; only the fixed flag tells them
// apart.
const Kind kKinds[] = {
    {"value", PropValue_Create, 1, "PropertyValueInnerObject"},
    {"map record", MapRecord, 2, "PropertyInnerObject"},
    {"fixed record", FixedRecord, 2, "PropertyInnerObject"},
    {"list", PropList_Create, 3, "PropertyListInnerObject"},
    {"array", PropArray_Create, 4, "PropertyArrayInnerObject"},
};

TEST(DebuggerLayout, EveryKindHasTheHeaderThePrintersCheck)
{
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        PropHandle h = nullptr;
        ASSERT_EQ(k.create(&h), PROP_S_OK);
        // Three AddRef calls must read back as a count of exactly 3, so a new object is expected
        // to start at zero references. PropValue_AddRef serves here for handles of every kind.
        for (int i = 0; i < 3; ++i)
            PropValue_AddRef(h);
        EXPECT_EQ(Read<int32_t>(Field(h, L::COUNTER_COUNT)), 3);
        EXPECT_EQ(Read<uint8_t>(Field(h, L::COUNTER_KIND)), k.kind);
        const bool fixed = (Read<uint8_t>(Field(h, L::COUNTER_FLAGS)) & L::FLAG_FIXED) != 0;
        EXPECT_EQ(fixed, k.create == FixedRecord);
        // A live object's handle part holds the handle itself.
        EXPECT_EQ(HandleAt(Addr(h) + L::HANDLE_STORED), h);
        // The two vtable pointers: one group, the second part leading back
        // to the first, one type information for both.
        const auto vptr1 = Read<uintptr_t>(Counter(h));
        // The handle's own address holds the second part's vtable pointer; the first part's is at
        // the very start of the object.
        const auto vptr2 = Read<uintptr_t>(Addr(h));
        EXPECT_EQ(static_cast<long long>(vptr2 - vptr1), L::VTABLE_GAP);
        // In the Itanium C++ ABI with 8-byte pointers, the word 16 bytes before a vtable's address
        // point is the signed distance from that part back to the whole object, hence minus
        // HANDLE_OFFSET. The word 8 bytes before it points to the type information.
        EXPECT_EQ(Read<int64_t>(vptr2 - 16), -L::HANDLE_OFFSET);
        const auto info = Read<uintptr_t>(vptr1 - 8);
        EXPECT_EQ(info, Read<uintptr_t>(vptr2 - 8));
        // The type information pointer is null when the library is built without RTTI; there is
        // then no name to compare.
        if (info != 0) {
            // The printers take the class from the type information's name.
            const std::string name(Read<const char*>(info + 8));
            // A mangled name puts the length before each identifier and closes a nested name with
            // E, so PropertyInnerObject gives the tail "19PropertyInnerObjectE". Comparing only
            // the tail leaves the enclosing namespaces open.
            const std::string tail = std::to_string(std::strlen(k.cls)) + k.cls + "E";
            EXPECT_EQ(name.substr(name.size() - tail.size()), tail) << name;
        }
        // Gives back the three references taken above; the release that answers 0 is the last.
        while (PropValue_Release(h) != 0) {
        }
    }
}

// The handle whose flags a sort's comparison reads, and what it saw.
PropHandle g_sorted = nullptr;
bool g_saw_sorting = false;

// The sort callback receives only the two items, so the container under test and the finding
// travel through the globals. Ordering by handle address gives a consistent strict order for the
// sort; the resulting order itself is not checked.
PropBool SeeSorting(PropHandle a, PropHandle b)
{
    if (Read<uint8_t>(Field(g_sorted, L::COUNTER_FLAGS)) & L::FLAG_SORTING)
        g_saw_sorting = true;
    return a < b;
}

TEST(DebuggerLayout, TheSortingFlagIsSetDuringASortOnly)
{
    for (bool list : {true, false}) {
        SCOPED_TRACE(list ? "list" : "array");
        PropHandle s = nullptr;
        ASSERT_EQ(list ? PropList_Create(&s) : PropArray_Create(&s), PROP_S_OK);
        PropList_AddRef(s);
        // With fewer than two items a sort could finish without calling the comparison, and
        // g_saw_sorting would stay false.
        for (int i = 0; i < 3; ++i) {
            PropHandle r = nullptr;
            ASSERT_EQ(Property_Create(&r, 0), PROP_S_OK);
            ASSERT_EQ(list ? PropList_PushBack(s, r) : PropArray_PushBack(s, r), PROP_S_OK);
        }
        g_sorted = s;
        // Reset for each container, or the list's result would carry over and let the array pass
        // unobserved.
        g_saw_sorting = false;
        EXPECT_EQ(Read<uint8_t>(Field(s, L::COUNTER_FLAGS)) & L::FLAG_SORTING, 0);
        ASSERT_EQ(list ? PropList_Sort(s, SeeSorting) : PropArray_Sort(s, SeeSorting), PROP_S_OK);
        EXPECT_TRUE(g_saw_sorting);
        EXPECT_EQ(Read<uint8_t>(Field(s, L::COUNTER_FLAGS)) & L::FLAG_SORTING, 0);
        PropList_Release(s);
    }
}

TEST(DebuggerLayout, AValueHoldsItsRecordAtTheRecordOffset)
{
    PropHandle inner = nullptr;
    ASSERT_EQ(Property_Create(&inner, 0), PROP_S_OK);
    // This reference keeps `inner` alive across the cases, because the value that shares it is
    // released at the end of its own turn.
    Property_AddRef(inner);
    const int32_t n = -7;
    const double d = 2.5;
    const char* text = "text";
    const unsigned char bytes[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // `source` is the address of the content: for text and objects that means the address of the
    // pointer or handle, not the pointer itself. Only the 16-byte inline case passes a size.
    const struct {
        int32_t type;
        const void* source;
        uint64_t size;
    } cases[] = {
        {PROP_TYPE_INLINE4_3, &n, 0},      {PROP_TYPE_INLINE8_9, &d, 0},
        {PROP_TYPE_INLINE_18, bytes, 16},  {PROP_TYPE_STRING, &text, 0},
        {PROP_TYPE_RECORD_COPY, &inner, 0}, {PROP_TYPE_SHARED_19, &inner, 0},
        {PROP_TYPE_EMPTY, nullptr, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        PropHandle v = nullptr;
        ASSERT_EQ(PropValue_Create(&v), PROP_S_OK);
        PropValue_AddRef(v);
        ASSERT_EQ(PropValue_SetValue(v, c.type, c.source, c.size), PROP_S_OK);
        PropValueRecord rec;
        ASSERT_EQ(PropValue_GetValue(v, &rec), PROP_S_OK);
        // All bytes of the record are compared, stored pointers included. `rec` starts
        // uninitialised, so PropValue_GetValue has to fill every byte for this to hold.
        EXPECT_EQ(std::memcmp(reinterpret_cast<const void*>(Field(v, L::VALUE_RECORD)), &rec, sizeof rec), 0);
        PropValue_Release(v);
    }
    Property_Release(inner);
}

// The returned value carries no reference of the caller's; the callers hand it straight to a
// record. The checks are EXPECT because ASSERT cannot be used in a function that returns a value.
PropHandle NewNumber(int32_t n)
{
    PropHandle v = nullptr;
    EXPECT_EQ(PropValue_Create(&v), PROP_S_OK);
    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &n, 0), PROP_S_OK);
    return v;
}

TEST(DebuggerLayout, AFixedRecordsSlotsAreItsVector)
{
    PropHandle r = nullptr;
    ASSERT_EQ(Property_Create(&r, 1), PROP_S_OK);
    Property_AddRef(r);
    for (uint64_t key : {0u, 1u, 4u}) // slots 2 and 3 stay null
        ASSERT_EQ(Property_SetValue(r, key, NewNumber(static_cast<int32_t>(key))), PROP_S_OK);
    uint64_t size = 0;
    ASSERT_EQ(Property_GetSize(r, &size), PROP_S_OK);
    const std::vector<PropHandle> slots = VectorAt(Field(r, L::RECORD_SLOTS));
    // Must stop the test on a mismatch, since the loop indexes `slots` up to `size`. The gaps at
    // keys 2 and 3 are expected to read as PROP_S_OK with a null handle.
    ASSERT_EQ(slots.size(), size);
    for (uint64_t key = 0; key < size; ++key) {
        PropHandle v = nullptr;
        ASSERT_EQ(Property_GetValue(r, key, &v), PROP_S_OK);
        EXPECT_EQ(slots[key], v) << key;
    }
    Property_Release(r);
}

// The map's entries, walked in order as the printers walk the tree; no more
// than `limit` steps, should the layout be wrong.
std::vector<std::pair<uint64_t, PropHandle>> TreeEntries(PropHandle r, uint64_t limit)
{
    const uintptr_t tree = Field(r, L::RECORD_MAP);
    const uintptr_t header = tree + L::MAP_HEADER;
    const auto count = Read<uint64_t>(tree + L::MAP_NODE_COUNT);
    std::vector<std::pair<uint64_t, PropHandle>> out;
    // The header is a node inside the map object, not an entry; its left link leads to the
    // smallest key. In an empty tree it leads back to the header, which ends the walk at once.
    auto node = Read<uintptr_t>(header + L::TREE_LEFT);
    for (uint64_t i = 0; i < count && i < limit && node != header && node != 0; ++i) {
        out.emplace_back(Read<uint64_t>(node + L::TREE_KEY), HandleAt(node + L::TREE_VALUE));
        // The next key is the leftmost node of the right subtree if there is one; otherwise it is
        // the first ancestor reached from a left child.
        if (auto right = Read<uintptr_t>(node + L::TREE_RIGHT)) {
            node = right;
            while (auto left = Read<uintptr_t>(node + L::TREE_LEFT))
                node = left;
        } else {
            auto parent = Read<uintptr_t>(node + L::TREE_PARENT);
            while (node == Read<uintptr_t>(parent + L::TREE_RIGHT)) {
                node = parent;
                parent = Read<uintptr_t>(node + L::TREE_PARENT);
            }
            // Guards the case where the root is also the largest key. With a single entry, the
            // climb goes from the root to the header, and `parent` becomes the root again; the
            // header's right link equals it, so `node` stays on the header and the walk ends.
            // Without the check it would return to the root.
            if (Read<uintptr_t>(node + L::TREE_RIGHT) != parent)
                node = parent;
        }
    }
    return out;
}

TEST(DebuggerLayout, AMapRecordsTreeWalksInKeyOrder)
{
    std::mt19937_64 rng(5);
    for (int keys : {0, 1, 2, 3, 50}) {
        SCOPED_TRACE(keys);
        PropHandle r = nullptr;
        ASSERT_EQ(Property_Create(&r, 0), PROP_S_OK);
        Property_AddRef(r);
        std::map<uint64_t, PropHandle> model;
        for (int i = 0; i < keys; ++i) {
            // Every third key lies at the top of the range (i = 0 gives UINT64_MAX, i = 3 gives
            // UINT64_MAX - 3), so a signed comparison of keys would show. The random keys may
            // repeat; a repeat replaces the earlier value in both the record and the model.
            const uint64_t key = i % 3 == 0 ? UINT64_MAX - static_cast<uint64_t>(i) : rng() % 1000;
            // Null values, at i = 3, 10, 17 and so on, still count as entries and must appear in
            // the walk.
            PropHandle v = i % 7 == 3 ? nullptr : NewNumber(i);
            ASSERT_EQ(Property_SetValue(r, key, v), PROP_S_OK);
            model[key] = v;
        }
        // Some erased, so the tree has been rebalanced.
        for (auto it = model.begin(); it != model.end();) {
            if (rng() % 4 == 0) {
                ASSERT_EQ(Property_DeleteKey(r, it->first), PROP_S_OK);
                it = model.erase(it);
            } else {
                ++it;
            }
        }
        uint64_t size = 0;
        ASSERT_EQ(Property_GetSize(r, &size), PROP_S_OK);
        EXPECT_EQ(Read<uint64_t>(Field(r, L::RECORD_MAP) + L::MAP_NODE_COUNT), size);
        const std::vector<std::pair<uint64_t, PropHandle>> want(model.begin(), model.end());
        // The limit of size + 1 leaves room for one entry too many, so an overlong walk shows as a
        // mismatch instead of being cut to the right length.
        EXPECT_EQ(TreeEntries(r, size + 1), want);
        Property_Release(r);
    }
}

TEST(DebuggerLayout, AListsRingRunsFromItsSentinel)
{
    PropHandle l = nullptr;
    ASSERT_EQ(PropList_Create(&l), PROP_S_OK);
    PropList_AddRef(l);
    for (int i = 0; i < 6; ++i) {
        PropHandle r = nullptr;
        if (i != 2) {
            ASSERT_EQ(Property_Create(&r, 0), PROP_S_OK);
        }
        // Even i go to the back and odd i to the front, giving 5, 3, 1, 0, null, 4. Erasing index
        // 1 then removes 3 and leaves five items, with the null at index 3.
        ASSERT_EQ(i % 2 ? PropList_PushFront(l, r) : PropList_PushBack(l, r), PROP_S_OK);
    }
    ASSERT_EQ(PropList_EraseAt(l, 1), PROP_S_OK);
    uint64_t size = 0;
    ASSERT_EQ(PropList_GetSize(l, &size), PROP_S_OK);
    EXPECT_EQ(Read<uint64_t>(Field(l, L::LIST_COUNT)), size);
    const uintptr_t sentinel = Field(l, L::LIST_SENTINEL);
    auto node = Read<uintptr_t>(sentinel + L::LIST_NODE_NEXT);
    for (uint64_t i = 0; i < size; ++i) {
        // Reaching the sentinel early must stop the test, because it is part of the list object
        // and not a node with an item to read.
        ASSERT_NE(node, sentinel) << i;
        PropHandle item = nullptr;
        ASSERT_EQ(PropList_GetItemAt(l, i, &item), PROP_S_OK);
        EXPECT_EQ(HandleAt(node + L::LIST_NODE_ITEM), item) << i;
        node = Read<uintptr_t>(node + L::LIST_NODE_NEXT);
    }
    // After exactly `size` steps the ring has to close, which rules out extra nodes behind the
    // last item.
    EXPECT_EQ(node, sentinel);
    PropList_Release(l);
}

TEST(DebuggerLayout, AnArraysItemsAreItsVector)
{
    PropHandle a = nullptr;
    ASSERT_EQ(PropArray_Create(&a), PROP_S_OK);
    PropArray_AddRef(a);
    ASSERT_EQ(PropArray_Reserve(a, 10), PROP_S_OK); // capacity beyond the size
    for (int i = 0; i < 4; ++i) {
        PropHandle r = nullptr;
        if (i != 1) {
            ASSERT_EQ(Property_Create(&r, 1), PROP_S_OK);
        }
        ASSERT_EQ(PropArray_PushBack(a, r), PROP_S_OK);
    }
    uint64_t size = 0;
    ASSERT_EQ(PropArray_GetSize(a, &size), PROP_S_OK);
    // Four items are pushed after reserving ten, so a read that ran to the capacity would give a
    // wrong count here. The null at index 1 has to keep its place.
    const std::vector<PropHandle> items = VectorAt(Field(a, L::ARRAY_ITEMS));
    ASSERT_EQ(items.size(), size);
    for (uint64_t i = 0; i < size; ++i) {
        PropHandle item = nullptr;
        ASSERT_EQ(PropArray_GetItemAt(a, i, &item), PROP_S_OK);
        EXPECT_EQ(items[i], item) << i;
    }
    PropArray_Release(a);
}

} // namespace
