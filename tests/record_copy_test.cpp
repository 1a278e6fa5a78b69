// The record copy behind Property_Assign: mode and shape from the source, new
// values of the target's own, the order of giving back and making, and the
// partial state an allocation failure leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/fail_alloc.h"
#include "support/probe.h"
#include "support/test_util.h"

using proptest::HeldHandle;
using proptest::NewIntValue;
using proptest::NewRecord;
using proptest::NewSharedValue;
using proptest::NewStringValue;
using proptest::NewValue;
using proptest::RecordGet;
using proptest::RecordSize;
using proptest::Ref;
using proptest::RefCount;
using proptest::ValueRecord;

namespace {

constexpr uint64_t kMaxKey = ~uint64_t(0);
using Keys = std::vector<uint64_t>;

// A probe that logs "take <name>" when it gains a reference and
// "drop <name>" when it dies, then calls `on_death`.
PropHandle NewLoggingProbe(std::vector<std::string>* log, const std::string& name,
                           std::function<void()> on_death = {})
{
    proptest::Probe::Hooks hooks;
    hooks.on_add_ref = [log, name] { log->push_back("take " + name); };
    hooks.on_death = [log, name, on_death] {
        log->push_back("drop " + name);
        if (on_death)
            on_death();
    };
    return proptest::NewProbe(std::move(hooks));
}

// A value holding a private copy of `r`.
PropHandle NewRecordValue(PropHandle r)
{
    PropHandle v = NewValue();
    EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &r, 0), PROP_S_OK);
    return v;
}

// Every key a walk gives: slot indices, or map keys including null ones.
Keys KeysOf(PropHandle r)
{
    Keys keys;
    uint64_t index = 0, key = 0;
    PropResult rc = Property_EnumKeysBegin(r, &index, &key);
    while (rc == PROP_S_OK) {
        keys.push_back(key);
        rc = Property_EnumKeysNext(r, index, &key);
    }
    Property_EnumKeysEnd(r, index);
    return keys;
}

void ExpectRecordCopy(PropHandle copy, PropHandle orig);

// `copy` is a value of its own, held once, with the content of `orig`.
void ExpectValueCopy(PropHandle copy, PropHandle orig)
{
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, orig);
    EXPECT_EQ(RefCount(copy), 1);
    const PropValueRecord a = ValueRecord(copy), b = ValueRecord(orig);
    ASSERT_EQ(a.type, b.type);
    EXPECT_EQ(a.size, b.size);
    PropHandle ha = nullptr, hb = nullptr;
    std::memcpy(&ha, a.data, sizeof ha);
    std::memcpy(&hb, b.data, sizeof hb);
    switch (a.type) {
    case PROP_TYPE_STRING:
        EXPECT_NE(ha, hb) << "a heap content needs a buffer of its own";
        EXPECT_STREQ(reinterpret_cast<const char*>(ha), reinterpret_cast<const char*>(hb));
        break;
    case PROP_TYPE_RECORD_COPY:
        EXPECT_NE(ha, hb) << "a copied record is copied again";
        EXPECT_EQ(RefCount(ha), 1);
        ExpectRecordCopy(ha, hb);
        break;
    case PROP_TYPE_SHARED_17:
        EXPECT_EQ(ha, hb);
        break;
    default:
        EXPECT_EQ(std::memcmp(a.data, b.data, a.size), 0);
    }
}

void ExpectRecordCopy(PropHandle copy, PropHandle orig)
{
    ASSERT_NE(copy, orig);
    EXPECT_EQ(Property_IsFixed(copy), Property_IsFixed(orig));
    EXPECT_EQ(RecordSize(copy), RecordSize(orig));
    const Keys keys = KeysOf(orig);
    EXPECT_EQ(KeysOf(copy), keys);
    for (uint64_t k : keys) {
        SCOPED_TRACE(k);
        PropHandle from = RecordGet(orig, k);
        if (from)
            ExpectValueCopy(RecordGet(copy, k), from);
        else
            EXPECT_EQ(RecordGet(copy, k), nullptr);
    }
}

// The source's exact state: its keys, the handles under them with their
// counts, and the private records those values hold with theirs.
struct Snapshot {
    PropResult fixed;
    uint64_t size;
    std::vector<std::pair<uint64_t, PropHandle>> entries;
    std::vector<int32_t> counts;

