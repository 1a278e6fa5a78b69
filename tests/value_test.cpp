// Values: SetValue over the whole type table, its size rules and refusals,
// Clear, the readers and their widths, AllocMem and Assign, and the heap
// buffer running out.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "support/fail_alloc.h"
#include "support/test_util.h"

using proptest::NewArray;
using proptest::NewList;
using proptest::NewRecord;
using proptest::NewValue;
using proptest::Ref;
using proptest::RefCount;
using proptest::ValueRecord;

namespace {

using Bytes = std::vector<uint8_t>;

// Meaningful when the record holds heap content (ids 7, 12, 13 and 14 in the table below): the
// first 8 bytes of the data area are then the buffer's address. The buffer still belongs to the
// value, so the pointer goes stale once the value gets new content.
const uint8_t* HeapOf(const PropValueRecord& r)
{
    const uint8_t* p;
    std::memcpy(&p, r.data, sizeof p);
    return p;
}

// Reads the handle out of the data area without taking a reference, so the result is borrowed and
// the counts that the tests check stay as they were.
PropHandle HandleOf(const PropValueRecord& r)
{
    PropHandle h;
    std::memcpy(&h, r.data, sizeof h);
    return h;
}

// Called with 0 for a wholly blank area, with 8 for the part behind a stored pointer or handle,
// and with the content length for inline bytes. When from reaches the size of the area the loop
// does not run and the answer is true.
bool ZeroFrom(const PropValueRecord& r, size_t from)
{
    for (size_t i = from; i < sizeof r.data; ++i)
        if (r.data[i] != 0)
            return false;
    return true;
}

// Compares the raw bytes, so for heap content it means the very same buffer address. It says
// nothing about the bytes in that buffer; a test that cares about them must compare them as well.
bool SameRecord(const PropValueRecord& a, const PropValueRecord& b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Checks the raw size field apart from what PropValue_SizeOf reports, since the two differ after a
// failed call: with size 5 the record holds 5 while SizeOf answers 0. The 99 put into n beforehand
// shows up if SizeOf reports success without writing.
void ExpectEmptyWithSize(PropHandle v, uint64_t size)
{
    const PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(r.type, 0);
    EXPECT_EQ(r.reserved, 0u);
    EXPECT_EQ(r.size, size);
    EXPECT_TRUE(ZeroFrom(r, 0));
    EXPECT_EQ(PropValue_IsEmpty(v), 1u);
    uint64_t n = 99;
    EXPECT_EQ(PropValue_SizeOf(v, &n), PROP_S_OK);
    EXPECT_EQ(n, 0u) << "an empty value has size 0 whatever its size field holds";
}

// Heap types read a pointer at the source address, hence &s and not s. With size 0 the length
// comes from the string and includes the terminator, so "abc" is recorded as 4.
PropResult SetString(PropHandle v, const char* s, uint64_t size = 0)
{
    return PropValue_SetValue(v, PROP_TYPE_STRING, &s, size);
}

// The value takes a reference of its own, so an object held by one Ref goes from count 1 to 2 and
// the caller's Ref still has to give its own back.
PropResult SetShared(PropHandle v, PropHandle object)
{
    return PropValue_SetValue(v, PROP_TYPE_SHARED_17, &object, 0);
}

// Content sources, in the shapes SetValue reads.
const uint8_t kLong[64] = {0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8A, 0x8B,
                           0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x91, 0x92, 0x93, 0x94, 0x95};
// Heap rows pass the address of this pointer, while inline rows pass kLong itself, whose bytes are
// read in place.
const void* const kLongPtr = kLong;
const char* const kAbc = "abc";
// Longer than the 3 bytes taken from it in one row, so that row shows a cut in mid-string with no
// terminator added.
const char* const kAbcdef = "abcdef";
// Four units with the terminator, which is the 8 bytes expected for id 13. The middle unit does
// not fit in one byte, so a copy that narrowed the characters would be noticed.
const PropWChar kWideAbc[] = {PropWChar('a'), PropWChar(0x263A), PropWChar('c'), 0};
const PropWChar* const kWideAbcPtr = kWideAbc;
// Its address is a valid source that holds a null pointer, which is a different refusal path from
// a source that is null itself.
const void* const kNullPtr = nullptr;
// Object sources, filled in by the tests that use them.
PropHandle g_record, g_array, g_list, g_shared;

// The first 21 bytes of kLong are nonzero and all different, so a shifted or short copy cannot
// pass for the right one; the bytes after them are 0.
Bytes Prefix(size_t n) { return Bytes(kLong, kLong + n); }
Bytes Text(const char* s, size_t n) { return Bytes(s, s + n); }
// Counts units, not bytes, and takes them in memory order, so Wide(2) is the 4 bytes that a size
// of 4 cuts from the wide string.
Bytes Wide(size_t units)
{
    const auto* p = reinterpret_cast<const uint8_t*>(kWideAbc);
    return Bytes(p, p + units * sizeof(PropWChar));
}

// How the value holds its content, which decides the checks made on it: bytes in the data area, a
// pointer to a buffer of its own, a handle to a new copy of the object, or the caller's own handle
// with one more reference.
enum class Kind { Empty, Inline, Heap, Copied, Shared };

struct SetCase {
    const char* what;
    int32_t id;
    const void* source;
    // 0 asks for the type's default size or, for strings, the measured length. Another number is
    // the count of bytes copied for inline and heap content; for object types it is merely
    // recorded and does not change what is held.
    uint64_t size_in;
    Kind kind;
    uint64_t size;  // the size field afterwards
    // For heap rows its length must equal size, because that many bytes of the buffer are
    // compared. Object rows leave it empty and are checked through handles and counts instead.
    Bytes content;  // inline: the data area's first bytes; heap: the buffer
};

// Object rows store the address of a global handle, not the handle, so the table can be built at
// start-up while those handles are still null; they are read when a test runs. An explicit size
// overrides the type's default: id 1 takes 1 byte by default, but given 16 it fills 16.
const SetCase kSetCases[] = {
    {"empty, arguments unused", 0, nullptr, 123, Kind::Empty, 0, {}},
    {"1 default", 1, kLong, 0, Kind::Inline, 1, Prefix(1)},
    {"2 default", 2, kLong, 0, Kind::Inline, 2, Prefix(2)},
    {"3 default", 3, kLong, 0, Kind::Inline, 4, Prefix(4)},
    {"4 default", 4, kLong, 0, Kind::Inline, 4, Prefix(4)},
    {"5 default", 5, kLong, 0, Kind::Inline, 8, Prefix(8)},
    {"6 default", 6, kLong, 0, Kind::Inline, 8, Prefix(8)},
    {"7 default", 7, &kLongPtr, 0, Kind::Heap, 8, Prefix(8)},
    {"7 sized", 7, &kLongPtr, 3, Kind::Heap, 3, Prefix(3)},
    {"8 default", 8, &g_record, 0, Kind::Copied, 8, {}},
    {"9 default", 9, kLong, 0, Kind::Inline, 8, Prefix(8)},
    {"10 default", 10, &g_array, 0, Kind::Copied, 8, {}},
    {"11 sized", 11, &g_list, 8, Kind::Copied, 8, {}},
    {"11 size only recorded", 11, &g_list, 5, Kind::Copied, 5, {}},
    {"12 from the string", 12, &kAbc, 0, Kind::Heap, 4, Text("abc", 4)},
    {"12 cut, no terminator", 12, &kAbcdef, 3, Kind::Heap, 3, Text("abc", 3)},
    {"12 with terminator", 12, &kAbcdef, 7, Kind::Heap, 7, Text("abcdef", 7)},
    {"13 from the string", 13, &kWideAbcPtr, 0, Kind::Heap, 8, Wide(4)},
    {"13 cut", 13, &kWideAbcPtr, 4, Kind::Heap, 4, Wide(2)},
    {"14 sized", 14, &kLongPtr, 5, Kind::Heap, 5, Prefix(5)},
    {"15 default", 15, kLong, 0, Kind::Inline, 8, Prefix(8)},
    {"16 default", 16, kLong, 0, Kind::Inline, 8, Prefix(8)},
    {"17 default", 17, &g_shared, 0, Kind::Shared, 8, {}},
    {"17 size only recorded", 17, &g_shared, 3, Kind::Shared, 3, {}},
    {"18 full", 18, kLong, 16, Kind::Inline, 16, Prefix(16)},
    {"18 one byte", 18, kLong, 1, Kind::Inline, 1, Prefix(1)},
    {"19 default", 19, &g_shared, 0, Kind::Shared, 8, {}},
    {"20 default", 20, &g_shared, 0, Kind::Shared, 8, {}},
    {"1 given 16", 1, kLong, 16, Kind::Inline, 16, Prefix(16)},
    {"3 given 2", 3, kLong, 2, Kind::Inline, 2, Prefix(2)},
    {"5 given 13", 5, kLong, 13, Kind::Inline, 13, Prefix(13)},
};

// Former contents a SetValue must replace: the data area full of other
// bytes (so that leftovers show), a heap string, an object reference.
struct Prior {
    const char* what;
    // An ASSERT inside one of these functions leaves just that function, so a failed setup is
    // recorded but the calling test goes on.
    std::function<void(PropHandle)> set;
};

class ValueSet : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The globals borrow from the fixture's Refs and hold no reference. A new fixture is built
        // for each test, so this must run before a table row that reads them is used.
        g_record = rec_;
        g_array = arr_;
        g_list = list_;
        g_shared = shared_;
        ASSERT_EQ(Property_SetValue(rec_, 1, proptest::NewIntValue(7)), PROP_S_OK);
        ASSERT_EQ(PropArray_PushBack(arr_, proptest::NewIntRecord(8)), PROP_S_OK);
        ASSERT_EQ(PropList_PushBack(list_, proptest::NewIntRecord(9)), PROP_S_OK);
    }

