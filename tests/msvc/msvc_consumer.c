/*
 * A program of the MSVC ABI (clang --target=x86_64-pc-windows-msvc), built
 * without any C runtime and linked by lld-link against proptree.lib, the
 * import library MSVC users get. What it checks is what such a caller relies
 * on: the imports resolve, arguments and results of every width arrive
 * unchanged, the 32-byte value record reads back in its layout, and handles
 * and counts behave as from any other caller.
 *
 * The exit code is 0 when every check holds, otherwise the number of the
 * first one that failed.
 */
#include <proptree.h>

__declspec(dllimport) __declspec(noreturn) void __stdcall ExitProcess(unsigned int code);

#define CHECK(n, cond) do { if (!(cond)) ExitProcess(n); } while (0)

static int same_bytes(const void *a, const void *b, uint64_t n)
{
    const unsigned char *x = (const unsigned char *)a;
    const unsigned char *y = (const unsigned char *)b;
    uint64_t i;
    for (i = 0; i < n; ++i)
        if (x[i] != y[i])
            return 0;
    return 1;
}

void __stdcall proptree_msvc_main(void)
{
    static const char text[] = "proptree";
    const char *source = text;
    const int32_t number = 0x12345678;
    const uint64_t big_key = 0x100000000ull + 7; /* must not be cut to 32 bits */
    PropHandle value = NULL, record = NULL, got = NULL;
    PropValueRecord state;
    int32_t as_int = 0, type = -1;
    uint64_t size = 0, i;
    char *copy = NULL;

    CHECK(1, PropValue_Create(&value) == PROP_S_OK && value != NULL);
    CHECK(2, PropValue_AddRef(value) == 1);

    CHECK(3, PropValue_SetValue(value, PROP_TYPE_INLINE4_4, &number, 0) == PROP_S_OK);
    CHECK(4, PropValue_GetValue(value, &state) == PROP_S_OK);
    CHECK(5, state.type == PROP_TYPE_INLINE4_4 && state.reserved == 0 && state.size == 4);
    CHECK(6, same_bytes(state.data, &number, 4));
    for (i = 4; i < sizeof state.data; ++i)
        CHECK(7, state.data[i] == 0);
    CHECK(8, PropValue_GetAsInt(value, &as_int) == PROP_S_OK && as_int == number);

    /* A string is given by a pointer to its pointer; the value keeps a copy. */
    CHECK(9, PropValue_SetValue(value, PROP_TYPE_STRING, &source, 0) == PROP_S_OK);
    CHECK(10, PropValue_SizeOf(value, &size) == PROP_S_OK && size == sizeof text);
    CHECK(11, PropValue_GetAsPSTR(value, &copy) == PROP_S_OK && copy != NULL && copy != text);
    CHECK(12, same_bytes(copy, text, sizeof text));

    /* The record takes a reference of its own under a 64-bit key. */
    CHECK(13, Property_Create(&record, 0) == PROP_S_OK && record != NULL);
    CHECK(14, Property_AddRef(record) == 1);
    CHECK(15, Property_SetValue(record, big_key, value) == PROP_S_OK);
    CHECK(16, Property_IsKeyExists(record, big_key) == PROP_S_OK);
    CHECK(17, Property_IsKeyExists(record, 7) != PROP_S_OK);
    CHECK(18, Property_GetValue(record, big_key, &got) == PROP_S_OK && got == value);
    CHECK(19, PropValue_Release(value) == 1);

    /* Failures arrive as codes, and the null handle as a count of 0. */
    CHECK(20, PropValue_GetType(NULL, &type) == PROP_E_INVALIDHANDLE);
    CHECK(21, !PROP_SUCCEEDED(PropValue_GetType(NULL, &type)) && type == -1);
    CHECK(22, PropValue_AddRef(NULL) == 0);

    /* The last release frees the record and the value it held. */
    CHECK(23, Property_Release(record) == 0);
    ExitProcess(0);
}
