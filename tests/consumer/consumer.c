/*
 * A C99 program built against an installed proptree, the way a user builds
 * one: it sorts an array of records, reads a string back through a record
 * (also with the typed helpers of proptree_typed.h) and checks the version
 * macros. Exits non-zero on any wrong answer.
 *
 * PROPTREE_EXPECT_VERSION: the version the installed headers must carry.
 * PROPTREE_EXPECT_STATIC: set when the library is static, so that whatever
 * brought the flags must also have brought PROPTREE_STATIC.
 */
#include <stdio.h>
#include <string.h>

#include <proptree.h>
#include <proptree_typed.h>

#if defined(_WIN32) && !defined(PROPTREE_STATIC)
#include <windows.h>
#endif

#if defined(PROPTREE_EXPECT_STATIC) && !defined(PROPTREE_STATIC)
#error "a static proptree must come with PROPTREE_STATIC"
#endif
#if !defined(PROPTREE_EXPECT_STATIC) && defined(PROPTREE_STATIC)
#error "PROPTREE_STATIC given for a shared proptree"
#endif

/* Two steps are needed because # takes its argument unexpanded. With PROPTREE_EXPECT_VERSION
   defined as 1.2.3, STR yields "1.2.3", while STR2 used directly would yield the macro's own name. */
#define STR2(x) #x
#define STR(x) STR2(x)

/* Raised by expect and read by main for the exit status, so a failed check doesn't stop the ones
   after it. */
static int failures = 0;

static void expect(int ok, const char *what, int line)
{
    if (!ok) {
        fprintf(stderr, "consumer.c:%d: %s\n", line, what);
        ++failures;
    }
}
/* Evaluates the condition exactly once, which matters because most conditions are calls the later
   steps depend on. */
#define EXPECT(cond) expect((cond) != 0, #cond, __LINE__)

/* Answers -1 when key 0 can't be read as an integer. The inputs are all positive, so a failed read
   can't pass for an expected key. */
static int32_t key0(PropHandle record)
{
    PropHandle v = NULL;
    int32_t x = -1;
    if (!PROP_SUCCEEDED(Property_GetValue(record, 0, &v)) || !PROP_SUCCEEDED(PropValue_GetAsInt(v, &x)))
        return -1;
    return x;
}

/* A strict order: records with equal keys answer 0 both ways round. */
static PropBool less_by_key0(PropHandle a, PropHandle b)
{
    return (PropBool)(key0(a) < key0(b));
}

static void check_sort(void)
{
    static const int32_t input[] = {31, 4, 15, 9, 26, 5};
    static const int32_t sorted[] = {4, 5, 9, 15, 26, 31};
    const uint64_t n = sizeof input / sizeof input[0];
    PropHandle array = NULL;
    uint64_t i, size = 0;

    EXPECT(PropArray_Create(&array) == PROP_S_OK);
    /* A new array starts without a reference, so this call takes the first one and the Release at
       the end must bring the count back to 0. */
    EXPECT(PropArray_AddRef(array) == 1);
    for (i = 0; i < n; ++i) {
        /* Neither handle gets a reference here, so neither is released here: the value goes into
           the record and the record into the array. */
        PropHandle record = NULL, value = NULL;
        EXPECT(Property_Create(&record, 1) == PROP_S_OK);
        EXPECT(PropValue_Create(&value) == PROP_S_OK);
        EXPECT(PropValue_SetValue(value, PROP_TYPE_INLINE4_3, &input[i], 0) == PROP_S_OK);
        EXPECT(Property_SetValue(record, 0, value) == PROP_S_OK);
        EXPECT(PropArray_PushBack(array, record) == PROP_S_OK);
    }
    EXPECT(PropArray_GetSize(array, &size) == PROP_S_OK);
    EXPECT(size == n);
    EXPECT(PropArray_Sort(array, less_by_key0) == PROP_S_OK);
    for (i = 0; i < n; ++i) {
        PropHandle record = NULL;
        EXPECT(PropArray_GetItemAt(array, i, &record) == PROP_S_OK);
        EXPECT(key0(record) == sorted[i]);
    }
    /* Index n, here 6, is the first one past the end. The compound literal is a throwaway slot for
       the result. */
    EXPECT(PropArray_GetItemAt(array, n, &(PropHandle){NULL}) != PROP_S_OK);
    EXPECT(PropArray_Release(array) == 0);
}