    // Knows the copied object types alone: 8 is the record, 10 the array, and whatever else falls
    // through to the list, which is right for 11. Calling it with an id of another kind would give
    // the list's count.
    int32_t SourceCount(int32_t id) const
    {
        return RefCount(id == 8 ? rec_.get() : id == 10 ? arr_.get() : list_.get());
    }

    Ref rec_{NewRecord(0)};
    Ref arr_{NewArray()};
    Ref list_{NewList()};
    Ref shared_{NewRecord(1)};
    // Held by a value as its former content. A count back at 1 proves that the value gave up its
    // reference exactly once.
    Ref observed_{NewList()};

    const std::vector<Prior> priors_{
        {"16 inline bytes",
         [](PropHandle v) {
             // Every byte is nonzero, so a row that writes 1 byte must clear the other 15 to pass.
             // The vector dies when the function returns, so the value must have copied the bytes
             // by then.
             const Bytes ee(16, 0xEE);
             ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE_18, ee.data(), 16), PROP_S_OK);
         }},
        {"a heap string", [](PropHandle v) { ASSERT_EQ(SetString(v, "former"), PROP_S_OK); }},
        {"a shared handle", [this](PropHandle v) { ASSERT_EQ(SetShared(v, observed_), PROP_S_OK); }},
    };
};