    static Snapshot Of(PropHandle r)
    {
        Snapshot s{Property_IsFixed(r), RecordSize(r), {}, {}};
        for (uint64_t k : KeysOf(r)) {
            PropHandle h = RecordGet(r, k);
            s.entries.emplace_back(k, h);
            s.counts.push_back(h ? RefCount(h) : 0);
            if (h && ValueRecord(h).type == PROP_TYPE_RECORD_COPY) {
                PropHandle inner = HeldHandle(h);
                s.entries.emplace_back(k, inner);
                s.counts.push_back(RefCount(inner));
                s.counts.push_back(int32_t(RecordSize(inner)));
            }
        }
        return s;
    }
    bool operator==(const Snapshot& o) const
    {
        return fixed == o.fixed && size == o.size && entries == o.entries && counts == o.counts;
    }
};

// A source of either mode with an inline value, a null key (set to null in
// fixed mode, read into being in map mode), a string, a value holding a
// private record of the other mode, and in fixed mode a trailing null slot.
PropHandle NewSource(PropBool fixed)
{
    PropHandle inner = NewRecord(fixed ? 0 : 1);
    Property_SetValue(inner, 2, NewIntValue(5));
    Property_AddRef(inner);
    PropHandle s = NewRecord(fixed);
    const Keys keys = fixed ? Keys{0, 1, 2, 3, 4} : Keys{0, 4, 9, kMaxKey};
    Property_SetValue(s, keys[0], NewIntValue(7));
    PropHandle none = nullptr;
    if (fixed)
        Property_SetValue(s, keys[1], nullptr);
    else
        Property_GetValue(s, keys[1], &none);
    Property_SetValue(s, keys[2], NewStringValue("abc"));
    Property_SetValue(s, keys[3], NewRecordValue(inner));
    if (fixed)
        Property_SetValue(s, keys[4], nullptr);
    Property_Release(inner);
    return s;
}

TEST(RecordCopy, TakesModeAndShapeFromTheSource)
{
    for (PropBool from : {PropBool(0), PropBool(1)}) {
        for (PropBool to : {PropBool(0), PropBool(1)}) {
            SCOPED_TRACE(std::string(from ? "fixed" : "map") + " source, " + (to ? "fixed" : "map") + " target");
            Ref source(NewSource(from));
            const Snapshot before = Snapshot::Of(source);
            Ref target(NewRecord(to));
            Ref old(NewIntValue(1));
            ASSERT_EQ(Property_SetValue(target, 6, old), PROP_S_OK);

            ASSERT_EQ(Property_Assign(target, source), PROP_S_OK);
            ExpectRecordCopy(target, source);
            EXPECT_EQ(Snapshot::Of(source), before);
            EXPECT_EQ(RefCount(old), 1) << "the former value was given back";
            EXPECT_EQ(Property_IsKeyExists(target, 6), PROP_E_INVALIDARG);
            if (from) {
                EXPECT_EQ(RecordSize(target), 5u) << "null slots, the last one too, are kept";
            } else {
                EXPECT_EQ(Property_IsKeyExists(target, 4), PROP_S_OK) << "a null key is copied as present";
            }
        }
    }

    // An empty source leaves an empty target in its mode.
    Ref target(NewRecord(1));
    ASSERT_EQ(Property_SetValue(target, 3, NewIntValue(1)), PROP_S_OK);
    ASSERT_EQ(Property_Assign(target, Ref(NewRecord(0))), PROP_S_OK);
    EXPECT_EQ(Property_IsFixed(target), 0u);
    EXPECT_EQ(RecordSize(target), 0u);
}

