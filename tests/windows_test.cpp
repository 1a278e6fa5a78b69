// What only the Windows DLL can get wrong: wchar_t strings, exceptions and
// heap buffers crossing from the DLL's own statically linked runtimes into
// the calling program.
#ifdef _WIN32

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>

#include "proptree.h"
#include "support/test_util.h"

namespace {

using proptest::NewArray;
using proptest::NewRecord;
using proptest::NewValue;
using proptest::Ref;

static_assert(sizeof(wchar_t) == 2, "PropWChar is the platform's 16-bit wchar_t");

TEST(WindowsWideString, StoredAndReadBackAsWcharT)
{
    struct Case {
        const char* name;
        const wchar_t* text;
        uint64_t units; // 16-bit units before the terminator
    };
    const Case cases[] = {
        {"empty", L"", 0},
        {"ascii", L"proptree", 8},
        {"latin and euro", L"Gr\u00fc\u00dfe \u20ac", 7},
        {"surrogate pair", L"a\U0001F600b", 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(std::wcslen(c.text), c.units);
        Ref v(NewValue());
        const wchar_t* source = c.text;
        ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_WSTRING, &source, 0), PROP_S_OK);

        uint64_t size = 0;
        ASSERT_EQ(PropValue_SizeOf(v, &size), PROP_S_OK);
        EXPECT_EQ(size, (c.units + 1) * 2);

        PropWChar* back = nullptr;
        ASSERT_EQ(PropValue_GetAsPWSTR(v, &back), PROP_S_OK);
        ASSERT_NE(back, nullptr);
        EXPECT_NE(back, c.text) << "the value keeps its own copy";
        EXPECT_EQ(std::wstring(back), std::wstring(c.text));
        EXPECT_EQ(back[c.units], L'\0');
    }
}

// The DLL's C++ runtime raises these; the program's runtime must still see
// the standard types, with their messages intact.
TEST(WindowsExceptions, LengthErrorsFromTheDllCarryTheirMessage)
{
    const uint64_t kFirstTooLong = (uint64_t(1) << 61) - 1;
    Ref item(NewValue());
    struct Case {
        const char* name;
        std::function<PropHandle()> make;
        std::function<void(PropHandle)> call;
        std::function<uint64_t(PropHandle)> size;
    };
    const Case cases[] = {
        {"fixed-mode record, key 2^61-1", [] { return NewRecord(1); },
         [&](PropHandle r) { Property_SetValue(r, kFirstTooLong, item); },
         [](PropHandle r) { uint64_t n = 99; Property_GetSize(r, &n); return n; }},
        {"array reserve of 2^61", [] { return NewArray(); },
         [](PropHandle a) { PropArray_Reserve(a, uint64_t(1) << 61); },
         [](PropHandle a) { uint64_t n = 99; PropArray_GetSize(a, &n); return n; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Ref obj(c.make());
        std::string message;
        try {
            c.call(obj);
            ADD_FAILURE() << "no exception left the call";
        } catch (const std::length_error& e) {
            message = e.what();
        } catch (...) {
            ADD_FAILURE() << "an exception of another type left the call";
        }
        EXPECT_EQ(message, "vector<T> too long");
        EXPECT_EQ(c.size(obj), 0u) << "the refused call changed nothing";
    }
}

TEST(WindowsExceptions, BadAllocFromTheDllIsCatchableAndLeavesTheArrayUsable)
{
    Ref a(NewArray());
    // 2^60 handles is more memory than any process can have.
    EXPECT_THROW(PropArray_Reserve(a, uint64_t(1) << 60), std::bad_alloc);
    ASSERT_EQ(PropArray_PushBack(a, NewRecord(0)), PROP_S_OK);
    uint64_t size = 0;
    ASSERT_EQ(PropArray_GetSize(a, &size), PROP_S_OK);
    EXPECT_EQ(size, 1u);
}

// Buffers come from the DLL's malloc and go back to its free: replacing,
// clearing and releasing them many times over must not upset either heap.
TEST(WindowsHeap, AllocMemBuffersAreWritableAndFreedByTheDll)
{
    Ref v(NewValue());
    for (uint32_t round = 0; round < 2000; ++round) {
        const uint32_t bytes = 1 + (round * 7919u) % (round % 50 == 0 ? (1u << 20) : 4096u);
        ASSERT_EQ(PropValue_AllocMem(v, bytes), PROP_S_OK) << "round " << round;
        void* buffer = nullptr;
        ASSERT_EQ(PropValue_GetBuffer(v, &buffer), PROP_S_OK);
        ASSERT_NE(buffer, nullptr);
        const unsigned fill = round & 0xFF;
        std::memset(buffer, int(fill), bytes);

        int32_t type = -1;
        uint64_t size = 0;
        PropValue_GetType(v, &type);
        PropValue_SizeOf(v, &size);
        ASSERT_EQ(type, PROP_TYPE_BUFFER);
        ASSERT_EQ(size, bytes);
        const unsigned char* b = static_cast<const unsigned char*>(buffer);
        ASSERT_EQ(unsigned(b[0]), fill);
        ASSERT_EQ(unsigned(b[bytes - 1]), fill);

        // Every other round the next AllocMem frees the buffer itself.
        if (round % 2 == 0) {
            ASSERT_EQ(PropValue_Clear(v), PROP_S_OK);
            ASSERT_EQ(PropValue_IsEmpty(v), 1u);
        }
    }
}

TEST(WindowsHeap, StringFromTheProgramIsCopiedIntoTheDllsBuffer)
{
    const char text[] = "set by the program, kept by the library";
    char* mine = static_cast<char*>(std::malloc(sizeof text));
    ASSERT_NE(mine, nullptr);
    std::memcpy(mine, text, sizeof text);
    const uintptr_t mine_address = reinterpret_cast<uintptr_t>(mine);

    Ref v(NewValue());
    const char* source = mine;
    ASSERT_EQ(PropValue_SetValue(v, PROP_TYPE_STRING, &source, 0), PROP_S_OK);
    std::free(mine); // the program's buffer is gone; the value must not need it

    char* kept = nullptr;
    ASSERT_EQ(PropValue_GetAsPSTR(v, &kept), PROP_S_OK);
    void* buffer = nullptr;
    ASSERT_EQ(PropValue_GetBuffer(v, &buffer), PROP_S_OK);
    EXPECT_EQ(static_cast<void*>(kept), buffer);
    EXPECT_NE(reinterpret_cast<uintptr_t>(kept), mine_address);
    EXPECT_STREQ(kept, text);
    uint64_t size = 0;
    PropValue_SizeOf(v, &size);
    EXPECT_EQ(size, sizeof text);
}

} // namespace

#endif // _WIN32