// Runs each row over each kind of former content, with a new value for each pair, so a failure
// comes from that pair and not from an earlier row.
TEST_F(ValueSet, EveryTypeIdAndSizeRule)
{
    for (const Prior& prior : priors_) {
        for (const SetCase& c : kSetCases) {
            SCOPED_TRACE(std::string(c.what) + " over " + prior.what);
            Ref v(NewValue());
            prior.set(v);
            // Taken before the call because copying an object must leave the source's count as it
            // was; other kinds skip it since SourceCount does not know their ids.
            const int32_t copied_source_count = c.kind == Kind::Copied ? SourceCount(c.id) : 0;

            ASSERT_EQ(PropValue_SetValue(v, c.id, c.source, c.size_in), PROP_S_OK);
            const PropValueRecord r = ValueRecord(v);
            EXPECT_EQ(RefCount(observed_), 1) << "the former content must be given back";
            EXPECT_EQ(r.type, c.id);
            EXPECT_EQ(r.reserved, 0u);
            EXPECT_EQ(r.size, c.size);
            int32_t type = -1;
            EXPECT_EQ(PropValue_GetType(v, &type), PROP_S_OK);
            EXPECT_EQ(type, c.id);
            uint64_t size = 99;
            EXPECT_EQ(PropValue_SizeOf(v, &size), PROP_S_OK);
            EXPECT_EQ(size, c.size);
            // Emptiness follows the type id, not the size.
            EXPECT_EQ(PropValue_IsEmpty(v), c.kind == Kind::Empty ? 1u : 0u);

            switch (c.kind) {
            case Kind::Empty:
                EXPECT_TRUE(ZeroFrom(r, 0));
                break;
            case Kind::Inline:
                EXPECT_EQ(Bytes(r.data, r.data + c.content.size()), c.content);
                EXPECT_TRUE(ZeroFrom(r, c.content.size())) << "the rest of the data area must be 0";
                break;
            case Kind::Heap: {
                const uint8_t* buffer = HeapOf(r);
                ASSERT_NE(buffer, nullptr);
                const void* given;
                // For heap rows the source is the address of a pointer; this fetches that pointer
                // so the value's buffer can be shown to be a different one.
                std::memcpy(&given, c.source, sizeof given);
                EXPECT_NE(buffer, given) << "the value must own a copy";
                EXPECT_EQ(Bytes(buffer, buffer + c.size), c.content);
                EXPECT_TRUE(ZeroFrom(r, 8));
                break;
            }
            case Kind::Copied:
                EXPECT_NE(HandleOf(r), nullptr);
                // A different handle shows that a new object was made, and a count of 1 on it
                // shows that the value is its sole owner.
                EXPECT_NE(HandleOf(r), *static_cast<const PropHandle*>(c.source));
                EXPECT_EQ(RefCount(HandleOf(r)), 1);
                EXPECT_EQ(SourceCount(c.id), copied_source_count);
                EXPECT_TRUE(ZeroFrom(r, 8));
                break;
            case Kind::Shared:
                EXPECT_EQ(HandleOf(r), shared_.get());
                // One reference from the fixture and one from the value.
                EXPECT_EQ(RefCount(shared_), 2);
                EXPECT_TRUE(ZeroFrom(r, 8));
                break;
            }
        }
        // By now every value of the inner loop is gone, so a reference leaked by any shared row
        // would leave the count above 1.
        EXPECT_EQ(RefCount(shared_), 1);
    }
}

// Refusals change nothing: not the record, not the buffer, not a reference.
TEST_F(ValueSet, RefusalsKeepTheFormerContent)
{
    // Rows with two faults fix the order of the checks: id 14 with a null source and no size
    // answers INVALIDARG, so the pointer is looked at before the size. An unknown id without a
    // size also answers INVALIDARG, not INVALIDSIZE.
    const struct {
        const char* what;
        int32_t id;
        const void* source;
        uint64_t size;
        PropResult code;
    } cases[] = {
        {"14 without size", 14, &kLongPtr, 0, PROP_E_INVALIDSIZE},
        {"11 without size", 11, &g_list, 0, PROP_E_INVALIDSIZE},
        {"18 without size", 18, kLong, 0, PROP_E_INVALIDSIZE},
        {"inline 17 bytes", 1, kLong, 17, PROP_E_INVALIDSIZE},
        {"18 over 16", 18, kLong, 17, PROP_E_INVALIDSIZE},
        {"inline huge", 5, kLong, uint64_t(1) << 40, PROP_E_INVALIDSIZE},
        {"inline largest", 9, kLong, ~uint64_t(0), PROP_E_INVALIDSIZE},
        {"id -1", -1, kLong, 4, PROP_E_INVALIDARG},
        {"id -1 without size", -1, kLong, 0, PROP_E_INVALIDARG},
        {"id 21", 21, kLong, 4, PROP_E_INVALIDARG},
        {"id 21 without size", 21, kLong, 0, PROP_E_INVALIDARG},
        {"id min", INT32_MIN, kLong, 0, PROP_E_INVALIDARG},
        {"id max", INT32_MAX, kLong, 4, PROP_E_INVALIDARG},
        {"null source 1", 1, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 5", 5, nullptr, 8, PROP_E_INVALIDARG},
        {"null source 18", 18, nullptr, 4, PROP_E_INVALIDARG},
        {"null source 7", 7, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 12", 12, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 14, before its size", 14, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 8", 8, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 11, before its size", 11, nullptr, 0, PROP_E_INVALIDARG},
        {"null source 17", 17, nullptr, 0, PROP_E_INVALIDARG},
        {"null content 7", 7, &kNullPtr, 0, PROP_E_INVALIDARG},
        {"null content 12", 12, &kNullPtr, 0, PROP_E_INVALIDARG},
        {"null content 13", 13, &kNullPtr, 0, PROP_E_INVALIDARG},
        {"null content 14 sized", 14, &kNullPtr, 4, PROP_E_INVALIDARG},
        {"null content 14, before its size", 14, &kNullPtr, 0, PROP_E_INVALIDARG},
    };
    for (const Prior& prior : priors_) {
        // One value serves all the rows and is compared with a single snapshot, so a refusal that
        // changes something also makes the rows after it fail.
        Ref v(NewValue());
        prior.set(v);
        const PropValueRecord before = ValueRecord(v);
        // Copied out because SameRecord would prove just that the buffer address is unchanged, not
        // that the text in it is.
        const std::string text = before.type == PROP_TYPE_STRING ? reinterpret_cast<const char*>(HeapOf(before)) : "";
        // 2 when the former content is the shared handle, otherwise 1; a refusal must move it
        // neither way.
        const int32_t observed = RefCount(observed_);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " over " + prior.what);
            EXPECT_EQ(PropValue_SetValue(v, c.id, c.source, c.size), c.code);
            EXPECT_TRUE(SameRecord(ValueRecord(v), before));
            EXPECT_EQ(RefCount(observed_), observed);
            if (before.type == PROP_TYPE_STRING) {
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(HeapOf(before))), text);
            }
        }
    }
}

