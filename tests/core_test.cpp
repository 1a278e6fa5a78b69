// The object core: reference counting through the eight counting exports, the
// Create frame, the result codes, and the null-handle answer of the common
// frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <new>
#include <string>

#include "support/fail_alloc.h"
#include "support/test_util.h"

using proptest::NewArray;
using proptest::NewList;
using proptest::NewRecord;
using proptest::NewSharedValue;
using proptest::NewValue;
using proptest::Ref;
using proptest::RefCount;

namespace {

struct CountingPair {
    const char* name;
    // The four pairs share these signatures, so a test can loop over them and mix one pair's
    // AddRef with another's Release.
    int64_t (*add_ref)(PropHandle);
    int64_t (*release)(PropHandle);
};

const CountingPair kPairs[] = {
    {"PropValue", PropValue_AddRef, PropValue_Release},
    {"Property", Property_AddRef, Property_Release},
    {"PropList", PropList_AddRef, PropList_Release},
    {"PropArray", PropArray_AddRef, PropArray_Release},
};

TEST(RefCounting, AddRefAndReleaseReturnTheNewCount)
{
    // Serves as a probe for the value's life: the value shares this list, so its count is 2 while
    // the value lives and falls back to 1 when the value is destroyed.
    Ref observed(NewList());
    for (const CountingPair& pair : kPairs) {
        SCOPED_TRACE(pair.name);
        PropHandle v = NewSharedValue(observed);
        ASSERT_EQ(RefCount(observed), 2);
        // The value starts at count 0, so the first AddRef answers 1, and it takes as many
        // Releases as AddRefs to end it.
        EXPECT_EQ(pair.add_ref(v), 1);
        EXPECT_EQ(pair.add_ref(v), 2);
        EXPECT_EQ(pair.release(v), 1);
        EXPECT_EQ(RefCount(observed), 2) << "a count above 0 destroys nothing";
        EXPECT_EQ(pair.release(v), 0);
        EXPECT_EQ(RefCount(observed), 1) << "the Release to 0 destroys the value and what it holds";
    }
}

// A count taken below 0 is reported as a 64-bit -1, and only a later return
// to exactly 0 destroys the object.
TEST(RefCounting, ReleaseBelowZeroDestroysNothing)
{
    Ref observed(NewList());
    PropHandle v = NewSharedValue(observed);
    // The value is still at count 0 here, so this Release goes straight to -1 without arriving at
    // 0.
    const int64_t below = PropValue_Release(v);
    EXPECT_EQ(below, int64_t(-1));
    // Tests the sign extension to 64 bits: a 32-bit -1 that was widened with zeros would read as
    // 0xFFFFFFFF and fail.
    EXPECT_EQ(uint64_t(below), ~uint64_t(0));
    EXPECT_EQ(RefCount(v), -1);
    EXPECT_EQ(RefCount(observed), 2);
    EXPECT_EQ(PropValue_IsEmpty(v), 0u) << "the value must still be alive and hold its content";

    // The count now goes -2, -1, 0, 1 and 0 again. It passes 0 twice, and the value dies the
    // second time, when a Release brings it there.
    EXPECT_EQ(PropValue_Release(v), -2);
    EXPECT_EQ(PropValue_AddRef(v), -1);
    EXPECT_EQ(PropValue_AddRef(v), 0);
    EXPECT_EQ(RefCount(observed), 2) << "an AddRef that reaches 0 destroys nothing";
    EXPECT_EQ(PropValue_AddRef(v), 1);
    EXPECT_EQ(PropValue_Release(v), 0);
    EXPECT_EQ(RefCount(observed), 1);
}

TEST(RefCounting, NullHandleAnswersZero)
{
    for (const CountingPair& pair : kPairs) {
        EXPECT_EQ(pair.add_ref(nullptr), 0) << pair.name;
        EXPECT_EQ(pair.release(nullptr), 0) << pair.name;
    }
}

// Every pair counts on every kind, since they touch only the counter part.
TEST(RefCounting, EveryPairCountsOnEveryKind)
{
    // Lambdas without captures convert to plain function pointers, which lets the record makers
    // with their fixed mode argument stand beside NewValue, NewList and NewArray.
    PropHandle (*makers[])() = {NewValue, [] { return NewRecord(0); }, [] { return NewRecord(1); },
                                NewList, NewArray};
    for (auto make : makers) {
        for (const CountingPair& adder : kPairs) {
            for (const CountingPair& releaser : kPairs) {
                SCOPED_TRACE(std::string(adder.name) + "_AddRef / " + releaser.name + "_Release");
                // A new object for every combination, since the last Release destroys it. Five
                // makers, four adders and four releasers give 80 rounds.
                PropHandle h = make();
                EXPECT_EQ(adder.add_ref(h), 1);
                EXPECT_EQ(adder.add_ref(h), 2);
                EXPECT_EQ(RefCount(h), 2);
                EXPECT_EQ(releaser.release(h), 1);
                EXPECT_EQ(releaser.release(h), 0);
            }
        }
    }
}

// A value that the caller creates and stores without an AddRef belongs to
// the record, and dies when the caller's last reference to the record goes.
TEST(RefCounting, UnreferencedContentDiesWithItsHolder)
{
    Ref observed(NewArray());
    for (PropBool mode : {PropBool(0), PropBool(1)}) {
        PropHandle r = NewRecord(mode);
        ASSERT_EQ(Property_AddRef(r), 1);
        PropHandle v = NewSharedValue(observed);
        ASSERT_EQ(Property_SetValue(r, 3, v), PROP_S_OK);
        // The value was stored at count 0, so this 1 is the record's own reference. The test holds
        // none and must not release the value.
        EXPECT_EQ(RefCount(v), 1);
        EXPECT_EQ(RefCount(observed), 2);
        EXPECT_EQ(Property_Release(r), 0);
        // The fall from 2 to 1 shows the whole chain: the record's end destroyed the value, and
        // the value's end gave back its reference to the array.
        EXPECT_EQ(RefCount(observed), 1) << "mode " << int(mode);
    }
}

// An object released below 0 and then stored once stands at count 0 with one
// real holder. A call on it (or copying from it) that gives that holder back
// takes the count to -1: the object must live through the call and after it.
struct Container {
    const char* name;
    PropHandle (*make)();
    // Returns nothing because the lambdas behind it use ASSERT_EQ, which leaves its function with
    // a plain return.
    void (*store)(PropHandle container, PropHandle item);
    PropResult (*clear)(PropHandle);
    PropResult (*assign)(PropHandle target, PropHandle source);
    uint64_t (*size)(PropHandle);
};

const Container kContainers[] = {
    {"map record", [] { return NewRecord(0); },
     [](PropHandle c, PropHandle v) { ASSERT_EQ(Property_SetValue(c, 0, v), PROP_S_OK); }, Property_Clear,
     Property_Assign, proptest::RecordSize},
    {"fixed record", [] { return NewRecord(1); },
     [](PropHandle c, PropHandle v) { ASSERT_EQ(Property_SetValue(c, 0, v), PROP_S_OK); }, Property_Clear,
     Property_Assign, proptest::RecordSize},
    {"list", NewList, [](PropHandle c, PropHandle v) { ASSERT_EQ(PropList_PushBack(c, v), PROP_S_OK); },
     PropList_Clear, PropList_Assign, proptest::ListSize},
    {"array", NewArray, [](PropHandle c, PropHandle v) { ASSERT_EQ(PropArray_PushBack(c, v), PROP_S_OK); },
     PropArray_Clear, PropArray_Assign, proptest::ArraySize},
};

// Brings an object from -1 back through 0 to its end.
void Finish(PropHandle h)
{
    ASSERT_EQ(RefCount(h), -1);
    // Two AddRefs take the count from -1 over 0 to 1, so that the Release arrives at exactly 0 and
    // destroys the object. With one AddRef the Release would go back to -1 and the object would
    // leak. The Property pair serves every kind, as it touches just the counter.
    Property_AddRef(h);
    Property_AddRef(h);
    EXPECT_EQ(Property_Release(h), 0);
}

TEST(RefCounting, ObjectAtCountZeroOutlivesTheReleasesOfTheCall)
{
    for (const Container& c : kContainers) {
        SCOPED_TRACE(c.name);
        for (bool by_assign : {false, true}) {
            SCOPED_TRACE(by_assign ? "Assign onto it" : "Clear");
            PropHandle x = c.make();
            // Leaves the count one too low on purpose: the next reference taken will bring it to 0
            // although it is a real one.
            ASSERT_EQ(Property_Release(x), -1);
            // The container now holds a value that shares the container itself, so its single
            // holder sits in its own content.
            c.store(x, NewSharedValue(x));
            ASSERT_EQ(RefCount(x), 0);
            Ref empty(c.make());
            // Dropping the content destroys the value, which releases x from 0 to -1 while the
            // call is still working on x. If reaching or passing 0 here ended x, the rest of the
            // call would use freed memory.
            EXPECT_EQ(by_assign ? c.assign(x, empty) : c.clear(x), PROP_S_OK);
            EXPECT_EQ(RefCount(x), -1);
            EXPECT_EQ(c.size(x), 0u);
            Finish(x);
        }

        SCOPED_TRACE("Assign from it");
        Ref target(c.make());
        PropHandle source = c.make();
        ASSERT_EQ(Property_Release(source), -1);
        // Here the source is held by the target's old content. Assign drops that content, and with
        // it the source's one holder, while it is copying from the source.
        c.store(target, NewSharedValue(source));
        ASSERT_EQ(RefCount(source), 0);
        EXPECT_EQ(c.assign(target, source), PROP_S_OK);
        EXPECT_EQ(RefCount(source), -1);
        // The source is empty, so a target of size 0 shows that its old content was replaced.
        EXPECT_EQ(c.size(target), 0u);
        Finish(source);
    }

    // A value whose content is the record that holds it.
    const struct {
        const char* name;
        // Each of these drops the value's former content in its own way, so each has to survive
        // losing its holder in the middle of the call.
        PropResult (*replace)(PropHandle);
    } kReplacements[] = {
        {"SetValue", [](PropHandle v) { return PropValue_SetValue(v, PROP_TYPE_INLINE1, "x", 0); }},
        {"AllocMem", [](PropHandle v) { return PropValue_AllocMem(v, 4); }},
        {"Assign", [](PropHandle v) { Ref other(proptest::NewIntValue(7)); return PropValue_Assign(v, other); }},
        {"Clear", PropValue_Clear},
    };
    for (const auto& r : kReplacements) {
        SCOPED_TRACE(r.name);
        PropHandle v = NewValue();
        ASSERT_EQ(PropValue_Release(v), -1);
        PropHandle record = NewRecord(1);
        // The record takes the value from -1 to 0, and the next line makes the value share the
        // record, which closes a cycle. The record's count is 1, held by the value alone.
        ASSERT_EQ(Property_SetValue(record, 0, v), PROP_S_OK);
        ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_SHARED_17, &record, 0), PROP_S_OK);
        ASSERT_EQ(RefCount(v), 0);
        // Replacing the content releases the record from 1 to 0. The record dies, and its end
        // releases this same value to -1 before the call has returned.
        EXPECT_EQ(r.replace(v), PROP_S_OK);
        EXPECT_EQ(RefCount(v), -1) << "the record died and gave its reference back";
        // Clear is the one replacement that leaves no content; the other three store something
        // new, which must still be there after the record's end.
        EXPECT_EQ(PropValue_IsEmpty(v), std::strcmp(r.name, "Clear") == 0 ? 1u : 0u);
        Finish(v);
    }
}

