// A C++17 program built against an installed proptree through its C header:
// a list sorted with a captureless lambda, a deep copy that stays apart from
// its source, a 16-bit string. Exits non-zero on any wrong answer.
#include <proptree.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#if defined(PROPTREE_EXPECT_STATIC) != defined(PROPTREE_STATIC)
#error "PROPTREE_STATIC must come with a static proptree, and only then"
#endif

namespace {

// Shared by the checks: expect adds to it and main turns a non-zero total into exit code 1, so a
// failed check does not stop the ones after it.
int failures = 0;

void expect(bool ok, const char* what, int line) {
    if (!ok) {
        std::fprintf(stderr, "consumer.cpp:%d: %s\n", line, what);
        ++failures;
    }
}
#define EXPECT(cond) expect(static_cast<bool>(cond), #cond, __LINE__)

bool ok(PropResult r) { return PROP_SUCCEEDED(r); }

// Returns the record at count 0 with its value under key 7. The caller has to store it in a
// container that takes a reference, or nothing will free it.
PropHandle new_record(int64_t n) {
    PropHandle record = nullptr, value = nullptr;
    EXPECT(Property_Create(&record, 0) == PROP_S_OK);
    EXPECT(PropValue_Create(&value) == PROP_S_OK);
    EXPECT(PropValue_SetValue(value, PROP_TYPE_INLINE8_5, &n, 0) == PROP_S_OK);
    EXPECT(Property_SetValue(record, 7, value) == PROP_S_OK);
    return record;
}

int64_t read_n(PropHandle record) {
    PropHandle value = nullptr;
    int64_t n = -1;
    // A failure is reported as -1, so a record that holds -1 could not be told from one that can't
    // be read. The input of check_list has -2 but no -1.
    if (!ok(Property_GetValue(record, 7, &value)) || !ok(PropValue_GetAsInt64(value, &n)))
        return -1;
    return n;
}

std::vector<int64_t> contents(PropHandle list) {
    std::vector<int64_t> out;
    uint64_t size = 0;
    EXPECT(PropList_GetSize(list, &size) == PROP_S_OK);
    for (uint64_t i = 0; i < size; ++i) {
        PropHandle record = nullptr;
        EXPECT(PropList_GetItemAt(list, i, &record) == PROP_S_OK);
        out.push_back(read_n(record));
    }
    return out;
}

void check_list() {
    const std::vector<int64_t> input{40, -2, 17, 40, 3};
    PropHandle list = nullptr, copy = nullptr;
    EXPECT(PropList_Create(&list) == PROP_S_OK);
    // Create leaves the count at 0. This reference is the one the final Release gives back, and
    // its answer of 0 shows that nothing else still holds the list.
    EXPECT(PropList_AddRef(list) == 1);
    for (int64_t n : input)
        EXPECT(PropList_PushBack(list, new_record(n)) == PROP_S_OK);

    EXPECT(PropList_Create(&copy) == PROP_S_OK);
    EXPECT(PropList_AddRef(copy) == 1);
    // The copy is taken before the sort, so finding the input order in it afterwards shows that
    // sorting the source did not reach it.
    EXPECT(PropList_Assign(copy, list) == PROP_S_OK);

    EXPECT(PropList_Sort(list, [](PropHandle a, PropHandle b) -> PropBool {
        return read_n(a) < read_n(b) ? 1 : 0;
    }) == PROP_S_OK);
    std::vector<int64_t> sorted = input;
    std::sort(sorted.begin(), sorted.end());
    EXPECT(contents(list) == sorted);
    EXPECT(contents(copy) == input);

    EXPECT(PropList_Release(copy) == 0);
    EXPECT(PropList_Release(list) == 0);
}

void check_wide_string() {
    const PropWChar text[] = {0x70, 0x74, 0x2603, 0};  // "pt" and a snowman
    // A string is passed as the address of a pointer to its text, not as the text itself, hence
    // this extra variable.
    const PropWChar* source = text;
    PropHandle value = nullptr;
    PropWChar* read = nullptr;
    uint64_t size = 0;
    EXPECT(PropValue_Create(&value) == PROP_S_OK);
    EXPECT(PropValue_AddRef(value) == 1);
    EXPECT(PropValue_SetValue(value, PROP_TYPE_WSTRING, &source, 0) == PROP_S_OK);
    EXPECT(PropValue_SizeOf(value, &size) == PROP_S_OK);
    // The size is in bytes and counts the terminator: four 16-bit units make 8.
    EXPECT(size == sizeof text);
    EXPECT(PropValue_GetAsPWSTR(value, &read) == PROP_S_OK);
    EXPECT(read != nullptr && read != text && std::memcmp(read, text, sizeof text) == 0);
    EXPECT(PropValue_Release(value) == 0);
}

void check_version() {
    const std::string parts = std::to_string(PROPTREE_VERSION_MAJOR) + "." +
                              std::to_string(PROPTREE_VERSION_MINOR) + "." +
                              std::to_string(PROPTREE_VERSION_PATCH);
    EXPECT(parts == PROPTREE_VERSION_STRING);
#ifdef PROPTREE_EXPECT_VERSION
#define PROPTREE_STR2(x) #x
// Two steps are needed: this one expands its argument before PROPTREE_STR2 quotes it. With one
// step the result would be the macro's name instead of the version.
#define PROPTREE_STR(x) PROPTREE_STR2(x)
    EXPECT(std::string(PROPTREE_VERSION_STRING) == PROPTREE_STR(PROPTREE_EXPECT_VERSION));
#endif
}

}  // namespace

int main() {
    check_list();
    check_wide_string();
    check_version();
    if (failures != 0) {
        std::fprintf(stderr, "%d checks failed\n", failures);
        return 1;
    }
    std::printf("proptree %s from C++: all checks passed\n", PROPTREE_VERSION_STRING);
    return 0;
}