// A source inside the value's own content is read before that content goes.
TEST(Value, SetFromItsOwnContent)
{
    Ref v(NewValue());
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE_18, kLong, 16), PROP_S_OK);
    void* area = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &area), PROP_S_OK);
    // Overlapping: bytes 2..9 of the data area become bytes 0..7.
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE8_5, static_cast<uint8_t*>(area) + 2, 0), PROP_S_OK);
    // The first 8 bytes must now be 0x83 to 0x8A. Bytes 8 to 15 held data before the call and must
    // be 0, so the source has to be read before the area is cleared.
    PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(Bytes(r.data, r.data + 8), Bytes(kLong + 2, kLong + 10));
    EXPECT_TRUE(ZeroFrom(r, 8));

    // The whole heap buffer, then a part of it.
    ASSERT_EQ(SetString(v, "hello"), PROP_S_OK);
    char* text = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, reinterpret_cast<void**>(&text)), PROP_S_OK);
    // Here text points into the buffer that this call replaces; releasing it before copying would
    // read freed memory.
    ASSERT_EQ(SetString(v, text), PROP_S_OK);
    // Fetched again because the earlier pointer belonged to the replaced buffer.
    ASSERT_EQ(PropValue_GetAsPSTR(v, &text), PROP_S_OK);
    EXPECT_STREQ(text, "hello");
    EXPECT_EQ(ValueRecord(v).size, 6u);
    // Starts at the second letter of "hello", so 3 bytes give "ell" with no terminator.
    const char* middle = text + 1;
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_BYTES, &middle, 3), PROP_S_OK);
    r = ValueRecord(v);
    EXPECT_EQ(r.type, PROP_TYPE_BYTES);
    EXPECT_EQ(Bytes(HeapOf(r), HeapOf(r) + 3), Text("ell", 3));

    // A heap content whose bytes are the value's own data area.
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE8_6, kLong, 8), PROP_S_OK);
    ASSERT_EQ(PropValue_GetBuffer(v, &area), PROP_S_OK);
    // The bytes to copy lie where the new buffer's pointer will be stored, so they must be in the
    // new buffer before that pointer is written.
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_BUFFER, &area, 8), PROP_S_OK);
    r = ValueRecord(v);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(Bytes(HeapOf(r), HeapOf(r) + 8), Prefix(8));
}

// Bytes a caller wrote into an empty value's data area do not survive into
// new content: whatever follows it in the area is 0.
TEST(Value, NewContentOverBytesWrittenIntoAnEmptyValue)
{
    // One list serves as source for both the shared and the copied row; keep holds it for the
    // whole test.
    const PropHandle shared = NewList();
    Ref keep(shared);
    const char* text = "abc";
    const struct {
        const char* name;
        int32_t type;
        const void* source;
        uint64_t used; // bytes of the data area the content takes
    } kCases[] = {
        {"inline 1 byte", PROP_TYPE_INLINE1, kLong, 1},
        {"inline 8 bytes", PROP_TYPE_INLINE8_5, kLong, 8},
        {"string", PROP_TYPE_STRING, &text, 8},
        {"shared handle", PROP_TYPE_SHARED_17, &shared, 8},
        {"list copy", PROP_TYPE_LIST_COPY, &shared, 8},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        Ref v(NewValue());
        void* area = nullptr;
        ASSERT_EQ(PropValue_GetBuffer(v, &area), PROP_S_OK);
        // Writing through the buffer pointer leaves the type at 0, so the value still counts as
        // empty. A SetValue that skipped the clearing for empty values would leave 0xAB behind the
        // new content.
        std::memset(area, 0xAB, 16);
        // The list copy has no default size, so it needs an explicit 8; the other rows use their
        // defaults.
        ASSERT_EQ(PropValue_SetValue(v, c.type, c.source, c.type == PROP_TYPE_LIST_COPY ? 8 : 0), PROP_S_OK);
        EXPECT_TRUE(ZeroFrom(ValueRecord(v), c.used));
    }
    Ref v(NewValue());
    void* area = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &area), PROP_S_OK);
    std::memset(area, 0xAB, 16);
    ASSERT_EQ(PropValue_AllocMem(v, 4), PROP_S_OK);
    // AllocMem stores just a pointer in the area, so the same rule holds from byte 8 on.
    EXPECT_TRUE(ZeroFrom(ValueRecord(v), 8));
}