static void check_string(void)
{
    PropHandle record = NULL, value = NULL, got = NULL;
    const char *text = "installed";
    char *read = NULL;
    const char *typed = NULL;
    uint64_t walk = 0, first = 0, length = 0;
    int64_t number = 0;

    EXPECT(Property_Create(&record, 0) == PROP_S_OK);
    EXPECT(Property_AddRef(record) == 1);
    EXPECT(PropValue_Create(&value) == PROP_S_OK);
    EXPECT(PropValue_SetValue(value, PROP_TYPE_STRING, &text, 0) == PROP_S_OK);
    /* The key needs more than 32 bits, so a cut to 32 bits anywhere on the way would show when the
       key walk below reports it. */
    EXPECT(Property_SetValue(record, 1234567890123ull, value) == PROP_S_OK);
    EXPECT(Property_GetValue(record, 1234567890123ull, &got) == PROP_S_OK);
    EXPECT(got == value);
    EXPECT(PropValue_GetAsPSTR(got, &read) == PROP_S_OK);
    /* A pointer different from text shows that the value keeps its own copy of the characters. */
    EXPECT(read != NULL && read != text && strcmp(read, "installed") == 0);
    /* Both readers must give the same buffer, and the length of 9 leaves out the terminator. */
    EXPECT(PropTyped_GetString(got, &typed, &length) == PROP_S_OK && typed == read && length == 9);
    /* Asking for an integer is refused, not answered by converting the string. */
    EXPECT(PropTyped_GetInt64(got, &number) == PROP_E_INVALIDARG);
    EXPECT(Property_EnumKeysBegin(record, &walk, &first) == PROP_S_OK);
    EXPECT(first == 1234567890123ull);
    EXPECT(Property_EnumKeysEnd(record, walk) == PROP_S_OK);
    EXPECT(Property_GetValue(NULL, 1, &got) == PROP_E_INVALIDHANDLE);
    /* Comes last because got, read and typed all lead into what the record holds. */
    EXPECT(Property_Release(record) == 0);
}

static void check_version(void)
{
    char parts[64];
    /* Three ints of at most 11 characters, two dots and the terminator take 36 bytes at most, so
       parts is large enough. */
    sprintf(parts, "%d.%d.%d", PROPTREE_VERSION_MAJOR, PROPTREE_VERSION_MINOR, PROPTREE_VERSION_PATCH);
    EXPECT(strcmp(parts, PROPTREE_VERSION_STRING) == 0);
#ifdef PROPTREE_EXPECT_VERSION
    EXPECT(strcmp(PROPTREE_VERSION_STRING, STR(PROPTREE_EXPECT_VERSION)) == 0);
#endif
}

#if defined(_WIN32) && !defined(PROPTREE_STATIC)
/* The DLL this program loaded carries a version resource with the headers'
 * version. */
static void check_dll_version(void)
{
    char path[MAX_PATH];
    DWORD ignored = 0, size;
    static char info[8192];
    VS_FIXEDFILEINFO *fixed = NULL;
    UINT fixed_size = 0;
    /* Finds the module already loaded without adding a reference to it, so there is no FreeLibrary
       to match. */
    HMODULE dll = GetModuleHandleA("proptree.dll");

    EXPECT(dll != NULL);
    if (dll == NULL || GetModuleFileNameA(dll, path, MAX_PATH) == 0) {
        expect(0, "proptree.dll's path", __LINE__);
        return;
    }
    size = GetFileVersionInfoSizeA(path, &ignored);
    EXPECT(size > 0 && size <= sizeof info);
    /* The order matters: info must be filled before it is queried, and fixed is set by the query
       before its size is checked. fixed then points into info and isn't freed. */
    if (size == 0 || size > sizeof info || !GetFileVersionInfoA(path, 0, size, info) ||
        !VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) || fixed_size < sizeof *fixed) {
        expect(0, "proptree.dll has a version resource", __LINE__);
        return;
    }
    /* Each 32-bit half packs two numbers: version 1.2.3 has 0x00010002 in MS and 3 in the high
       word of LS. */
    EXPECT(HIWORD(fixed->dwFileVersionMS) == PROPTREE_VERSION_MAJOR);
    EXPECT(LOWORD(fixed->dwFileVersionMS) == PROPTREE_VERSION_MINOR);
    EXPECT(HIWORD(fixed->dwFileVersionLS) == PROPTREE_VERSION_PATCH);
    EXPECT(HIWORD(fixed->dwProductVersionMS) == PROPTREE_VERSION_MAJOR);
}
#endif

int main(void)
{
    check_sort();
    check_string();
    check_version();
#if defined(_WIN32) && !defined(PROPTREE_STATIC)
    check_dll_version();
#endif
    if (failures != 0) {
        fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    printf("proptree %s from C: all checks passed\n", PROPTREE_VERSION_STRING);
    return 0;
}