TEST(RecordCopy, ContentsByStorageClass)
{
    Ref shared(NewRecord(0));
    Ref source(NewRecord(0));
    ASSERT_EQ(Property_SetValue(source, 1, NewSharedValue(shared)), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 2, NewStringValue("hello")), PROP_S_OK);
    Ref inner(NewRecord(1));
    ASSERT_EQ(Property_SetValue(inner, 0, NewIntValue(5)), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 3, NewRecordValue(inner)), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 4, NewValue()), PROP_S_OK); // empty
    ASSERT_EQ(RefCount(shared), 2);

    Ref target(NewRecord(0));
    ASSERT_EQ(Property_Assign(target, source), PROP_S_OK);
    ExpectRecordCopy(target, source);
    EXPECT_EQ(RefCount(shared), 3) << "a shared content gains one reference per copy";
    EXPECT_EQ(HeldHandle(RecordGet(target, 1)), shared.get());
    EXPECT_EQ(PropValue_IsEmpty(RecordGet(target, 4)), 1u);
    EXPECT_EQ(RefCount(inner), 1);

    // The copies stand alone: changing the source leaves them as they were.
    ASSERT_EQ(PropValue_Clear(RecordGet(source, 2)), PROP_S_OK);
    ASSERT_EQ(Property_Clear(HeldHandle(RecordGet(source, 3))), PROP_S_OK);
    char* text = nullptr;
    ASSERT_EQ(PropValue_GetAsPSTR(RecordGet(target, 2), &text), PROP_S_OK);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(proptest::RecordInt(HeldHandle(RecordGet(target, 3))), 5);
    ASSERT_EQ(Property_DeleteKey(target, 1), PROP_S_OK);
    EXPECT_EQ(RefCount(shared), 2);
}

// Handles of other kinds stored straight into a record are copied as what
// they are, never read as values: by the record copy itself, and with the
// record an item of an array copy, which takes fixed-mode records (the
// source and the inner one under key 3) by another path than map-mode ones.
TEST(RecordCopy, StoredObjectsOfOtherKinds)
{
    Ref inner(proptest::NewIntRecord(9, 0));
    Ref inner_fixed(proptest::NewIntRecord(7, 1));
    Ref list(proptest::NewList());
    ASSERT_EQ(PropList_PushBack(list, proptest::NewIntRecord(1)), PROP_S_OK);
    Ref array(proptest::NewArray());
    ASSERT_EQ(PropArray_PushBack(array, proptest::NewIntRecord(2)), PROP_S_OK);
    Ref source(NewRecord(1));
    ASSERT_EQ(Property_SetValue(source, 0, inner), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 1, list), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 2, array), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 3, inner_fixed), PROP_S_OK);
    Ref holder(proptest::NewArray());
    ASSERT_EQ(PropArray_PushBack(holder, source), PROP_S_OK);

    Ref by_record(NewRecord(1));
    ASSERT_EQ(Property_Assign(by_record, source), PROP_S_OK);
    Ref by_array(proptest::NewArray());
    ASSERT_EQ(PropArray_Assign(by_array, holder), PROP_S_OK);
    PropHandle item = nullptr;
    ASSERT_EQ(PropArray_GetItemAt(by_array, 0, &item), PROP_S_OK);
    ASSERT_NE(item, source.get());
    EXPECT_EQ(Property_IsFixed(item), 1u);
    EXPECT_EQ(RefCount(item), 1);

    for (PropHandle target : {by_record.get(), item}) {
        SCOPED_TRACE(target == item ? "as an array item" : "by Property_Assign");
        PropHandle r = RecordGet(target, 0), l = RecordGet(target, 1), a = RecordGet(target, 2),
                   f = RecordGet(target, 3);
        EXPECT_NE(r, inner.get());
        EXPECT_NE(l, list.get());
        EXPECT_NE(a, array.get());
        EXPECT_NE(f, inner_fixed.get());
        EXPECT_EQ(Property_IsFixed(r), 0u);
        EXPECT_EQ(proptest::RecordInt(r), 9);
        EXPECT_EQ(Property_IsFixed(f), 1u);
        EXPECT_EQ(proptest::RecordInt(f), 7);
        uint64_t n = 0;
        ASSERT_EQ(PropList_GetSize(l, &n), PROP_S_OK);
        EXPECT_EQ(n, 1u);
        ASSERT_EQ(PropArray_GetSize(a, &n), PROP_S_OK);
        EXPECT_EQ(n, 1u);
        for (PropHandle h : {r, l, a, f})
            EXPECT_EQ(RefCount(h), 1);
    }
    for (PropHandle h : {inner.get(), list.get(), array.get(), inner_fixed.get()})
        EXPECT_EQ(RefCount(h), 2);
}