// Clears an empty value, then heap content, then a shared object, whose reference must be given
// back.
TEST(Value, Clear)
{
    Ref observed(NewList());
    Ref v(NewValue());
    EXPECT_EQ(PropValue_Clear(v), PROP_S_OK);
    ExpectEmptyWithSize(v, 0);

    ASSERT_EQ(SetString(v, "abc"), PROP_S_OK);
    EXPECT_EQ(PropValue_Clear(v), PROP_S_OK);
    ExpectEmptyWithSize(v, 0);

    ASSERT_EQ(SetShared(v, observed), PROP_S_OK);
    EXPECT_EQ(PropValue_Clear(v), PROP_S_OK);
    ExpectEmptyWithSize(v, 0);
    EXPECT_EQ(RefCount(observed), 1);

    // The size that a failed SetValue leaves stays through Clear.
    const PropHandle none = nullptr;
    // A null handle is refused later than a bad argument: the size 5 has already been written to
    // the record when the call fails, and Clear does not reset it.
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_SHARED_19, &none, 5), PROP_E_INVALIDHANDLE);
    EXPECT_EQ(PropValue_Clear(v), PROP_S_OK);
    ExpectEmptyWithSize(v, 5);
}

// ---- Readers --------------------------------------------------------------

struct Getter {
    const char* name;
    size_t width;
    // Takes void* so that getters with different out types fit in one table; the lambdas capture
    // nothing and so convert to plain function pointers.
    PropResult (*get)(PropHandle, void*);
};

// Pastes Name onto PropValue_ for the call and turns it into a string for the trace. Width is
// given by hand and not by sizeof(Type), so a type whose size changed would fail the test.
#define GETTER(Name, Type, Width) \
    {#Name, Width, [](PropHandle v, void* out) { return PropValue_##Name(v, static_cast<Type*>(out)); }}

const Getter kGetters[] = {
    GETTER(GetAsBOOL, PropBool, 1),
    GETTER(GetAsChar, char, 1),
    GETTER(GetAsShort, int16_t, 2),
    GETTER(GetAsInt, int32_t, 4),
    GETTER(GetAsLong, int32_t, 4),
    GETTER(GetAsInt64, int64_t, 8),
    GETTER(GetAsSizeT, uint64_t, 8),
    GETTER(GetAsTime, int64_t, 8),
    GETTER(GetAsPtr, void*, 8),
    GETTER(GetAsPSTR, char*, 8),
    GETTER(GetAsPWSTR, PropWChar*, 8),
    GETTER(GetAsPTSTR, PropTChar*, 8),
    GETTER(GetAsVarProp, PropHandle, 8),
    GETTER(GetAsVarPropArray, PropHandle, 8),
    GETTER(GetAsVarPropList, PropHandle, 8),
};

#undef GETTER

// Each getter copies exactly its width from the start of the data area,
// whatever the type id, and not one byte more.
TEST(ValueReaders, GettersCopyExactlyTheirWidth)
{
    Ref full(NewValue());
    ASSERT_EQ(PropValue_SetValue(full, PROP_TYPE_INLINE_18, kLong, 16), PROP_S_OK);
    Ref empty(NewValue());
    for (const Getter& g : kGetters) {
        SCOPED_TRACE(g.name);
        for (PropHandle v : {full.get(), empty.get()}) {
            uint8_t out[16];
            // 0xAA occurs neither in the first 16 bytes of kLong nor in an empty value, so both a
            // byte not written and a byte written too far are visible.
            std::memset(out, 0xAA, sizeof out);
            ASSERT_EQ(g.get(v, out), PROP_S_OK);
            // Reading an empty value succeeds and yields zeros; it is not an error.
            const Bytes expected = v == full.get() ? Prefix(g.width) : Bytes(g.width, 0);
            EXPECT_EQ(Bytes(out, out + g.width), expected);
            EXPECT_EQ(Bytes(out + g.width, out + 16), Bytes(16 - g.width, 0xAA));
        }
        EXPECT_EQ(g.get(full, nullptr), PROP_E_INVALIDARG);
    }
}

// The value holds a string here, so the closing comparison also shows that a refused read leaves
// its record and buffer address alone.
TEST(ValueReaders, NullOutPlacesAreRefused)
{
    Ref v(NewValue());
    ASSERT_EQ(SetString(v, "abc"), PROP_S_OK);
    const PropValueRecord before = ValueRecord(v);
    EXPECT_EQ(PropValue_GetValue(v, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropValue_GetType(v, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropValue_SizeOf(v, nullptr), PROP_E_INVALIDARG);
    EXPECT_EQ(PropValue_GetBuffer(v, nullptr), PROP_E_INVALIDARG);
    EXPECT_TRUE(SameRecord(ValueRecord(v), before));
}

// Narrow reads take the low bytes; wide reads widen with zeros, not the sign.
TEST(ValueReaders, IntegerThroughEveryWidth)
{
    Ref v(NewValue());
    // Stored as FE FF FF FF followed by zeros. The low 2 bytes still read as -2, but 8 bytes read
    // as 0x00000000FFFFFFFE, which is 4294967294, because the rest of the data area is 0.
    const int32_t n = -2;
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &n, 0), PROP_S_OK);
    int32_t i = 0;
    int16_t s = 0;
    char c = 0;
    int64_t wide = 0;
    EXPECT_EQ(PropValue_GetAsInt(v, &i), PROP_S_OK);
    EXPECT_EQ(PropValue_GetAsShort(v, &s), PROP_S_OK);
    EXPECT_EQ(PropValue_GetAsChar(v, &c), PROP_S_OK);
    EXPECT_EQ(PropValue_GetAsInt64(v, &wide), PROP_S_OK);
    EXPECT_EQ(i, -2);
    EXPECT_EQ(s, -2);
    EXPECT_EQ(uint8_t(c), 0xFEu);
    EXPECT_EQ(wide, int64_t(0xFFFFFFFEu));
}

TEST(ValueReaders, GetBufferHeapAndInline)
{
    Ref v(NewValue());
    ASSERT_EQ(SetString(v, "abc"), PROP_S_OK);
    char* buffer = nullptr;
    char* text = nullptr;
    void* ptr = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, reinterpret_cast<void**>(&buffer)), PROP_S_OK);
    ASSERT_EQ(PropValue_GetAsPSTR(v, &text), PROP_S_OK);
    ASSERT_EQ(PropValue_GetAsPtr(v, &ptr), PROP_S_OK);
    EXPECT_EQ(buffer, text);
    EXPECT_EQ(ptr, static_cast<void*>(text));
    EXPECT_EQ(static_cast<const void*>(HeapOf(ValueRecord(v))), static_cast<void*>(buffer));
    // The write shows up through the getter because both calls hand out the value's own buffer,
    // not a copy.
    buffer[0] = 'X';
    ASSERT_EQ(PropValue_GetAsPSTR(v, &text), PROP_S_OK);
    EXPECT_STREQ(text, "Xbc");

    // Every other storage class hands out the data area itself.
    ASSERT_EQ(PropValue_Clear(v), PROP_S_OK);
    // Kept as the reference address: later contents of this value must hand out the same place as
    // long as they are not heap content.
    void* area = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &area), PROP_S_OK);
    ASSERT_NE(area, nullptr);
    EXPECT_TRUE(ZeroFrom(ValueRecord(v), 0));

    const int64_t n = 1;
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &n, 0), PROP_S_OK);
    void* again = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &again), PROP_S_OK);
    EXPECT_EQ(again, area) << "the data area lives in the value";
    const int64_t written = 0x0102030405060708;
    // Changes the content without SetValue; the type and size stay, and the 8 bytes written are
    // exactly what an id 5 value holds.
    std::memcpy(again, &written, sizeof written);
    int64_t read = 0;
    ASSERT_EQ(PropValue_GetAsInt64(v, &read), PROP_S_OK);
    EXPECT_EQ(read, written);

    Ref held(NewRecord(0));
    ASSERT_EQ(SetShared(v, held), PROP_S_OK);
    ASSERT_EQ(PropValue_GetBuffer(v, &again), PROP_S_OK);
    EXPECT_EQ(again, area);
    // For a shared object the caller gets the place where the handle is stored, not the object, so
    // the handle has to be copied out of it.
    PropHandle inside;
    std::memcpy(&inside, again, sizeof inside);
    EXPECT_EQ(inside, held.get());
}