// The same target at count 0 with one real holder, now inside the source: a
// copy takes a reference to it, and a copy that fails part-way gives that
// reference back. The target must outlive the failure, as the copy's failure
// state says; every allocation of the copy fails in turn.
TEST(RefCounting, CopyFailingPartWayKeepsATargetAtCountZero)
{
    REQUIRE_NEW_FAILURES();
    struct Kind {
        const char* name;
        PropHandle (*make)();
        PropResult (*copy)(PropHandle target, PropHandle source);
        uint64_t (*size)(PropHandle);
    };
    // The last kind copies a record into a value instead of into a container of its own kind. Its
    // size entry merely reads the value.
    const Kind kKinds[] = {
        {"map record", [] { return NewRecord(0); }, Property_Assign, proptest::RecordSize},
        {"list", NewList, PropList_Assign, proptest::ListSize},
        {"array", NewArray, PropArray_Assign, proptest::ArraySize},
        {"value holding a record copy", NewValue,
         [](PropHandle v, PropHandle r) { return PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &r, 0); },
         [](PropHandle v) { return uint64_t(PropValue_IsEmpty(v)); }},
    };
    for (const Kind& k : kKinds) {
        SCOPED_TRACE(k.name);
        bool done = false;
        // Round n lets the n-th allocation of the copy fail. The loop ends with the first round in
        // which the copy completes, so each earlier allocation has had its turn.
        for (uint64_t n = 1; !done; ++n) {
            SCOPED_TRACE("failing allocation " + std::to_string(n));
            PropHandle target = k.make();
            // Sharing the target under key 0 below raises it from -1 to 0, with the source as its
            // one real holder.
            ASSERT_EQ(Property_Release(target), -1);
            // The source: a record sharing the target under key 0, then a
            // string, so that a copy can fail after taking its reference.
            PropHandle record = NewRecord(0);
            ASSERT_EQ(Property_SetValue(record, 0, NewSharedValue(target)), PROP_S_OK);
            ASSERT_EQ(Property_SetValue(record, 1, proptest::NewStringValue("after the shared one")),
                      PROP_S_OK);
            ASSERT_EQ(RefCount(target), 0);
            // Records and values copy the record directly. A list or an array needs a source of
            // its own kind, so the record is wrapped in one as its single item.
            PropHandle source = record;
            if (k.make == NewList || k.make == NewArray) {
                source = k.make();
                ASSERT_EQ((k.make == NewList ? PropList_PushBack : PropArray_PushBack)(source, record),
                          PROP_S_OK);
            }
            // This reference is the test's own, so the later Release takes the source to 0 and
            // destroys it with everything it holds.
            Property_AddRef(source);
            {
                // The scope ends before the checks, so a failure that was armed but not reached in
                // the last round can't strike in them.
                proptest::ScopedDisarm disarm;
                proptest::FailNthNew(n);
                try {
                    EXPECT_EQ(k.copy(target, source), PROP_S_OK);
                    // Reached when copy returned without throwing; a std::bad_alloc skips it and
                    // leads to the next round.
                    done = true;
                } catch (const std::bad_alloc&) {
                }
            }
            // Alive and readable; 1 where the copied part holds the shared
            // value again.
            const int32_t count = RefCount(target);
            // From -1, the source adds one reference and a copied shared value adds another. So 0
            // means that the copy gave its reference back, and 1 that the target now shares
            // itself.
            EXPECT_TRUE(count == 0 || count == 1) << count;
            EXPECT_TRUE(!done || count == 1);
            // The answer is ignored. The call is there to read the target after the failure, which
            // touches freed memory if the target has died.
            k.size(target);
            // The source's end gives back the real holder's reference: the
            // target then goes to -1, or ends if it shares itself from inside.
            Property_Release(source);
            // A count of 1 falls to 0 with the source's end and destroys the target, so the handle
            // must not be touched again. A count of 0 falls to -1 and leaves the object for
            // Finish.
            if (count == 0)
                Finish(target);
        }
    }
}

