// The record-level typed helpers (PropTyped_Record*), the sequence helpers
// that append a new record, and the sorts with a context, from C++. The C89
// side of the same helpers runs in typed_helpers_check.c.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "proptree_typed.h"
#include "support/test_util.h"

using namespace proptest;

namespace {

// The key's value handle without inserting the key (null when absent).
PropHandle ValueAt(PropHandle rec, uint64_t key)
{
    // The existence check keeps an absent key away from RecordGet. The tests compare RecordSize
    // before and after refused calls, so a lookup that added the key would spoil those counts.
    if (Property_IsKeyExists(rec, key) != PROP_S_OK)
        return nullptr;
    return RecordGet(rec, key);
}

// If the type cannot be read, the EXPECT records a failure and the function still returns. An
// output left unwritten then gives -1, so the caller's comparison with a real id fails too.
int32_t TypeAt(PropHandle rec, uint64_t key)
{
    int32_t type = -1;
    EXPECT_EQ(PropValue_GetType(ValueAt(rec, key), &type), PROP_S_OK);
    return type;
}

// In UTF-16, 0xD83D 0xDE00 is a surrogate pair: one character in two units. The text is therefore
// three characters but four units before the terminator, and the expected length of 4 counts
// units.
const PropWChar kWide[] = {0x41, 0x263A, 0xD83D, 0xDE00, 0};

// ---- Setters and getters, each type, both modes --------------------------

TEST(TypedRecordHelpers, EachSetterStoresANewValueUnderItsIdAndTheGetterReadsItBack)
{
    for (PropBool fixed : {PropBool(1), PropBool(0)}) {
        SCOPED_TRACE(fixed ? "fixed" : "map");
        PropHandle rec = NewRecord(fixed);
        Ref keep(rec);

        ASSERT_EQ(PropTyped_RecordSetString(rec, 0, "Dune"), PROP_S_OK);
        ASSERT_EQ(PropTyped_RecordSetWString(rec, 1, kWide), PROP_S_OK);
        // The numbers sit at the edges of their types: UINT64_MAX would turn into -1 if it passed
        // through a signed 64-bit number, and -0.0 loses its sign if it is rebuilt from an
        // integer.
        ASSERT_EQ(PropTyped_RecordSetInt64(rec, 2, INT64_MIN), PROP_S_OK);
        ASSERT_EQ(PropTyped_RecordSetUInt64(rec, 3, UINT64_MAX), PROP_S_OK);
        ASSERT_EQ(PropTyped_RecordSetDouble(rec, 4, -0.0), PROP_S_OK);
        EXPECT_EQ(TypeAt(rec, 0), PROP_TYPE_STRING);
        EXPECT_EQ(TypeAt(rec, 1), PROP_TYPE_WSTRING);
        EXPECT_EQ(TypeAt(rec, 2), PROP_TYPE_INLINE8_5);
        EXPECT_EQ(TypeAt(rec, 3), PROP_TYPE_INLINE8_6);
        EXPECT_EQ(TypeAt(rec, 4), PROP_TYPE_INLINE8_9);
        for (uint64_t key = 0; key < 5; ++key)
            EXPECT_EQ(RefCount(ValueAt(rec, key)), 1) << "the record holds the only reference, key " << key;

        const char* text = nullptr;
        uint64_t length = 99;
        ASSERT_EQ(PropTyped_RecordGetString(rec, 0, &text, &length), PROP_S_OK);
        EXPECT_EQ(std::string(text, length), "Dune");
        // The length leaves out the terminator, which must still stand right behind the text so
        // that the pointer also works as a C string.
        EXPECT_EQ(text[length], '\0');
        const PropWChar* wide = nullptr;
        ASSERT_EQ(PropTyped_RecordGetWString(rec, 1, &wide, &length), PROP_S_OK);
        ASSERT_EQ(length, 4u);
        // sizeof kWide takes in the closing zero unit, so this compares the terminator as well as
        // the four units of text.
        EXPECT_EQ(std::memcmp(wide, kWide, sizeof kWide), 0);
        ASSERT_EQ(PropTyped_RecordGetString(rec, 0, &text, nullptr), PROP_S_OK); // length optional
        int64_t i = 0;
        uint64_t u = 0;
        // Starts at 1 so that a getter which reports success without writing fails the check for
        // zero below.
        double d = 1;
        ASSERT_EQ(PropTyped_RecordGetInt64(rec, 2, &i), PROP_S_OK);
        EXPECT_EQ(i, INT64_MIN);
        ASSERT_EQ(PropTyped_RecordGetUInt64(rec, 3, &u), PROP_S_OK);
        EXPECT_EQ(u, UINT64_MAX);
        ASSERT_EQ(PropTyped_RecordGetDouble(rec, 4, &d), PROP_S_OK);
        // Negative zero compares equal to 0.0, so the comparison alone would accept a lost sign;
        // signbit tells the two apart.
        EXPECT_TRUE(d == 0.0 && std::signbit(d));
    }
}

// Runs one table of setter and getter pairs against a single key. Identity and reference counts
// tell the modes apart: a copy is a different handle and leaves the source's count alone, while a
// shared object is the same handle with one more reference.
TEST(TypedRecordHelpers, ObjectSettersCopyOrShareByKindAndGettersGiveTheHeldObject)
{
    PropHandle rec = NewRecord(0);
    Ref keep(rec);
    PropHandle inner = NewRecord(1);
    Ref keep_inner(inner);
    ASSERT_EQ(PropTyped_RecordSetInt64(inner, 0, 7), PROP_S_OK);
    PropHandle list = NewList();
    Ref keep_list(list);
    // The new record goes straight into the list with no Ref of its own, so from here on the list
    // is what keeps it alive.
    ASSERT_EQ(PropList_PushBack(list, NewRecord(1)), PROP_S_OK);
    PropHandle array = NewArray();
    Ref keep_array(array);
    ASSERT_EQ(PropArray_PushBack(array, NewRecord(0)), PROP_S_OK);

    struct Case {
        const char* what;
        PropResult (*set)(PropHandle, uint64_t, PropHandle);
        PropResult (*get)(PropHandle, uint64_t, PropHandle*);
        PropHandle object;
        int32_t id;
        bool shared;
    };
    const Case cases[] = {
        {"record copy", PropTyped_RecordSetRecordCopy, PropTyped_RecordGetRecord, inner, PROP_TYPE_RECORD_COPY, false},
        {"list copy", PropTyped_RecordSetListCopy, PropTyped_RecordGetList, list, PROP_TYPE_LIST_COPY, false},
        {"array copy", PropTyped_RecordSetArrayCopy, PropTyped_RecordGetArray, array, PROP_TYPE_ARRAY_COPY, false},
        {"record shared", PropTyped_RecordSetRecordShared, PropTyped_RecordGetRecord, inner, PROP_TYPE_SHARED_17, true},
        {"list shared", PropTyped_RecordSetListShared, PropTyped_RecordGetList, list, PROP_TYPE_SHARED_20, true},
        {"array shared", PropTyped_RecordSetArrayShared, PropTyped_RecordGetArray, array, PROP_TYPE_SHARED_19, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Read afresh on each pass, because storing under key 5 also drops the previous pass's
        // value. When the shared list replaces the shared record, for example, the record loses
        // the reference that value held, and the list's count is measured from its own starting
        // point.
        const int32_t before = RefCount(c.object);
        ASSERT_EQ(c.set(rec, 5, c.object), PROP_S_OK);
        EXPECT_EQ(TypeAt(rec, 5), c.id);
        PropHandle got = kUntouched;
        ASSERT_EQ(c.get(rec, 5, &got), PROP_S_OK);
        if (c.shared) {
            EXPECT_EQ(got, c.object);
            // With one reference held by the test, sharing takes the count from 1 to 2: the stored
            // value owns the second.
            EXPECT_EQ(RefCount(c.object), before + 1);
        } else {
            EXPECT_NE(got, c.object);
            EXPECT_EQ(RefCount(c.object), before);
            EXPECT_EQ(RefCount(got), 1); // the value's private copy
        }
    }
    // The kinds do not cross: a key holding a list gives no record or array.
    PropHandle got = kUntouched;
    // Key 6 is new, so key 5 keeps its shared array. The map-mode record now has two entries,
    // which is the size the self-copy below starts from.
    ASSERT_EQ(PropTyped_RecordSetListCopy(rec, 6, list), PROP_S_OK);
    EXPECT_EQ(PropTyped_RecordGetRecord(rec, 6, &got), PROP_E_INVALIDARG);
    EXPECT_EQ(PropTyped_RecordGetArray(rec, 6, &got), PROP_E_INVALIDARG);
    EXPECT_EQ(got, kUntouched);

    // A record copied into itself holds what it held before the call.
    const uint64_t size = RecordSize(rec);
    // The copy has to be complete before key 9 is stored. The record holds keys 5 and 6 at this
    // point, so the copy has size 2 and no key 9, although the record itself ends with three
    // entries. Storing first would make the copy contain its own key.
    ASSERT_EQ(PropTyped_RecordSetRecordCopy(rec, 9, rec), PROP_S_OK);
    ASSERT_EQ(PropTyped_RecordGetRecord(rec, 9, &got), PROP_S_OK);
    EXPECT_EQ(RecordSize(got), size);
    EXPECT_EQ(Property_IsKeyExists(got, 9), PROP_E_INVALIDARG);
}

TEST(TypedRecordHelpers, ASetterReplacesWhatTheKeyHeldAndGivesItBack)
{
    PropHandle rec = NewRecord(1);
    Ref keep(rec);
    ASSERT_EQ(PropTyped_RecordSetString(rec, 1, "old"), PROP_S_OK);
    PropHandle old = ValueAt(rec, 1);
    // The extra reference keeps the old value alive past its replacement. Without it the setter
    // would drop the last reference, and reading the count of old afterwards would touch a
    // destroyed object.
    PropValue_AddRef(old);
    EXPECT_EQ(RefCount(old), 2);
    ASSERT_EQ(PropTyped_RecordSetInt64(rec, 1, 42), PROP_S_OK);
    EXPECT_EQ(RefCount(old), 1); // only ours is left
    // The setter puts a new value under the key instead of rewriting the old one in place, so
    // anyone still holding the old handle keeps seeing the string.
    EXPECT_NE(ValueAt(rec, 1), old);
    PropValue_Release(old);
    int64_t x = 0;
    ASSERT_EQ(PropTyped_RecordGetInt64(rec, 1, &x), PROP_S_OK);
    EXPECT_EQ(x, 42);
}

// ---- Refusals ------------------------------------------------------------

TEST(TypedRecordHelpers, GettersRefuseWithoutInsertingTheKeyOrWriting)
{
    for (PropBool fixed : {PropBool(1), PropBool(0)}) {
        SCOPED_TRACE(fixed ? "fixed" : "map");
        PropHandle rec = NewRecord(fixed);
        Ref keep(rec);
        ASSERT_EQ(PropTyped_RecordSetString(rec, 0, "text"), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(rec, 1, nullptr), PROP_S_OK);     // a null entry
        // The entry is a bare record, not a value that holds one. Even the record getter must
        // refuse it, because the typed getters read only through a value.
        ASSERT_EQ(Property_SetValue(rec, 2, NewRecord(1)), PROP_S_OK); // not a value
        ASSERT_EQ(PropTyped_RecordSetDouble(rec, 3, 2.5), PROP_S_OK);
        // Taken after the setup, so any key added by a refused getter shows up as a larger size.
        // That matters most for keys 7 and 1000, which are absent.
        const uint64_t size = RecordSize(rec);

        struct Case {
            uint64_t key;
            PropResult want;
        };
        // absent (within and beyond the fixed-mode slots), null, not a value,
        // a value of another type
        const Case cases[] = {{7, PROP_E_INVALIDARG}, {1000, PROP_E_INVALIDARG}, {1, PROP_E_INVALIDARG},
                              {2, PROP_E_INVALIDARG}, {0, PROP_E_INVALIDARG}};
        for (const Case& c : cases) {
            SCOPED_TRACE(c.key);
            // Each output starts with a known mark. A refused getter must leave it alone, so the
            // marks are checked together after the six calls.
            int64_t i = 5;
            uint64_t u = 5;
            double d = 5;
            PropHandle h = kUntouched;
            EXPECT_EQ(PropTyped_RecordGetInt64(rec, c.key, &i), c.want);
            EXPECT_EQ(PropTyped_RecordGetUInt64(rec, c.key, &u), c.want);
            EXPECT_EQ(PropTyped_RecordGetDouble(rec, c.key, &d), c.want);
            EXPECT_EQ(PropTyped_RecordGetRecord(rec, c.key, &h), c.want);
            EXPECT_EQ(PropTyped_RecordGetList(rec, c.key, &h), c.want);
            EXPECT_EQ(PropTyped_RecordGetArray(rec, c.key, &h), c.want);
            EXPECT_TRUE(i == 5 && u == 5 && d == 5 && h == kUntouched);
        }
        const char* text = "untouched";
        const PropWChar* wide = kWide;
        uint64_t length = 5;
        // The string getters have their own calls outside the table because key 0 does hold a
        // string. The narrow getter is given the double at key 3, and the wide one is given the
        // narrow string at key 0.
        EXPECT_EQ(PropTyped_RecordGetString(rec, 3, &text, &length), PROP_E_INVALIDARG);
        EXPECT_EQ(PropTyped_RecordGetString(rec, 7, &text, &length), PROP_E_INVALIDARG);
        EXPECT_EQ(PropTyped_RecordGetWString(rec, 0, &wide, &length), PROP_E_INVALIDARG);
        EXPECT_EQ(PropTyped_RecordGetWString(rec, 7, &wide, &length), PROP_E_INVALIDARG);
        EXPECT_TRUE(std::strcmp(text, "untouched") == 0 && wide == kWide && length == 5);
        EXPECT_EQ(RecordSize(rec), size) << "no key inserted";
        EXPECT_EQ(Property_IsKeyExists(rec, 7), PROP_E_INVALIDARG);

        // A null output is refused before the key is looked at.
        EXPECT_EQ(PropTyped_RecordGetString(rec, 0, nullptr, &length), PROP_E_INVALIDARG);
        // Key 3 holds a double, so the type matches and the null output is the only reason left to
        // refuse.
        EXPECT_EQ(PropTyped_RecordGetDouble(rec, 3, nullptr), PROP_E_INVALIDARG);
        // Key 8 is absent as well as the output being null. The size check that follows shows that
        // this double refusal adds no entry either.
        EXPECT_EQ(PropTyped_RecordGetRecord(rec, 8, nullptr), PROP_E_INVALIDARG);
        EXPECT_EQ(length, 5u);
        EXPECT_EQ(RecordSize(rec), size);
    }
}

// Passes null, a value and a list where a record belongs. Some calls carry a second bad argument
// on purpose: the handle error must win over the argument error, which fixes the order of the
// checks inside the helpers.
TEST(TypedRecordHelpers, AHandleThatIsNoRecordIsRefusedFirst)
{
    PropHandle value = NewValue();
    PropValue_AddRef(value);
    PropHandle list = NewList();
    Ref keep_list(list);
    PropHandle rec = NewRecord(0);
    Ref keep(rec);
    for (PropHandle bad : {PropHandle(nullptr), value, list}) {
        int64_t i = 5;
        PropHandle h = kUntouched;
        const char* text = nullptr;
        // The null text alone would give PROP_E_INVALIDARG, as it does on a real record. Getting
        // PROP_E_INVALIDHANDLE shows that the record handle is examined before the text.
        EXPECT_EQ(PropTyped_RecordSetString(bad, 0, nullptr), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetWString(bad, 0, kWide), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetInt64(bad, 0, 1), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetUInt64(bad, 0, 1), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetDouble(bad, 0, 1), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetRecordCopy(bad, 0, rec), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordSetListShared(bad, 0, list), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordGetInt64(bad, 0, nullptr), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordGetInt64(bad, 0, &i), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordGetString(bad, 0, &text, nullptr), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_RecordGetList(bad, 0, &h), PROP_E_INVALIDHANDLE);
        EXPECT_TRUE(i == 5 && h == kUntouched && text == nullptr);
    }
    // The value and the list passed as the wrong handle must come through unchanged: the value
    // still empty, the list still without items.
    EXPECT_EQ(ValueRecord(value).type, PROP_TYPE_EMPTY);
    EXPECT_EQ(ListSize(list), 0u);
    PropValue_Release(value);
}

TEST(TypedRecordHelpers, ARefusedSetterLeavesTheKeyAsItWas)
{
    PropHandle rec = NewRecord(0);
    Ref keep(rec);
    ASSERT_EQ(PropTyped_RecordSetInt64(rec, 1, 11), PROP_S_OK);
    PropHandle held = ValueAt(rec, 1);
    PropHandle list = NewList();
    Ref keep_list(list);
    PropHandle array = NewArray();
    Ref keep_array(array);
    // Counted after the containers and the first value exist, so the refused setters must add up
    // to zero blocks. Where the counts are not supported the zero is a filler, and the comparison
    // at the end is skipped.
    const int64_t baseline = NewCountsSupported() ? LiveNewBlocks() : 0;

    EXPECT_EQ(PropTyped_RecordSetString(rec, 1, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropTyped_RecordSetWString(rec, 1, nullptr), PROP_E_INVALIDARG);
    // A null object is reported as a bad handle, whereas a null string is a bad argument. Callers
    // that tell the codes apart depend on this difference.
    EXPECT_EQ(PropTyped_RecordSetRecordCopy(rec, 1, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetRecordCopy(rec, 1, list), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetListCopy(rec, 1, array), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetArrayCopy(rec, 1, rec), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetRecordShared(rec, 1, array), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetListShared(rec, 1, rec), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_RecordSetArrayShared(rec, 1, held), PROP_E_INVALIDHANDLE); // a value is no array
    // Key 2 does not exist yet. This covers the other half of the rule: a refused setter must not
    // create the key, just as it must not replace the value under key 1.
    EXPECT_EQ(PropTyped_RecordSetString(rec, 2, nullptr), PROP_E_INVALIDARG);

    // The same handle with a count of 1 means that the value was neither swapped for an equal one
    // nor left with a stray reference.
    EXPECT_EQ(ValueAt(rec, 1), held);
    EXPECT_EQ(RefCount(held), 1);
    int64_t x = 0;
    EXPECT_EQ(PropTyped_RecordGetInt64(rec, 1, &x), PROP_S_OK);
    EXPECT_EQ(x, 11);
    EXPECT_EQ(RecordSize(rec), 1u) << "no key added";
    EXPECT_EQ(RefCount(list), 1);
    EXPECT_EQ(RefCount(array), 1);
    if (NewCountsSupported()) {
        EXPECT_EQ(LiveNewBlocks(), baseline);
    }
}

// ---- Allocation failures -------------------------------------------------

// Every operator new of the call failing in turn: the key keeps its old
// value, the source is unchanged and nothing the call made is left.
TEST(TypedRecordHelpers, AnAllocationFailureStoresNothingAndLeaksNothing)
{
    REQUIRE_NEW_FAILURES();
    // The baseline is taken outside the inner block and compared after it closes. By then the Ref
    // objects have let go of their records, so any difference is a block that some failed call
    // left behind.
    const int64_t baseline = LiveNewBlocks();
    {
        PropHandle source = NewRecord(0);
        Ref keep_source(source);
        ASSERT_EQ(PropTyped_RecordSetString(source, 0, "a"), PROP_S_OK);
        // Gives the source a string and a nested record, so the copy case works on more than a
        // flat record.
        ASSERT_EQ(PropTyped_RecordSetRecordCopy(source, 1, source), PROP_S_OK);

        struct Case {
            const char* what;
            // A plain function pointer, as used in the other table, would not do here: the two
            // record cases capture the source handle, and only a lambda without captures converts
            // to a pointer.
            std::function<PropResult(PropHandle)> set;
        };
        const Case cases[] = {
            {"string", [](PropHandle r) { return PropTyped_RecordSetString(r, 4, "new"); }},
            {"int64", [](PropHandle r) { return PropTyped_RecordSetInt64(r, 4, 1); }},
            {"record copy", [&](PropHandle r) { return PropTyped_RecordSetRecordCopy(r, 4, source); }},
            {"record shared", [&](PropHandle r) { return PropTyped_RecordSetRecordShared(r, 4, source); }},
        };
        for (PropBool fixed : {PropBool(1), PropBool(0)}) {
            for (const Case& c : cases) {
                PropHandle rec = NewRecord(fixed);
                Ref keep(rec);
                ASSERT_EQ(PropTyped_RecordSetInt64(rec, 4, 99), PROP_S_OK);
                PropHandle held = ValueAt(rec, 4);
                int64_t before = 0; // taken in the run: the two std::function objects are live by then
                const int32_t source_count = RefCount(source);
                // The first function is repeated with a later allocation failing each time, and
                // the second checks the state after each failed run. The final run meets no
                // failure and stores the value, so all the failed runs must find the same old
                // value in place.
                const uint64_t failures = ForEachNewFailure(
                    [&] {
                        before = LiveNewBlocks();
                        c.set(rec);
                    },
                    [&](uint64_t) {
                        EXPECT_EQ(ValueAt(rec, 4), held) << c.what;
                        // Storing key 4 in fixed mode gives slots 0 to 4, hence a size of 5, while
                        // the map holds just the one entry.
                        EXPECT_EQ(RecordSize(rec), fixed ? 5u : 1u) << c.what;
                        EXPECT_EQ(RefCount(source), source_count) << c.what;
                        EXPECT_EQ(LiveNewBlocks(), before) << c.what;
                    });
                // Guards against an empty test: with no failure provoked, the checks above would
                // not have run at all.
                EXPECT_GT(failures, 0u) << c.what;
                EXPECT_NE(ValueAt(rec, 4), held) << c.what << ": the last run stores";
            }
        }
        // The map's node comes last: a new key failing there is not added.
        PropHandle rec = NewRecord(0);
        Ref keep(rec);
        // Two runs fail, first at the value and then at the node, and the size stays 0 after both.
        // The third run succeeds and adds key 8, which is why the size is checked only after
        // failures.
        const uint64_t failures = ForEachNewFailure([&] { PropTyped_RecordSetDouble(rec, 8, 1.0); },
                                                    [&](uint64_t) { EXPECT_EQ(RecordSize(rec), 0u); });
        EXPECT_EQ(failures, 2u); // the value, the node
    }
    EXPECT_EQ(LiveNewBlocks(), baseline);
}

TEST(TypedRecordHelpers, AStringWhoseBufferCannotBeHadIsNotStored)
{
    // The text of a string is held in a malloc buffer, apart from the objects made with operator
    // new, so this path needs its own kind of failure. It is reported as PROP_E_OUTOFMEMORY.
    REQUIRE_MALLOC_FAILURES();
    const int64_t baseline = NewCountsSupported() ? LiveNewBlocks() : 0;
    {
        PropHandle rec = NewRecord(0);
        Ref keep(rec);
        ASSERT_EQ(PropTyped_RecordSetInt64(rec, 1, 5), PROP_S_OK);
        PropHandle held = ValueAt(rec, 1);
        const int64_t mallocs = LiveMallocBlocks();
        // Disarms on the way out of the block, so that a pending failure cannot reach code that
        // runs after this test.
        ScopedDisarm disarm;
        FailNthMalloc(1);
        EXPECT_EQ(PropTyped_RecordSetString(rec, 1, "lost"), PROP_E_OUTOFMEMORY);
        // Confirms that the armed failure was really used up. Otherwise an error code from some
        // other cause could pass for the one under test.
        EXPECT_TRUE(AllocFailureFired());
        // The first failure has been spent, so it is armed again for the wide string. That call
        // uses the absent key 2, and the size of 1 below shows that the key was not added.
        FailNthMalloc(1);
        EXPECT_EQ(PropTyped_RecordSetWString(rec, 2, kWide), PROP_E_OUTOFMEMORY);
        // Comes before the checks, because they may allocate memory themselves and must not meet a
        // failure meant for the helper.
        DisarmAllocFailures();
        EXPECT_EQ(ValueAt(rec, 1), held);
        EXPECT_EQ(RecordSize(rec), 1u);
        EXPECT_EQ(LiveMallocBlocks(), mallocs);
    }
    if (NewCountsSupported()) {
        EXPECT_EQ(LiveNewBlocks(), baseline);
    }
}

// A fixed-mode key past the slot limit throws from Property_SetValue; the
// helper lets the value it made go before the exception leaves it.
TEST(TypedRecordHelpers, AnExceptionFromTheStoreLeavesNoValueBehind)
{
    const int64_t baseline = NewCountsSupported() ? LiveNewBlocks() : 0;
    {
        PropHandle rec = NewRecord(1);
        Ref keep(rec);
        EXPECT_THROW(PropTyped_RecordSetString(rec, uint64_t(1) << 62, "far"), std::length_error);
        // Fixed mode needs key + 1 slots, and for UINT64_MAX that sum wraps to 0. The largest key
        // must still end in length_error and not pass as a tiny size.
        EXPECT_THROW(PropTyped_RecordSetInt64(rec, UINT64_MAX, 1), std::length_error);
        EXPECT_EQ(RecordSize(rec), 0u);
    }
    if (NewCountsSupported()) {
        EXPECT_EQ(LiveNewBlocks(), baseline);
    }
}

// ---- New records appended -------------------------------------------------

TEST(TypedSequenceHelpers, PushBackNewAppendsARecordInTheModeAskedHeldOnlyByTheContainer)
{
    PropHandle list = NewList();
    Ref keep_list(list);
    PropHandle array = NewArray();
    Ref keep_array(array);
    // Starting from one null item makes the position visible: a record put at the front would not
    // be the last item. The final sizes are this item plus three records, 4 in all.
    ASSERT_EQ(PropList_PushBack(list, nullptr), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(array, nullptr), PROP_S_OK);
    // 0x80 stands for a true value other than 1. Any nonzero byte asks for fixed mode, and
    // Property_IsFixed must still answer with exactly 1.
    for (PropBool fixed : {PropBool(1), PropBool(0), PropBool(0x80)}) {
        PropHandle a = kUntouched;
        PropHandle b = kUntouched;
        ASSERT_EQ(PropTyped_ListPushBackNew(list, fixed, &a), PROP_S_OK);
        ASSERT_EQ(PropTyped_ArrayPushBackNew(array, fixed, &b), PROP_S_OK);
        EXPECT_EQ(ListItems(list).back(), a);
        EXPECT_EQ(ArrayItems(array).back(), b);
        for (PropHandle r : {a, b}) {
            EXPECT_EQ(Property_IsFixed(r), fixed ? 1u : 0u);
            // The handle written to the output is borrowed: the container owns the single
            // reference, so the caller must not release it and needs its own reference to keep the
            // record beyond the container.
            EXPECT_EQ(RefCount(r), 1);
            EXPECT_EQ(RecordSize(r), 0u);
        }
        EXPECT_EQ(PropTyped_RecordSetInt64(a, 0, 1), PROP_S_OK); // usable at once
    }
    EXPECT_EQ(ListSize(list), 4u);
    EXPECT_EQ(ArraySize(array), 4u);
}

TEST(TypedSequenceHelpers, PushBackNewRefusesWithoutAppendingOrLeaking)
{
    const int64_t baseline = NewCountsSupported() ? LiveNewBlocks() : 0;
    {
        PropHandle list = NewList();
        Ref keep_list(list);
        PropHandle array = NewArray();
        Ref keep_array(array);
        PropHandle rec = NewRecord(1);
        Ref keep(rec);
        PropHandle out = kUntouched;
        EXPECT_EQ(PropTyped_ListPushBackNew(nullptr, 1, &out), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_ListPushBackNew(array, 1, &out), PROP_E_INVALIDHANDLE);
        // Both the handle and the output are bad here, and the handle error is expected, the same
        // order of checks as in the record helpers.
        EXPECT_EQ(PropTyped_ListPushBackNew(rec, 1, nullptr), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_ArrayPushBackNew(nullptr, 1, &out), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_ArrayPushBackNew(list, 1, &out), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(PropTyped_ListPushBackNew(list, 1, nullptr), PROP_E_INVALIDARG);
        EXPECT_EQ(PropTyped_ArrayPushBackNew(array, 0, nullptr), PROP_E_INVALIDARG);
        EXPECT_EQ(out, kUntouched);
        EXPECT_EQ(ListSize(list), 0u);
        EXPECT_EQ(ArraySize(array), 0u);
        EXPECT_EQ(RecordSize(rec), 0u);
    }
    if (NewCountsSupported()) {
        EXPECT_EQ(LiveNewBlocks(), baseline);
    }
}

TEST(TypedSequenceHelpers, PushBackNewFailingInEveryAllocationAppendsNothing)
{
    REQUIRE_NEW_FAILURES();
    const int64_t baseline = LiveNewBlocks();
    {
        PropHandle list = NewList();
        Ref keep_list(list);
        PropHandle array = NewArray();
        Ref keep_array(array);
        PropHandle out = kUntouched;
        EXPECT_EQ(ForEachNewFailure([&] { PropTyped_ListPushBackNew(list, 1, &out); },
                                    [&](uint64_t) {
                                        EXPECT_EQ(ListSize(list), 0u);
                                        EXPECT_EQ(out, kUntouched);
                                    }),
                  2u); // the record, the node
        // Only the size is checked this time. The successful last run on the list has already
        // written a record handle to out, so it no longer holds the untouched mark.
        EXPECT_EQ(ForEachNewFailure([&] { PropTyped_ArrayPushBackNew(array, 0, &out); },
                                    [&](uint64_t) { EXPECT_EQ(ArraySize(array), 0u); }),
                  2u); // the record, the storage
        // One item each, from the final run without a failure; the failed runs before it
        // contributed nothing.
        EXPECT_EQ(ListSize(list), 1u);
        EXPECT_EQ(ArraySize(array), 1u);
    }
    EXPECT_EQ(LiveNewBlocks(), baseline);
}

// ---- Sorting with a context -------------------------------------------------

struct Order {
    // The key and the direction are what the caller chooses. The call count is written by the
    // ordering function, which shows that the context arrives as the caller's own object and not
    // as a copy.
    uint64_t key;
    bool descending;
    int calls;
};

PropBool ByKey(PropHandle a, PropHandle b, void* context)
{
    Order* order = static_cast<Order*>(context);
    ++order->calls;
    // Both start at 0, and a refused getter writes nothing, so a record without the key sorts as
    // if it held 0.
    int64_t x = 0;
    int64_t y = 0;
    PropTyped_RecordGetInt64(a, order->key, &x);
    PropTyped_RecordGetInt64(b, order->key, &y);
    // Descending order swaps the operands and does not negate the result. For two equal keys, say
    // 1 and 1, both forms give false, as a strict ordering must; the negation of x < y would give
    // true both ways and break the sort.
    return order->descending ? y < x : x < y;
}

// Reads what the slot points to at this moment on the calling thread. Outside any sort the tests
// expect null here.
const struct proptree_detail_typed_order* Slot() { return *proptree_detail_typed_order_slot(); }

// Records (key 0, key 1) from the rows; rows[i] = {k0, k1}.
void Fill(PropHandle seq, bool array, const std::vector<std::pair<int, int>>& rows)
{
    // A failed ASSERT returns from this helper only, not from the test that called it, so the test
    // goes on with a partly filled container.
    for (const auto& row : rows) {
        PropHandle r = nullptr;
        ASSERT_EQ(array ? PropTyped_ArrayPushBackNew(seq, 1, &r) : PropTyped_ListPushBackNew(seq, 1, &r), PROP_S_OK);
        ASSERT_EQ(PropTyped_RecordSetInt64(r, 0, row.first), PROP_S_OK);
        ASSERT_EQ(PropTyped_RecordSetInt64(r, 1, row.second), PROP_S_OK);
    }
}

std::vector<int64_t> Column(const std::vector<PropHandle>& items, uint64_t key)
{
    std::vector<int64_t> out;
    for (PropHandle r : items) {
        int64_t x = -1;
        EXPECT_EQ(PropTyped_RecordGetInt64(r, key, &x), PROP_S_OK);
        out.push_back(x);
    }
    return out;
}

TEST(TypedSort, TheContextChoosesKeyAndDirectionForListsAndArrays)
{
    const std::vector<std::pair<int, int>> rows = {{3, 10}, {1, 30}, {2, 20}, {1, 10}};
    struct Case {
        Order order;
        std::vector<int64_t> key0, key1;
    };
    const Case cases[] = {
        {{0, false, 0}, {1, 1, 2, 3}, {30, 10, 20, 10}}, // stable for the list: {1,30} before {1,10}
        {{0, true, 0}, {3, 2, 1, 1}, {10, 20, 30, 10}},
        {{1, false, 0}, {3, 1, 2, 1}, {10, 10, 20, 30}},
        {{1, true, 0}, {1, 2, 3, 1}, {30, 20, 10, 10}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "key " << c.order.key << (c.order.descending ? " down" : " up"));
        PropHandle list = NewList();
        Ref keep_list(list);
        Fill(list, false, rows);
        // The table is const and ByKey counts its calls in the context, so each sort gets a fresh
        // copy with the count back at 0.
        Order order = c.order;
        ASSERT_EQ(PropTyped_ListSortWith(list, ByKey, &order), PROP_S_OK);
        EXPECT_GT(order.calls, 0);
        EXPECT_EQ(Column(ListItems(list), 0), c.key0);
        EXPECT_EQ(Column(ListItems(list), 1), c.key1);

        PropHandle array = NewArray();
        Ref keep_array(array);
        Fill(array, true, rows);
        order = c.order;
        ASSERT_EQ(PropTyped_ArraySortWith(array, ByKey, &order), PROP_S_OK);
        // Only the sorted column is compared for the array. In the first case the two rows with
        // key 1 may come out as 30, 10 or 10, 30, and both are correct.
        EXPECT_EQ(Column(ArrayItems(array), c.order.key), c.order.key == 0 ? c.key0 : c.key1); // unstable
        EXPECT_EQ(Slot(), nullptr);
    }
}

// The ordering function of an outer sort sorts each item's own list with a
// context of its own; the outer sort's context is intact afterwards.
struct Nested {
    Order outer;
    Order inner;
    int inner_sorts;
    PropResult inner_result;
};

PropBool NestedLess(PropHandle a, PropHandle b, void* context)
{
    Nested* n = static_cast<Nested*>(context);
    for (PropHandle r : {a, b}) {
        PropHandle inner = nullptr;
        if (PropTyped_RecordGetList(r, 2, &inner) == PROP_S_OK) {
            // The inner sort puts its own context in the slot while it runs and must put the outer
            // one back before returning. Otherwise the outer sort's next comparison would receive
            // the wrong context.
            const PropResult res = PropTyped_ListSortWith(inner, ByKey, &n->inner);
            // Keeps a failure once seen: a later successful inner sort does not overwrite it, so
            // one check after the outer sort is enough.
            if (res != PROP_S_OK)
                n->inner_result = res;
            ++n->inner_sorts;
        }
    }
    return ByKey(a, b, &n->outer);
}

TEST(TypedSort, AnOrderingFunctionMaySortAnotherContainerWithItsOwnContext)
{
    PropHandle array = NewArray();
    Ref keep(array);
    Fill(array, true, {{2, 0}, {3, 0}, {1, 0}});
    PropHandle scratch = NewList();
    Ref keep_scratch(scratch);
    Fill(scratch, false, {{5, 0}, {9, 0}, {7, 0}});
    // Fill uses keys 0 and 1, so key 2 is free. Storing copies gives each record a list of its
    // own; with a shared list the inner sorts would all work on one object.
    for (PropHandle r : ArrayItems(array))
        ASSERT_EQ(PropTyped_RecordSetListCopy(r, 2, scratch), PROP_S_OK);

    // The two directions are opposite on purpose: the outer sort goes down to 3, 2, 1 and the
    // inner ones go up to 5, 7, 9, so a mix-up of the contexts shows in the results.
    Nested n = {{0, true, 0}, {0, false, 0}, 0, PROP_S_OK};
    ASSERT_EQ(PropTyped_ArraySortWith(array, NestedLess, &n), PROP_S_OK);
    EXPECT_EQ(Slot(), nullptr);
    EXPECT_GT(n.inner_sorts, 0);
    EXPECT_EQ(n.inner_result, PROP_S_OK);
    EXPECT_GT(n.inner.calls, 0);
    EXPECT_EQ(Column(ArrayItems(array), 0), (std::vector<int64_t>{3, 2, 1})); // the outer context held
    for (PropHandle r : ArrayItems(array)) {
        PropHandle inner = nullptr;
        ASSERT_EQ(PropTyped_RecordGetList(r, 2, &inner), PROP_S_OK);
        EXPECT_EQ(Column(ListItems(inner), 0), (std::vector<int64_t>{5, 7, 9}));
    }
}

// A refused sort from inside the ordering function (the container is being
// sorted) and refusals before any sort leave the slot as they found it.
struct Refusing {
    PropHandle self;
    Order order;
    PropResult nested;
    const void* slot_after;
};

PropBool RefusingLess(PropHandle a, PropHandle b, void* context)
{
    Refusing* r = static_cast<Refusing*>(context);
    const struct proptree_detail_typed_order* mine = Slot();
    // This list is the one being sorted by the caller of this function, so the nested sort must be
    // refused. The comparison then continues with the outer order.
    r->nested = PropTyped_ListSortWith(r->self, ByKey, &r->order);
    if (Slot() != mine)
        r->slot_after = Slot();
    return ByKey(a, b, &r->order);
}

TEST(TypedSort, TheSlotIsRestoredOnEveryWayOut)
{
    PropHandle list = NewList();
    Ref keep(list);
    Fill(list, false, {{2, 0}, {1, 0}, {3, 0}});
    PropHandle array = NewArray();
    Ref keep_array(array);
    Order order = {0, false, 0};

    EXPECT_EQ(PropTyped_ListSortWith(nullptr, ByKey, &order), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_ListSortWith(array, ByKey, &order), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_ArraySortWith(list, ByKey, &order), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropTyped_ListSortWith(list, nullptr, &order), PROP_E_INVALIDARG);
    EXPECT_EQ(PropTyped_ArraySortWith(array, nullptr, &order), PROP_E_INVALIDARG);
    // With both the handle and the function null, the handle error is the one returned.
    EXPECT_EQ(PropTyped_ArraySortWith(nullptr, nullptr, &order), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(order.calls, 0);
    EXPECT_EQ(Slot(), nullptr);

    // The nested result starts as success, so the PROP_E_INVALIDARG expected below can only have
    // been written by the ordering function during the sort.
    Refusing r = {list, {0, false, 0}, PROP_S_OK, nullptr};
    ASSERT_EQ(PropTyped_ListSortWith(list, RefusingLess, &r), PROP_S_OK);
    EXPECT_EQ(r.nested, PROP_E_INVALIDARG);
    EXPECT_EQ(r.slot_after, nullptr) << "a refused inner sort changed the slot";
    EXPECT_EQ(Slot(), nullptr);
    EXPECT_EQ(Column(ListItems(list), 0), (std::vector<int64_t>{1, 2, 3}));

    // An empty and a one-item container call no ordering function.
    Order unused = {0, false, 0};
    EXPECT_EQ(PropTyped_ArraySortWith(array, ByKey, &unused), PROP_S_OK);
    EXPECT_EQ(unused.calls, 0);
    EXPECT_EQ(Slot(), nullptr);
}

// Each thread has its own slot: two threads sorting their own graphs with
// opposite contexts at once each get their own order.
TEST(TypedSort, EachThreadSortsWithItsOwnContext)
{
    std::vector<int64_t> result[2];
    bool done[2] = {false, false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        // The index is captured by value because the loop variable changes while the threads run.
        // The arrays are captured by reference, and no lock is needed since each thread writes
        // only its own element.
        threads.emplace_back([t, &result, &done] {
            PropHandle array = NewArray();
            Property_AddRef(array);
            for (int i = 0; i < 200; ++i) {
                PropHandle r = nullptr;
                PropTyped_ArrayPushBackNew(array, 1, &r);
                // 37 and 200 have no common factor, so the 200 products give each number from 0 to
                // 199 exactly once: 0, 37, 74, 111, 148, 185, 22 and so on. Without ties, the
                // sorted result is fully determined.
                PropTyped_RecordSetInt64(r, 0, (i * 37) % 200);
            }
            Order order = {0, t == 1, 0};
            // From the second round on the array is already in order; the repeats lengthen the
            // time in which both threads have a context in use.
            for (int round = 0; round < 20; ++round)
                PropTyped_ArraySortWith(array, ByKey, &order);
            result[t] = Column(ArrayItems(array), 0);
            Property_Release(array);
            done[t] = true;
        });
    }
    // Joining comes before any result is read: it makes the threads' writes visible here and keeps
    // the captured arrays alive for as long as the threads need them.
    for (std::thread& th : threads)
        th.join();
    ASSERT_TRUE(done[0] && done[1]); // a thread can end silently under Wine
    // The sizes are asserted, not merely expected, because the loop below indexes 200 elements of
    // both results.
    ASSERT_EQ(result[0].size(), 200u);
    ASSERT_EQ(result[1].size(), 200u);
    for (int64_t i = 0; i < 200; ++i) {
        EXPECT_EQ(result[0][i], i);
        EXPECT_EQ(result[1][i], 199 - i);
    }
}

} // namespace