// ---- AllocMem -------------------------------------------------------------

TEST(ValueAllocMem, ReplacesTheContentWithABuffer)
{
    Ref observed(NewList());
    Ref v(NewValue());
    ASSERT_EQ(SetString(v, "former"), PROP_S_OK);
    ASSERT_EQ(PropValue_AllocMem(v, 100), PROP_S_OK);
    PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 100u);
    EXPECT_TRUE(ZeroFrom(r, 8));
    void* buffer = nullptr;
    void* ptr = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &buffer), PROP_S_OK);
    ASSERT_EQ(PropValue_GetAsPtr(v, &ptr), PROP_S_OK);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer, ptr);
    // Touches the whole range, so a buffer shorter than the recorded size can be caught by a
    // memory checker.
    std::memset(buffer, 0x3C, 100); // all 100 bytes are the caller's

    ASSERT_EQ(SetShared(v, observed), PROP_S_OK);
    ASSERT_EQ(PropValue_AllocMem(v, 1), PROP_S_OK);
    EXPECT_EQ(RefCount(observed), 1) << "the held object must be given back";
    EXPECT_EQ(ValueRecord(v).size, 1u);
}

// A buffer of 0 bytes is type 7 with size 0, and its copy reads nothing.
TEST(ValueAllocMem, ZeroBytesAndItsCopy)
{
    Ref v(NewValue());
    ASSERT_EQ(PropValue_AllocMem(v, 0), PROP_S_OK);
    PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 0u);
    // Type 7 makes the value non-empty even though its size is 0.
    EXPECT_EQ(PropValue_IsEmpty(v), 0u);

    Ref copy(NewValue());
    // Gives the target a buffer first, so the check for an all-zero area below also proves that
    // the old pointer is gone.
    ASSERT_EQ(SetString(copy, "former"), PROP_S_OK);
    ASSERT_EQ(PropValue_Assign(copy, v), PROP_S_OK);
    r = ValueRecord(copy);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(ZeroFrom(r, 0)) << "the copy of an empty buffer has no buffer";
    // The source now has type 7 and a null pointer, which Assign must accept and pass on without
    // reading.
    ASSERT_EQ(PropValue_Assign(v, copy), PROP_S_OK);
    EXPECT_EQ(ValueRecord(v).type, PROP_TYPE_BUFFER);
}