// ---- The Create frame -----------------------------------------------------

TEST(CreateFrame, NullOutPlaceIsRefused)
{
    // Taken before the refused calls, so that an object built and then lost would show as a
    // difference.
    const int64_t blocks = proptest::LiveNewBlocks();
    EXPECT_EQ(PropValue_Create(nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropList_Create(nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropArray_Create(nullptr), PROP_E_INVALIDARG);
    for (int mode : {0, 1, 2, 255})
        EXPECT_EQ(Property_Create(nullptr, PropBool(mode)), PROP_E_INVALIDARG) << mode;
    if (proptest::NewFailuresSupported()) {
        EXPECT_EQ(proptest::LiveNewBlocks(), blocks) << "a refused Create must allocate nothing";
    }
}

TEST(CreateFrame, MakesEmptyObjectsWithCountZero)
{
    // Starts from a non-null junk handle, because Create has to overwrite the place whatever it
    // held.
    PropHandle v = reinterpret_cast<PropHandle>(uintptr_t(1));
    ASSERT_EQ(PropValue_Create(&v), PROP_S_OK);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(RefCount(v), 0);
    EXPECT_EQ(PropValue_IsEmpty(v), 1u);

    PropHandle l = nullptr, a = nullptr;
    ASSERT_EQ(PropList_Create(&l), PROP_S_OK);
    ASSERT_EQ(PropArray_Create(&a), PROP_S_OK);
    // Filled with 99 so that the 0 read back must have been written by the call.
    uint64_t size = 99;
    EXPECT_EQ(PropList_GetSize(l, &size), PROP_S_OK);
    EXPECT_EQ(size, 0u);
    size = 99;
    EXPECT_EQ(PropArray_GetSize(a, &size), PROP_S_OK);
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(RefCount(l), 0);
    EXPECT_EQ(RefCount(a), 0);
    EXPECT_NE(v, l);
    EXPECT_NE(l, a);

    for (PropHandle h : {v, l, a}) {
        // From count 0 a lone Release would go to -1 and leak the object; the AddRef first makes
        // the Release end at 0 and destroy it.
        PropValue_AddRef(h);
        PropValue_Release(h);
    }
}

// Any non-zero byte chooses fixed mode; the byte is passed as it is.
TEST(CreateFrame, RecordModeByte)
{
    const struct {
        int byte;
        // IsFixed answers through the result type with 0 or 1, not with the byte given to Create.
        // The bytes 2 and 0x80 catch a test of the lowest bit alone.
        PropResult fixed;
    } cases[] = {{0, 0u}, {1, 1u}, {2, 1u}, {0x80, 1u}, {255, 1u}};
    for (const auto& c : cases) {
        PropHandle r = nullptr;
        ASSERT_EQ(Property_Create(&r, PropBool(c.byte)), PROP_S_OK);
        EXPECT_EQ(Property_IsFixed(r), c.fixed) << c.byte;
        uint64_t size = 99;
        EXPECT_EQ(Property_GetSize(r, &size), PROP_S_OK);
        EXPECT_EQ(size, 0u);
        EXPECT_EQ(RefCount(r), 0);
        Property_AddRef(r);
        Property_Release(r);
    }
}

TEST(CreateFrame, FailedAllocationWritesNothing)
{
    REQUIRE_NEW_FAILURES();
    proptest::ScopedDisarm disarm;
    // A recognisable pattern that is not null, so that writing a null on failure would be noticed
    // too.
    const PropHandle sentinel = reinterpret_cast<PropHandle>(uintptr_t(0x5A5A));
    const int64_t blocks = proptest::LiveNewBlocks();
    PropResult (*creates[])(PropHandle*) = {PropValue_Create, PropList_Create, PropArray_Create,
                                            [](PropHandle* out) { return Property_Create(out, 0); },
                                            [](PropHandle* out) { return Property_Create(out, 1); }};
    for (auto create : creates) {
        PropHandle out = sentinel;
        // The first allocation of the Create fails, so the exception has to leave before the
        // out-place is touched.
        proptest::FailNthNew(1);
        EXPECT_THROW(create(&out), std::bad_alloc);
        proptest::DisarmAllocFailures();
        EXPECT_EQ(out, sentinel);
        EXPECT_EQ(proptest::LiveNewBlocks(), blocks);
    }
}

// ---- Result codes ---------------------------------------------------------

TEST(ResultCodes, ValuesAndSuccessTest)
{
    // Compared with literal numbers, so that a changed constant in the header fails here.
    const struct {
        PropResult code;
        uint32_t value;
        bool success;
    } codes[] = {
        {PROP_S_OK, 0x00000001u, true},
        {PROP_S_NOMORE, 0x00000201u, true},
        {PROP_E_INVALIDHANDLE, 0x01000300u, false},
        {PROP_E_INVALIDARG, 0x01000700u, false},
        {PROP_E_INVALIDSIZE, 0x01000900u, false},
        {PROP_E_OUTOFMEMORY, 0x01000B00u, false},
        {PROP_E_NOMOREITEMS, 0x01001200u, false},
        {PROP_E_EMPTY, 0x01001300u, false},
    };
    static_assert(sizeof(PropResult) == 4, "results are 32-bit");
    for (const auto& c : codes) {
        EXPECT_EQ(c.code, c.value);
        EXPECT_EQ(PROP_SUCCEEDED(c.code), c.success) << std::hex << c.value;
        if (!c.success) {
            // Every failure code in the table carries the bit 0x01000000, and neither success code
            // does.
            EXPECT_NE(c.code & 0x01000000u, 0u) << std::hex << c.value;
        }
    }
    // The truth values of IsEmpty / IsFixed: 1 passes the test, 0 fails it.
    EXPECT_FALSE(PROP_SUCCEEDED(0u));
    EXPECT_TRUE(PROP_SUCCEEDED(1u));
}

// ---- The common frame -----------------------------------------------------

// Every out-place an export may write, pre-filled with a sentinel pattern.
struct Places {
    // The members cover the out-place types used by the calls in kFrameCases. Their values are not
    // read one by one: the test compares the whole struct byte for byte.
    PropValueRecord rec;
    int32_t i32;
    int16_t i16;
    char c;
    PropBool b;
    int64_t i64;
    uint64_t u64a;
    uint64_t u64b;
    PropHandle h;
    void* p;
    char* s;
    PropWChar* ws;
    PropTChar* ts;
};

// Live objects of each kind, passed where an export takes a second handle.
struct Others {
    PropHandle value, record, list, array;
};

// Counts the calls of CountingLess. A global, because the ordering is a plain function pointer and
// can't carry state.
int g_compare_calls = 0;
PropBool CountingLess(PropHandle, PropHandle)
{
    ++g_compare_calls;
    return 0;
}

struct FrameCase {
    const char* name;
    PropResult (*call)(Places&, const Others&);
};

// Turns one call into a table entry: the text of the expression becomes its name, and a
// captureless lambda runs it. The void casts keep cases that use just one parameter, or none, from
// raising warnings.
#define CASE(expr) {#expr, [](Places& o, const Others& x) -> PropResult { (void)o; (void)x; return expr; }}

const FrameCase kFrameCases[] = {
    // Values (24)
    CASE(PropValue_SetValue(nullptr, PROP_TYPE_INLINE8_5, &o.u64a, 0)),
    CASE(PropValue_Clear(nullptr)),
    CASE(PropValue_GetValue(nullptr, &o.rec)),
    CASE(PropValue_GetType(nullptr, &o.i32)),
    CASE(PropValue_SizeOf(nullptr, &o.u64a)),
    CASE(PropValue_IsEmpty(nullptr)),
    CASE(PropValue_GetBuffer(nullptr, &o.p)),
    CASE(PropValue_AllocMem(nullptr, 16)),
    CASE(PropValue_Assign(nullptr, x.value)),
    CASE(PropValue_GetAsBOOL(nullptr, &o.b)),
    CASE(PropValue_GetAsChar(nullptr, &o.c)),
    CASE(PropValue_GetAsShort(nullptr, &o.i16)),
    CASE(PropValue_GetAsInt(nullptr, &o.i32)),
    CASE(PropValue_GetAsLong(nullptr, &o.i32)),
    CASE(PropValue_GetAsInt64(nullptr, &o.i64)),
    CASE(PropValue_GetAsSizeT(nullptr, &o.u64a)),
    CASE(PropValue_GetAsTime(nullptr, &o.i64)),
    CASE(PropValue_GetAsPtr(nullptr, &o.p)),
    CASE(PropValue_GetAsPSTR(nullptr, &o.s)),
    CASE(PropValue_GetAsPWSTR(nullptr, &o.ws)),
    CASE(PropValue_GetAsPTSTR(nullptr, &o.ts)),
    CASE(PropValue_GetAsVarProp(nullptr, &o.h)),
    CASE(PropValue_GetAsVarPropArray(nullptr, &o.h)),
    CASE(PropValue_GetAsVarPropList(nullptr, &o.h)),
    // Records (11)
    CASE(Property_GetSize(nullptr, &o.u64a)),
    CASE(Property_IsFixed(nullptr)),
    CASE(Property_IsKeyExists(nullptr, 0)),
    CASE(Property_SetValue(nullptr, 0, x.value)),
    CASE(Property_GetValue(nullptr, 0, &o.h)),
    CASE(Property_DeleteKey(nullptr, 0)),
    CASE(Property_Clear(nullptr)),
    CASE(Property_EnumKeysBegin(nullptr, &o.u64a, &o.u64b)),
    CASE(Property_EnumKeysNext(nullptr, 0, &o.u64a)),
    CASE(Property_EnumKeysEnd(nullptr, 0)),
    CASE(Property_Assign(nullptr, x.record)),
    // Lists (15)
    CASE(PropList_GetSize(nullptr, &o.u64a)),
    CASE(PropList_Clear(nullptr)),
    CASE(PropList_GetFirstItem(nullptr, &o.h)),
    CASE(PropList_GetLastItem(nullptr, &o.h)),
    CASE(PropList_PushFront(nullptr, x.record)),
    CASE(PropList_PushBack(nullptr, x.record)),
    CASE(PropList_GetItemAt(nullptr, 0, &o.h)),
    CASE(PropList_SetItemAt(nullptr, 0, x.record)),
    CASE(PropList_EraseAt(nullptr, 0)),
    CASE(PropList_EnumItemBegin(nullptr, &o.u64a, &o.h)),
    CASE(PropList_EnumItemNext(nullptr, 0, &o.h)),
    CASE(PropList_EnumItemEnd(nullptr, 0)),
    CASE(PropList_Erase(nullptr, 0)),
    CASE(PropList_Sort(nullptr, CountingLess)),
    CASE(PropList_Assign(nullptr, x.list)),
    // Arrays (10)
    CASE(PropArray_GetSize(nullptr, &o.u64a)),
    CASE(PropArray_Resize(nullptr, 4)),
    CASE(PropArray_Reserve(nullptr, 4)),
    CASE(PropArray_GetItemAt(nullptr, 0, &o.h)),
    CASE(PropArray_SetItemAt(nullptr, 0, x.record)),
    CASE(PropArray_PushBack(nullptr, x.record)),
    CASE(PropArray_EraseAt(nullptr, 0)),
    CASE(PropArray_Clear(nullptr)),
    CASE(PropArray_Sort(nullptr, CountingLess)),
    CASE(PropArray_Assign(nullptr, x.array)),
};

#undef CASE

// A null first handle is answered by the frame itself: nothing is written,
// no other argument is looked at, no reference moves.
TEST(CommonFrame, NullHandleIsAnsweredBeforeAnythingElse)
{
    Ref value(NewValue());
    Ref record(NewRecord(0));
    Ref list(NewList());
    Ref array(NewArray());
    const Others others{value, record, list, array};
    // Held by this Ref, the list and the array, hence the count of 3 below. A null-handle call
    // that went on to change a container would disturb it.
    Ref first(NewRecord(1));
    ASSERT_EQ(PropList_PushBack(list, first), PROP_S_OK);
    ASSERT_EQ(PropArray_PushBack(array, first), PROP_S_OK);

    Places clean;
    // Both structs are filled with memset, not with initialisers, so that their padding bytes
    // agree as well and memcmp can compare them whole.
    std::memset(&clean, 0xAA, sizeof clean);
    g_compare_calls = 0;
    for (const FrameCase& c : kFrameCases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, so a stray write is blamed on the call that made it.
        Places places;
        std::memset(&places, 0xAA, sizeof places);
        EXPECT_EQ(c.call(places, others), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(std::memcmp(&places, &clean, sizeof places), 0) << "an out-place was written";
        EXPECT_EQ(RefCount(value), 1);
        EXPECT_EQ(RefCount(record), 1);
        EXPECT_EQ(RefCount(list), 1);
        EXPECT_EQ(RefCount(array), 1);
        EXPECT_EQ(RefCount(first), 3);
    }
    // The two Sort cases pass CountingLess, so a null container must be refused before the
    // ordering is asked.
    EXPECT_EQ(g_compare_calls, 0);
    EXPECT_EQ(PropValue_IsEmpty(value), 1u);
}

} // namespace