TEST(RecordCopy, SelfAndNullHandles)
{
    Ref r(NewSource(0));
    const Snapshot before = Snapshot::Of(r);
    EXPECT_EQ(Property_Assign(r, r), PROP_S_OK);
    EXPECT_EQ(Snapshot::Of(r), before);
    EXPECT_EQ(Property_Assign(r, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(Snapshot::Of(r), before);
    EXPECT_EQ(Property_Assign(nullptr, r), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(Snapshot::Of(r), before);
}

// Every former value of the target is given back before the first new value
// exists: no block is live beyond the call's start when the first one dies,
// and the source's shared contents are taken only after the last one died.
TEST(RecordCopy, FormerValuesGoBeforeNewOnesAreMade)
{
    std::vector<std::string> log;
    int64_t live_at_start = 0;
    std::vector<int64_t> live_at_drop;
    auto note_live = [&] { live_at_drop.push_back(proptest::LiveNewBlocks()); };

    Ref target(NewRecord(1));
    for (int i = 0; i < 2; ++i) {
        PropHandle p = NewLoggingProbe(&log, "old" + std::to_string(i), note_live);
        ASSERT_EQ(Property_SetValue(target, uint64_t(i) * 2, NewSharedValue(p)), PROP_S_OK);
    }
    Ref source(NewRecord(0));
    for (int i = 0; i < 2; ++i) {
        PropHandle p = NewLoggingProbe(&log, "new" + std::to_string(i));
        ASSERT_EQ(Property_SetValue(source, uint64_t(i), NewSharedValue(p)), PROP_S_OK);
    }
    log.clear();
    live_at_start = proptest::LiveNewBlocks();

    ASSERT_EQ(Property_Assign(target, source), PROP_S_OK);
    EXPECT_EQ(log, (std::vector<std::string>{"drop old0", "drop old1", "take new0", "take new1"}));
    ASSERT_EQ(live_at_drop.size(), 2u);
    EXPECT_LE(live_at_drop[0], live_at_start);
    EXPECT_LE(live_at_drop[1], live_at_start);
}

// A source whose only reference is held by a value of the target (shared id
// 17) must be read before the target's values go, not destroyed first.
TEST(RecordCopy, SourceLivingOnlyThroughTheTarget)
{
    const int64_t live = proptest::LiveNewBlocks();
    {
        Ref target(NewRecord(1));
        PropHandle source = NewRecord(0);
        ASSERT_EQ(Property_SetValue(source, 1, NewStringValue("kept")), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(source, 2, NewIntValue(42)), PROP_S_OK);
        ASSERT_EQ(Property_SetValue(target, 3, NewSharedValue(source)), PROP_S_OK);
        ASSERT_EQ(RefCount(source), 1);

        ASSERT_EQ(Property_Assign(target, source), PROP_S_OK);
        // The source died with the call (its last owner was given back);
        // the target holds copies of what it had.
        EXPECT_EQ(Property_IsFixed(target), 0u);
        EXPECT_EQ(KeysOf(target), (Keys{1, 2}));
        char* text = nullptr;
        ASSERT_EQ(PropValue_GetAsPSTR(RecordGet(target, 1), &text), PROP_S_OK);
        EXPECT_STREQ(text, "kept");
        int32_t n = 0;
        ASSERT_EQ(PropValue_GetAsInt(RecordGet(target, 2), &n), PROP_S_OK);
        EXPECT_EQ(n, 42);
    }
    EXPECT_EQ(proptest::LiveNewBlocks(), live) << "the source must not outlive its last owner";
}

// A value whose buffer cannot be had is stored empty with its size, the copy
// goes on with the next key, and the call says that something was lost.
TEST(RecordCopyOutOfMemory, HeapBufferFailureIsReportedAndTheCopyGoesOn)
{
    REQUIRE_MALLOC_FAILURES();
    Ref source(NewRecord(0));
    ASSERT_EQ(Property_SetValue(source, 2, NewStringValue("lost")), PROP_S_OK);
    ASSERT_EQ(Property_SetValue(source, 3, NewStringValue("kept")), PROP_S_OK);
    Ref target(NewRecord(1));
    {
        proptest::ScopedDisarm disarm;
        proptest::FailNthMalloc(1);
        EXPECT_EQ(Property_Assign(target, source), PROP_E_OUTOFMEMORY);
    }
    EXPECT_EQ(KeysOf(target), (Keys{2, 3}));
    PropHandle lost = RecordGet(target, 2);
    ASSERT_NE(lost, nullptr);
    EXPECT_EQ(PropValue_IsEmpty(lost), 1u);
    PropValueRecord r{};
    ASSERT_EQ(PropValue_GetValue(lost, &r), PROP_S_OK);
    EXPECT_EQ(r.size, 5u);
    EXPECT_EQ(RefCount(lost), 1);
    ExpectValueCopy(RecordGet(target, 3), RecordGet(source, 3));

    // With memory back, the same copy is whole and says so.
    EXPECT_EQ(Property_Assign(target, source), PROP_S_OK);
    ExpectValueCopy(RecordGet(target, 2), RecordGet(source, 2));
}

// With each allocation of the copy failing in turn, the target keeps the
// source's mode and what was copied before the failure: in fixed mode all
// slots, copies before the failing one and null from it on (or no slots when
// the slot array could not grow); in map mode the keys before the failing
// one. The source never changes, and nothing leaks.
TEST(RecordCopyOutOfMemory, PartialCopies)
{
    REQUIRE_NEW_FAILURES();
    for (PropBool fixed : {PropBool(1), PropBool(0)}) {
        SCOPED_TRACE(fixed ? "fixed" : "map");
        const int64_t live = proptest::LiveNewBlocks();
        {
            Ref source(NewSource(fixed));
            const Snapshot before = Snapshot::Of(source);
            const Keys keys = KeysOf(source);
            PropHandle target = nullptr;
            auto fresh_target = [&] {
                if (target)
                    Property_Release(target);
                target = NewRecord(fixed ? 0 : 1); // the other mode, holding a value
                Property_AddRef(target);
                Property_SetValue(target, 1, NewIntValue(1));
            };
            fresh_target();

            // How far each failed run got: -1 for no slots, else the number
            // of leading keys that were copied.
            std::vector<int64_t> reached;
            const uint64_t failures = proptest::ForEachNewFailure(
                [&] { Property_Assign(target, source); },
                [&](uint64_t n) {
                    SCOPED_TRACE(n);
                    EXPECT_EQ(Property_IsFixed(target), Property_IsFixed(source));
                    const uint64_t size = RecordSize(target);
                    int64_t copied = 0;
                    if (fixed && size == 0) {
                        copied = -1;
                    } else if (fixed) {
                        EXPECT_EQ(size, keys.size());
                        while (uint64_t(copied) < size && (RecordGet(source, copied) == nullptr) ==
                                                               (RecordGet(target, copied) == nullptr))
                            ++copied;
                        for (uint64_t k = copied; k < size; ++k)
                            EXPECT_EQ(RecordGet(target, k), nullptr) << "slot " << k;
                    } else {
                        while (uint64_t(copied) < keys.size() &&
                               Property_IsKeyExists(target, keys[copied]) == PROP_S_OK)
                            ++copied;
                        EXPECT_EQ(size, uint64_t(copied)) << "only a prefix of the keys";
                    }
                    EXPECT_LT(copied, int64_t(keys.size())) << "a failed copy cannot be complete";
                    for (int64_t i = 0; i < copied; ++i) {
                        PropHandle from = RecordGet(source, keys[i]);
                        if (from)
                            ExpectValueCopy(RecordGet(target, keys[i]), from);
                        else
                            EXPECT_EQ(RecordGet(target, keys[i]), nullptr);
                    }
                    EXPECT_EQ(Snapshot::Of(source), before);
                    reached.push_back(copied);
                    fresh_target();
                });
            EXPECT_GE(failures, 1u);
            ExpectRecordCopy(target, source);
            EXPECT_EQ(Snapshot::Of(source), before);

            // Runs fail later and later, and every place where something is
            // made was hit: the slot array, then each key holding a value
            // (map mode: each key).
            EXPECT_TRUE(std::is_sorted(reached.begin(), reached.end()));
            const std::set<int64_t> seen(reached.begin(), reached.end());
            const std::set<int64_t> expect = fixed ? std::set<int64_t>{-1, 0, 2, 3} : std::set<int64_t>{0, 1, 2, 3};
            EXPECT_EQ(seen, expect);
            Property_Release(target);
        }
        EXPECT_EQ(proptest::LiveNewBlocks(), live);
    }
}

} // namespace