// An empty value can carry the size of a refused SetValue; a buffer made or
// copied into it still has its own size, 0 here, and copies on as one.
TEST(ValueAllocMem, SizeLeftByARefusalIsNotKept)
{
    const PropHandle none = nullptr;
    // Builds an empty value whose size field is 8: the default size is recorded before the null
    // handle is refused. The handle comes back without a counted owner, so the caller must wrap it
    // in a Ref.
    auto leftover = [&] {
        PropHandle v = NewValue();
        EXPECT_EQ(PropValue_SetValue(v, PROP_TYPE_ARRAY_COPY, &none, 0), PROP_E_INVALIDHANDLE);
        EXPECT_EQ(ValueRecord(v).size, 8u);
        return v;
    };
    Ref zero(NewValue());
    ASSERT_EQ(PropValue_AllocMem(zero, 0), PROP_S_OK);

    Ref target(leftover());
    ASSERT_EQ(PropValue_Assign(target, zero), PROP_S_OK);
    PropValueRecord r = ValueRecord(target);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 0u);
    Ref again(NewValue());
    // If the target had kept the old 8 with no buffer behind it, this second copy would try to
    // read 8 bytes through a null pointer.
    ASSERT_EQ(PropValue_Assign(again, target), PROP_S_OK);
    EXPECT_EQ(ValueRecord(again).type, PROP_TYPE_BUFFER);

    REQUIRE_MALLOC_FAILURES();
    proptest::ScopedDisarm disarm;
    Ref failed(leftover());
    // Armed after the value is built and disarmed right after the call, so the failure hits
    // AllocMem's own buffer and not an allocation of the setup or the checks.
    proptest::FailNthMalloc(1);
    EXPECT_EQ(PropValue_AllocMem(failed, 50), PROP_E_OUTOFMEMORY);
    proptest::DisarmAllocFailures();
    r = ValueRecord(failed);
    // A failed AllocMem still switches the type to 7, and the size is neither the 50 asked for nor
    // the 8 left over.
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 0u);
    uint64_t n = 1;
    EXPECT_EQ(PropValue_SizeOf(failed, &n), PROP_S_OK);
    EXPECT_EQ(n, 0u);
}

// ---- Assign ---------------------------------------------------------------

TEST(ValueAssign, HeapContentGetsItsOwnBuffer)
{
    Ref source(NewValue());
    // 40 bytes cannot fit in the data area, and the target starts with 16 inline bytes, so bytes 8
    // to 15 must be cleared when the pointer is stored.
    const Bytes content = Prefix(40);
    const void* p = content.data();
    ASSERT_EQ(PropValue_SetValue(source, PROP_TYPE_BYTES, &p, content.size()), PROP_S_OK);
    Ref target(NewValue());
    ASSERT_EQ(PropValue_SetValue(target, PROP_TYPE_INLINE_18, kLong, 16), PROP_S_OK);

    ASSERT_EQ(PropValue_Assign(target, source), PROP_S_OK);
    const PropValueRecord from = ValueRecord(source);
    const PropValueRecord to = ValueRecord(target);
    EXPECT_EQ(to.type, PROP_TYPE_BYTES);
    EXPECT_EQ(to.size, 40u);
    EXPECT_NE(HeapOf(to), HeapOf(from));
    EXPECT_TRUE(ZeroFrom(to, 8));
    // Releases the source's buffer; the target's bytes must still be readable afterwards. The
    // snapshot in to stays usable because the target has not changed since.
    ASSERT_EQ(PropValue_Clear(source), PROP_S_OK);
    EXPECT_EQ(Bytes(HeapOf(to), HeapOf(to) + 40), content);

    // Inline content: the whole record comes across.
    ASSERT_EQ(PropValue_SetValue(source, PROP_TYPE_INLINE8_9, kLong, 11), PROP_S_OK);
    // The source holds 11 bytes under a type whose default is 8, so a copy that went by the
    // default would lose the last 3.
    ASSERT_EQ(PropValue_Assign(target, source), PROP_S_OK);
    EXPECT_TRUE(SameRecord(ValueRecord(target), ValueRecord(source)));

    // An empty source empties the target.
    ASSERT_EQ(PropValue_Clear(source), PROP_S_OK);
    ASSERT_EQ(PropValue_Assign(target, source), PROP_S_OK);
    ExpectEmptyWithSize(target, 0);
}

TEST(ValueAssign, SharedContentTakesOneMoreReference)
{
    Ref held(NewRecord(0));
    Ref source(NewValue());
    // SetValue needs the address of a plain handle, which a Ref is not.
    const PropHandle h = held;
    ASSERT_EQ(PropValue_SetValue(source, PROP_TYPE_SHARED_20, &h, 0), PROP_S_OK);
    Ref target(NewValue());
    ASSERT_EQ(PropValue_Assign(target, source), PROP_S_OK);
    // One reference each for held, source and target. The object itself is not duplicated, so both
    // records are identical.
    EXPECT_EQ(RefCount(held), 3);
    EXPECT_TRUE(SameRecord(ValueRecord(target), ValueRecord(source)));
    ASSERT_EQ(PropValue_Clear(target), PROP_S_OK);
    EXPECT_EQ(RefCount(held), 2);
}

TEST(ValueAssign, SelfAndNullSourceChangeNothing)
{
    Ref held(NewList());
    Ref v(NewValue());
    ASSERT_EQ(SetString(v, "keep"), PROP_S_OK);
    PropValueRecord before = ValueRecord(v);
    // Emptying the target before reading the source would destroy the content here, as both are
    // the same value. The unchanged record shows that the buffer was not even reallocated.
    EXPECT_EQ(PropValue_Assign(v, v), PROP_S_OK);
    EXPECT_TRUE(SameRecord(ValueRecord(v), before));
    EXPECT_STREQ(reinterpret_cast<const char*>(HeapOf(ValueRecord(v))), "keep");
    EXPECT_EQ(PropValue_Assign(v, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_TRUE(SameRecord(ValueRecord(v), before));

    ASSERT_EQ(SetShared(v, held), PROP_S_OK);
    before = ValueRecord(v);
    EXPECT_EQ(PropValue_Assign(v, v), PROP_S_OK);
    EXPECT_EQ(PropValue_Assign(v, nullptr), PROP_E_INVALIDHANDLE);
    EXPECT_TRUE(SameRecord(ValueRecord(v), before));
    EXPECT_EQ(RefCount(held), 2);
}

// The target holds the source's only reference: emptying the target first
// must not destroy the source before it is read. The source dies afterwards,
// with the target holding a copy of what it held.
TEST(ValueAssign, SourceThatLivesOnlyThroughTheTarget)
{
    Ref observed(NewArray());
    // Deliberately not wrapped in a Ref: the new value has no counted owner until the target takes
    // its reference, which is why its count is 1 below.
    PropHandle source = NewValue();
    ASSERT_EQ(SetShared(source, observed), PROP_S_OK);
    Ref target(NewValue());
    ASSERT_EQ(SetShared(target, source), PROP_S_OK);
    ASSERT_EQ(RefCount(source), 1);
    ASSERT_EQ(RefCount(observed), 2);

    // Once the target lets go, the source's count would drop to 0, so Assign has to keep it alive
    // until it has been read. The handle in source must not be used after this call.
    ASSERT_EQ(PropValue_Assign(target, source), PROP_S_OK);
    const PropValueRecord r = ValueRecord(target);
    EXPECT_EQ(r.type, PROP_TYPE_SHARED_17);
    EXPECT_EQ(HandleOf(r), observed.get());
    // The count goes from 2 to 3 when the target takes its reference and back to 2 when the source
    // dies; a leaked source would leave 3.
    EXPECT_EQ(RefCount(observed), 2) << "the source must have died, leaving the target's reference";
}

// ---- The heap buffer running out -----------------------------------------

TEST(ValueOutOfMemory, SetValueLeavesTheValueEmptyWithItsSize)
{
    REQUIRE_MALLOC_FAILURES();
    proptest::ScopedDisarm disarm;
    Ref observed(NewList());
    const struct {
        int32_t id;
        const void* source;
        uint64_t size_in, size;
    } cases[] = {{7, &kLongPtr, 0, 8}, {12, &kAbc, 0, 4}, {13, &kWideAbcPtr, 0, 8}, {14, &kLongPtr, 6, 6}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        Ref v(NewValue());
        // Unlike a refused argument, a failed allocation does lose the former content, and this
        // reference shows that it is properly released.
        ASSERT_EQ(SetShared(v, observed), PROP_S_OK);
        proptest::FailNthMalloc(1);
        EXPECT_EQ(PropValue_SetValue(v, c.id, c.source, c.size_in), PROP_E_OUTOFMEMORY);
        proptest::DisarmAllocFailures();
        // The size field keeps what was wanted, such as 6 for id 14 or 4 for "abc" with its
        // terminator, while SizeOf answers 0.
        ExpectEmptyWithSize(v, c.size);
        EXPECT_EQ(RefCount(observed), 1);
    }
}

TEST(ValueOutOfMemory, AllocMemAndAssign)
{
    REQUIRE_MALLOC_FAILURES();
    proptest::ScopedDisarm disarm;
    Ref observed(NewList());
    Ref v(NewValue());
    ASSERT_EQ(SetShared(v, observed), PROP_S_OK);
    proptest::FailNthMalloc(1);
    EXPECT_EQ(PropValue_AllocMem(v, 50), PROP_E_OUTOFMEMORY);
    proptest::DisarmAllocFailures();
    PropValueRecord r = ValueRecord(v);
    EXPECT_EQ(r.type, PROP_TYPE_BUFFER);
    EXPECT_EQ(r.size, 0u);
    EXPECT_TRUE(ZeroFrom(r, 0));
    EXPECT_EQ(RefCount(observed), 1);

    // Its copy has nothing to read either.
    Ref copy(NewValue());
    ASSERT_EQ(PropValue_Assign(copy, v), PROP_S_OK);
    EXPECT_TRUE(SameRecord(ValueRecord(copy), r));

    // An Assign whose buffer fails says so; the target is empty with the
    // source's size.
    Ref source(NewValue());
    ASSERT_EQ(SetString(source, "abcdefghij"), PROP_S_OK);
    ASSERT_EQ(SetShared(copy, observed), PROP_S_OK);
    proptest::FailNthMalloc(1);
    EXPECT_EQ(PropValue_Assign(copy, source), PROP_E_OUTOFMEMORY);
    proptest::DisarmAllocFailures();
    ExpectEmptyWithSize(copy, 11);
    EXPECT_EQ(RefCount(observed), 1);
    EXPECT_STREQ(reinterpret_cast<const char*>(HeapOf(ValueRecord(source))), "abcdefghij");
}

// A size no allocator can give fails in every build, sanitizers included.
TEST(ValueOutOfMemory, SizeBeyondAnyHeap)
{
    Ref v(NewValue());
    // The source has 64 bytes, so the allocation must fail before anything is copied. No failure
    // has to be injected for this, as a request of 2 to the 62nd bytes cannot be met.
    const uint64_t huge = uint64_t(1) << 62;
    for (int32_t id : {PROP_TYPE_BUFFER, PROP_TYPE_STRING, PROP_TYPE_BYTES}) {
        SCOPED_TRACE(id);
        // Set again in each round because the failed call before it left the value empty.
        ASSERT_EQ(SetString(v, "former"), PROP_S_OK);
        EXPECT_EQ(PropValue_SetValue(v, id, &kLongPtr, huge), PROP_E_OUTOFMEMORY);
        ExpectEmptyWithSize(v, huge);
    }
}

} // namespace
