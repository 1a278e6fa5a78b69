/* The typed C helpers (proptree_typed.h), used from C89 as a C caller would.
 * Each entry point runs one group of cases and reports every failed check
 * through the callback, naming the case; typed_helpers_test.cpp runs them. */
#include "proptree_typed.h"

#include <string.h>

/* Exercises the typed helpers on real values, records, lists and arrays and counts the checks
   made. Each entry point first calls start(), which stores the callback and resets the file-wide
   case name and counter; CHECK then goes through check_(), which counts and reports but does not
   stop the run. The refusal and wrong-handle groups are driven by tables: small adapters give
   every helper the same signature, and reference counts taken before and after a call show that a
   refused one changed nothing. Since that state is static and unguarded, the groups must run one
   at a time. */
typedef void (*TypedReport)(const char *name, const char *what, int line);

/* Each returns the number of checks it made, passed or failed, so a caller can tell a clean run
   from one that checked nothing. Failures are visible only through the callback. */
int proptree_typed_round_trips(TypedReport report);
int proptree_typed_objects(TypedReport report);
int proptree_typed_refusals(TypedReport report);
int proptree_typed_wrong_handles(TypedReport report);
int proptree_typed_records_and_sorts(TypedReport report);

/* Null until start() has run, and check_() calls through it without a test, so a CHECK that fails
   before start() would call a null pointer. */
static TypedReport report_ = NULL;
/* Only the pointer is kept, so a case name must outlive the checks made under it; the names used
   here are string literals. */
static const char *case_ = "";
static int checks_ = 0;

/* A failed check does not end the case. Code after a CHECK therefore still runs and has to cope
   with outputs that were not written, which is why pointers are compared with NULL before they are
   followed. */
static void check_(int ok, const char *what, int line)
{
    ++checks_;
    if (!ok)
        report_(case_, what, line);
}
/* The condition is evaluated exactly once, so calls with side effects may stand inside it.
   Comparing with 0 first turns a pointer or a wide integer into 0 or 1 instead of cutting it down
   to int. */
#define CHECK(cond) check_((cond) != 0, #cond, __LINE__)

/* Must come before the first CHECK of an entry point. Without the reset, the count returned would
   include the checks of the groups run earlier. */
static void start(TypedReport report)
{
    report_ = report;
    case_ = "";
    checks_ = 0;
}

/* A new object starts at count 0, so the AddRef makes the caller its one holder. The caller gives
   that reference back with PropValue_Release, which ends the value. */
static PropHandle new_value(void)
{
    PropHandle v = NULL;
    PropValue_Create(&v);
    PropValue_AddRef(v);
    return v;
}

/* The count of an object the caller holds (so the Release cannot end it). */
static int64_t count_of(PropHandle h)
{
    /* AddRef returns the count after its own increment, so one less is the count before the call:
       an object held by the test and one value gives 3 - 1 = 2. The PropValue_ pair is used here
       on records, lists and arrays too. */
    int64_t n = PropValue_AddRef(h) - 1;
    PropValue_Release(h);
    return n;
}

/* ---- Round trips --------------------------------------------------------- */

int proptree_typed_round_trips(TypedReport report)
{
    /* The last text is five bytes for four characters, since the accented letter takes two bytes
       in UTF-8. Lengths are compared with strlen, so they count bytes: length 5, stored size 6. */
    static const char *const texts[] = { "Ada", "", "tab\tand \"quotes\"", "caf\303\251" };
    static const PropWChar wide_ada[] = { 0x41, 0x64, 0x61, 0 };
    static const PropWChar wide_empty[] = { 0 };
    /* Holds a surrogate pair, so its four units are three characters. The expected length of 4
       shows that units are counted. */
    static const PropWChar wide_high[] = { 0x263A, 0xD83D, 0xDE00, 0x7A, 0 };
    static const PropWChar *const wides[] = { wide_ada, wide_empty, wide_high };
    static const uint64_t wide_lengths[] = { 3, 0, 4 };
    /* The last number lies just beyond the smallest normal magnitude, about 2.225e-308, and 1e300
       is far outside the range of a float, so a detour through a narrower type would show. */
    static const double doubles[] = { 1.5, -0.0, 1e300, -2.25e-308 };
    int64_t signed_numbers[5];
    uint64_t unsigned_numbers[3];
    /* One value serves all the loops, so every set after the first also replaces earlier content,
       at times of another type, such as a 16-bit string giving way to an int64. */
    PropHandle v = new_value();
    PropValueRecord rec;
    size_t i;

    start(report);
    signed_numbers[0] = 0;
    signed_numbers[1] = -1;
    /* Needs more than 32 signed bits: cut to an int32_t it would usually come back as -1, which is
       the entry before it. */
    signed_numbers[2] = 4294967295u;
    signed_numbers[3] = (int64_t)(~(uint64_t)0 >> 1); /* INT64_MAX, without a C99 literal */
    /* Shifting 64 one-bits right by one leaves 63 of them, 2^63 - 1. The next line subtracts 1
       from its negative and so reaches -2^63 without overflowing. */
    signed_numbers[4] = -signed_numbers[3] - 1;
    unsigned_numbers[0] = 0;
    /* 2^63 is one more than the largest int64_t, so this and the next number show that the upper
       half of the unsigned range survives. */
    unsigned_numbers[1] = (uint64_t)1 << 63;
    unsigned_numbers[2] = ~(uint64_t)0;

    for (i = 0; i < sizeof texts / sizeof texts[0]; ++i) {
        const char *got = NULL;
        char *raw = NULL;
        /* No text here has 99 bytes, so a length that was not written fails the comparison below. */
        uint64_t length = 99;
        case_ = texts[i];
        CHECK(PropTyped_SetString(v, texts[i]) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        /* The stored size includes the terminator: 4 for "Ada" and 1 for the empty string, which
           is still a string and not an empty value. */
        CHECK(rec.type == PROP_TYPE_STRING && rec.size == strlen(texts[i]) + 1);
        CHECK(PropTyped_GetString(v, &got, &length) == PROP_S_OK);
        /* The address must differ from the source, because the value holds its own copy. */
        CHECK(got != NULL && strcmp(got, texts[i]) == 0 && got != texts[i]);
        CHECK(length == strlen(texts[i]));
        CHECK(PropValue_GetAsPSTR(v, &raw) == PROP_S_OK && raw == got); /* the value's own buffer */
        /* The length place is optional: with NULL there the text is still given, and it is the
           same buffer as before. */
        got = NULL;
        CHECK(PropTyped_GetString(v, &got, NULL) == PROP_S_OK && got == raw);
    }

    for (i = 0; i < sizeof wides / sizeof wides[0]; ++i) {
        const PropWChar *got = NULL;
        uint64_t length = 99;
        uint64_t u;
        case_ = "16-bit string";
        CHECK(PropTyped_SetWString(v, wides[i]) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        /* The record's size is in bytes and includes the 0 unit: 2 * (4 + 1) = 10 for the longest
           string and 2 for the empty one. */
        CHECK(rec.type == PROP_TYPE_WSTRING && rec.size == 2 * (wide_lengths[i] + 1));
        CHECK(PropTyped_GetWString(v, &got, &length) == PROP_S_OK);
        CHECK(length == wide_lengths[i] && got != NULL && got != wides[i]);
        /* Runs up to and including index wide_lengths[i], so the terminating 0 unit is compared as
           well. */
        for (u = 0; got != NULL && u <= wide_lengths[i]; ++u)
            CHECK(got[u] == wides[i][u]);
    }

    for (i = 0; i < sizeof signed_numbers / sizeof signed_numbers[0]; ++i) {
        int64_t got = 7;
        case_ = "int64";
        CHECK(PropTyped_SetInt64(v, signed_numbers[i]) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        /* Signed and unsigned numbers have the same size but different ids, 5 here and 6 in the
           next loop. The getters rely on that difference to refuse each other's numbers. */
        CHECK(rec.type == PROP_TYPE_INLINE8_5 && rec.size == 8);
        CHECK(PropTyped_GetInt64(v, &got) == PROP_S_OK && got == signed_numbers[i]);
    }

    for (i = 0; i < sizeof unsigned_numbers / sizeof unsigned_numbers[0]; ++i) {
        uint64_t got = 7;
        case_ = "uint64";
        CHECK(PropTyped_SetUInt64(v, unsigned_numbers[i]) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        CHECK(rec.type == PROP_TYPE_INLINE8_6 && rec.size == 8);
        CHECK(PropTyped_GetUInt64(v, &got) == PROP_S_OK && got == unsigned_numbers[i]);
    }

    for (i = 0; i < sizeof doubles / sizeof doubles[0]; ++i) {
        double got = 7;
        case_ = "double";
        CHECK(PropTyped_SetDouble(v, doubles[i]) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        CHECK(rec.type == PROP_TYPE_INLINE8_9 && rec.size == 8);
        /* Compares bytes because == would accept 0.0 where -0.0 was stored. */
        CHECK(memcmp(rec.data, &doubles[i], 8) == 0);
        CHECK(PropTyped_GetDouble(v, &got) == PROP_S_OK);
        CHECK(memcmp(&got, &doubles[i], 8) == 0); /* bit for bit: -0.0 stays negative */
    }

    PropValue_Release(v);
    return checks_;
}

/* ---- Records, lists and arrays ------------------------------------------- */

/* What is shared by the three kinds: how to make one and give it a mark,
 * the helpers and the ids. */
typedef struct ObjectKind {
    const char *name;
    /* Returns the object with one reference that belongs to the caller. */
    PropHandle (*make)(void);
    int (*marked)(PropHandle object); /* 1 when it holds make()'s content */
    PropResult (*set_copy)(PropHandle v, PropHandle object);
    PropResult (*set_shared)(PropHandle v, PropHandle object);
    PropResult (*get)(PropHandle v, PropHandle *out);
    int32_t copy_id;
    int32_t shared_id;
} ObjectKind;

/* A record with 42 under key 7. */
static PropHandle make_record(void)
{
    /* Only the record is given a reference for the caller. The value goes in at count 0 and the
       record becomes its holder, so there is nothing to release for it here. */
    PropHandle r = NULL, v = NULL;
    Property_Create(&r, 0);
    Property_AddRef(r);
    PropValue_Create(&v);
    PropTyped_SetInt64(v, 42);
    Property_SetValue(r, 7, v);
    return r;
}

static int record_marked(PropHandle r)
{
    PropHandle v = NULL;
    int64_t x = 0;
    /* The key test has to come first: a plain read of a missing key in map mode would insert it,
       and the check would change the record it looks at. */
    return Property_IsKeyExists(r, 7) == PROP_S_OK && Property_GetValue(r, 7, &v) == PROP_S_OK &&
           PropTyped_GetInt64(v, &x) == PROP_S_OK && x == 42;
}

/* A list and an array of one record, itself marked. */
static PropHandle make_list(void)
{
    PropHandle l = NULL, item = make_record();
    PropList_Create(&l);
    PropList_AddRef(l);
    PropList_PushBack(l, item);
    /* The list took its own reference in PushBack, so this gives back the one from make_record and
       leaves the list as sole holder. Released before the push, the record would be gone. */
    Property_Release(item);
    return l;
}

static int list_marked(PropHandle l)
{
    uint64_t n = 0;
    PropHandle item = NULL;
    /* The size is tested before position 0 is read, and the item is then used without a release,
       since the list keeps holding it. */
    return PropList_GetSize(l, &n) == PROP_S_OK && n == 1 && PropList_GetItemAt(l, 0, &item) == PROP_S_OK &&
           record_marked(item);
}

static PropHandle make_array(void)
{
    PropHandle a = NULL, item = make_record();
    PropArray_Create(&a);
    PropArray_AddRef(a);
    PropArray_PushBack(a, item);
    Property_Release(item);
    return a;
}

static int array_marked(PropHandle a)
{
    uint64_t n = 0;
    PropHandle item = NULL;
    return PropArray_GetSize(a, &n) == PROP_S_OK && n == 1 && PropArray_GetItemAt(a, 0, &item) == PROP_S_OK &&
           record_marked(item);
}

int proptree_typed_objects(TypedReport report)
{
    /* One row per kind lets the loop below run the same checks on all three. Each row must pair
       helpers and ids of one kind, since the loop compares the stored type with the ids in the
       row. */
    static const ObjectKind kinds[] = {
        { "record", make_record, record_marked, PropTyped_SetRecordCopy, PropTyped_SetRecordShared,
          PropTyped_GetRecord, PROP_TYPE_RECORD_COPY, PROP_TYPE_SHARED_17 },
        { "array", make_array, array_marked, PropTyped_SetArrayCopy, PropTyped_SetArrayShared,
          PropTyped_GetArray, PROP_TYPE_ARRAY_COPY, PROP_TYPE_SHARED_19 },
        { "list", make_list, list_marked, PropTyped_SetListCopy, PropTyped_SetListShared,
          PropTyped_GetList, PROP_TYPE_LIST_COPY, PROP_TYPE_SHARED_20 },
    };
    static const int32_t any_shared[] = { PROP_TYPE_SHARED_17, PROP_TYPE_SHARED_19, PROP_TYPE_SHARED_20 };
    PropHandle v = new_value();
    PropValueRecord rec;
    size_t k, i;

    start(report);
    for (k = 0; k < sizeof kinds / sizeof kinds[0]; ++k) {
        const ObjectKind *kind = &kinds[k];
        PropHandle source = kind->make();
        PropHandle got = NULL;
        case_ = kind->name;

        /* A private copy: another object with the same content. */
        CHECK(kind->set_copy(v, source) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        /* The size is that of the stored handle, 8 bytes, whatever the object contains. */
        CHECK(rec.type == kind->copy_id && rec.size == 8);
        CHECK(kind->get(v, &got) == PROP_S_OK);
        CHECK(got != NULL && got != source && kind->marked(got));
        /* The copy is held by the value alone and the source by the test alone. This also shows
           that the getter takes no reference for its caller, or the copy would stand at 2. */
        CHECK(count_of(got) == 1 && count_of(source) == 1);

        /* Shared: the object itself, one more reference, given back. */
        got = NULL;
        CHECK(kind->set_shared(v, source) == PROP_S_OK);
        CHECK(PropValue_GetValue(v, &rec) == PROP_S_OK);
        CHECK(rec.type == kind->shared_id && rec.size == 8);
        CHECK(kind->get(v, &got) == PROP_S_OK && got == source);
        /* Two holders: the test and the value. The getter has just given out the same handle
           without adding a third, and clearing the value brings the count back to 1. */
        CHECK(count_of(source) == 2);
        CHECK(PropValue_Clear(v) == PROP_S_OK && count_of(source) == 1);

        /* The getter goes by the object's kind, whichever shared id C code
         * stored it under (the C++ layer shares every kind under 17). */
        for (i = 0; i < sizeof any_shared / sizeof any_shared[0]; ++i) {
            got = NULL;
            /* Each round replaces a share of the source with another share of it. If a replacement
               failed to give back the old reference, the count after the Clear below would be
               above 1. */
            CHECK(PropValue_SetValue(v, any_shared[i], &source, 0) == PROP_S_OK);
            CHECK(kind->get(v, &got) == PROP_S_OK && got == source);
        }
        PropValue_Clear(v);
        CHECK(count_of(source) == 1);
        /* Gives back the reference from make(), the last one, so the object ends here. The generic
           release serves all three kinds. */
        PropValue_Release(source);
    }
    PropValue_Release(v);
    return checks_;
}

/* ---- Refusals ------------------------------------------------------------ */

/* The objects a case may use; the caller holds one reference to each. */
typedef struct Fixture {
    PropHandle record, list, array, value;
} Fixture;

/* What the value holds before a case, stored with the raw C calls. */
enum Content {
    /* The contents differ in id, size or object kind, so that a case can pick one with a single
       property wrong. C_INT64_SHORT, for instance, has the id of an int64 but 4 bytes. */
    C_EMPTY, C_STRING, C_WSTRING, C_INT32, C_INT64, C_INT64_SHORT, C_DOUBLE, C_UNTERMINATED,
    C_WIDE_ODD, C_RECORD_COPY, C_SHARED_LIST, C_SHARED_VALUE
};

/* Replaces whatever the previous case left in the value. It uses the raw calls because some of
   these contents, such as a string without its terminator, are ones the typed setters do not
   produce. */
static void store(PropHandle v, enum Content content, const Fixture *f)
{
    static const PropWChar wide[] = { 0x41, 0x42, 0 };
    const char *text = "Ada";
    const PropWChar *units = wide;
    int32_t minus_one = -1;
    int64_t big = (int64_t)5 * 1000000000; /* wider than 32 bits, without a C99 literal */
    double half = 0.5;
    switch (content) {
    case C_EMPTY: PropValue_Clear(v); break;
    /* SetValue takes the address of the content, so for a string it is the address of the pointer,
       as it is the address of the handle for the objects below. */
    case C_STRING: PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0); break;
    case C_WSTRING: PropValue_SetValue(v, PROP_TYPE_WSTRING, &units, 0); break;
    case C_INT32: PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &minus_one, 0); break;
    case C_INT64: PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &big, 0); break;
    /* The explicit 4 matches the int32_t being read. Eight bytes taken from its address would run
       past the variable. */
    case C_INT64_SHORT: PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &minus_one, 4); break;
    case C_DOUBLE: PropValue_SetValue(v, PROP_TYPE_INLINE8_9, &half, 0); break;
    /* Three bytes take in the letters of "Ada" and leave out the 0 that follows them. */
    case C_UNTERMINATED: PropValue_SetValue(v, PROP_TYPE_STRING, &text, 3); break;
    /* Three bytes are the whole unit 0x41 and half of 0x42, so no complete 0 unit is inside the
       buffer. */
    case C_WIDE_ODD: PropValue_SetValue(v, PROP_TYPE_WSTRING, &units, 3); break;
    case C_RECORD_COPY: PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &f->record, 0); break;
    case C_SHARED_LIST: PropValue_SetValue(v, PROP_TYPE_SHARED_17, &f->list, 0); break;
    /* The id is the one used elsewhere for a shared array, but the object is a plain value, so a
       getter that went by the id alone would accept it. */
    case C_SHARED_VALUE: PropValue_SetValue(v, PROP_TYPE_SHARED_19, &f->value, 0); break;
    }
}

/* A call of one helper. Getters start their outputs at a mark and say in
 * *untouched whether the marks are still there. */
typedef PropResult (*TypedCall)(PropHandle v, const Fixture *f, int *untouched);

/* The getters below compare addresses with these marks, not text, so even an equal string written
   by a helper would count as a change. */
static const char mark_text[] = "mark";
static const PropWChar mark_wide[] = { 0x6D, 0 };

static PropResult get_string(PropHandle v, const Fixture *f, int *untouched)
{
    const char *text = mark_text;
    uint64_t length = 77;
    /* The result is kept in a variable because the marks can be examined only after the call, and
       before returning. */
    PropResult r = PropTyped_GetString(v, &text, &length);
    (void)f;
    *untouched = text == mark_text && length == 77;
    return r;
}
static PropResult get_wstring(PropHandle v, const Fixture *f, int *untouched)
{
    const PropWChar *text = mark_wide;
    uint64_t length = 77;
    PropResult r = PropTyped_GetWString(v, &text, &length);
    (void)f;
    *untouched = text == mark_wide && length == 77;
    return r;
}
static PropResult get_int64(PropHandle v, const Fixture *f, int *untouched)
{
    int64_t x = 77;
    PropResult r = PropTyped_GetInt64(v, &x);
    (void)f;
    *untouched = x == 77;
    return r;
}
static PropResult get_uint64(PropHandle v, const Fixture *f, int *untouched)
{
    uint64_t x = 77;
    PropResult r = PropTyped_GetUInt64(v, &x);
    (void)f;
    *untouched = x == 77;
    return r;
}
static PropResult get_double(PropHandle v, const Fixture *f, int *untouched)
{
    double x = 77;
    PropResult r = PropTyped_GetDouble(v, &x);
    (void)f;
    *untouched = x == 77;
    return r;
}
/* The mark is the fixture's value handle. It is no record, array or list, so it cannot be mistaken
   for something these getters are meant to give. */
#define OBJECT_GETTER(name, helper) \
    static PropResult name(PropHandle v, const Fixture *f, int *untouched) \
    { \
        PropHandle out = f->value; \
        PropResult r = helper(v, &out); \
        *untouched = out == f->value; \
        return r; \
    }
OBJECT_GETTER(get_record, PropTyped_GetRecord)
OBJECT_GETTER(get_array, PropTyped_GetArray)
OBJECT_GETTER(get_list, PropTyped_GetList)

static PropResult get_string_null_out(PropHandle v, const Fixture *f, int *untouched)
{
    /* Only the text place is null. The length place is real and marked, so a helper that wrote the
       length before refusing would be caught. */
    uint64_t length = 77;
    PropResult r = PropTyped_GetString(v, NULL, &length);
    (void)f;
    *untouched = length == 77;
    return r;
}
static PropResult get_wstring_null_out(PropHandle v, const Fixture *f, int *untouched)
{
    uint64_t length = 77;
    PropResult r = PropTyped_GetWString(v, NULL, &length);
    (void)f;
    *untouched = length == 77;
    return r;
}
/* There is no output place to look at, so untouched is simply set to 1; the result code carries
   the test. */
#define NULL_OUT(name, helper) \
    static PropResult name(PropHandle v, const Fixture *f, int *untouched) \
    { \
        (void)f; \
        *untouched = 1; \
        return helper(v, NULL); \
    }
NULL_OUT(get_int64_null_out, PropTyped_GetInt64)
NULL_OUT(get_uint64_null_out, PropTyped_GetUInt64)
NULL_OUT(get_double_null_out, PropTyped_GetDouble)
NULL_OUT(get_record_null_out, PropTyped_GetRecord)
NULL_OUT(get_array_null_out, PropTyped_GetArray)
NULL_OUT(get_list_null_out, PropTyped_GetList)

#define SETTER(name, call) \
    static PropResult name(PropHandle v, const Fixture *f, int *untouched) \
    { \
        (void)f; \
        *untouched = 1; \
        return call; \
    }
SETTER(set_string, PropTyped_SetString(v, "x"))
SETTER(set_string_null, PropTyped_SetString(v, NULL))
SETTER(set_wstring, PropTyped_SetWString(v, mark_wide))
SETTER(set_wstring_null, PropTyped_SetWString(v, NULL))
SETTER(set_int64, PropTyped_SetInt64(v, 1))
SETTER(set_uint64, PropTyped_SetUInt64(v, 1))
SETTER(set_double, PropTyped_SetDouble(v, 1.5))
SETTER(set_record_copy, PropTyped_SetRecordCopy(v, f->record))
SETTER(set_record_copy_null, PropTyped_SetRecordCopy(v, NULL))
SETTER(set_record_copy_of_list, PropTyped_SetRecordCopy(v, f->list))
SETTER(set_array_copy, PropTyped_SetArrayCopy(v, f->array))
SETTER(set_array_copy_of_list, PropTyped_SetArrayCopy(v, f->list))
SETTER(set_list_copy, PropTyped_SetListCopy(v, f->list))
SETTER(set_list_copy_of_record, PropTyped_SetListCopy(v, f->record))
SETTER(set_record_shared, PropTyped_SetRecordShared(v, f->record))
SETTER(set_record_shared_of_list, PropTyped_SetRecordShared(v, f->list))
SETTER(set_record_shared_of_array, PropTyped_SetRecordShared(v, f->array))
SETTER(set_array_shared, PropTyped_SetArrayShared(v, f->array))
SETTER(set_array_shared_null, PropTyped_SetArrayShared(v, NULL))
SETTER(set_array_shared_of_record, PropTyped_SetArrayShared(v, f->record))
SETTER(set_list_shared, PropTyped_SetListShared(v, f->list))
SETTER(set_list_shared_of_value, PropTyped_SetListShared(v, f->value))

static void make_fixture(Fixture *f)
{
    f->record = make_record();
    f->list = make_list();
    f->array = make_array();
    f->value = new_value();
}

static void free_fixture(Fixture *f)
{
    Property_Release(f->record);
    PropList_Release(f->list);
    PropArray_Release(f->array);
    PropValue_Release(f->value);
}

/* The order is record, list, array, value. The array has no padding, so two snapshots can be
   compared with memcmp. Each count is raised and lowered again while being read, which needs the
   fixture's own reference to be in place. */
static void counts(const Fixture *f, int64_t out[4])
{
    out[0] = count_of(f->record);
    out[1] = count_of(f->list);
    out[2] = count_of(f->array);
    out[3] = count_of(f->value);
}

typedef struct Refusal {
    const char *name;
    enum Content content;
    TypedCall call;
    /* In the table below, PROP_E_INVALIDARG answers a wrong id, a wrong kind of stored object or a
       null place or string, PROP_E_INVALIDSIZE a right id with unfit bytes, and
       PROP_E_INVALIDHANDLE an unsuitable object handed to a setter. */
    PropResult expected;
} Refusal;

int proptree_typed_refusals(TypedReport report)
{
    static const Refusal cases[] = {
        /* Numbers read only under their own id and size. */
        { "4 bytes of -1 (id 3) are no int64: no 4294967295", C_INT32, get_int64, PROP_E_INVALIDARG },
        { "a double (id 9) is no int64", C_DOUBLE, get_int64, PROP_E_INVALIDARG },
        { "an int64 (id 5) is no double", C_INT64, get_double, PROP_E_INVALIDARG },
        { "an int64 (id 5) is no uint64", C_INT64, get_uint64, PROP_E_INVALIDARG },
        { "a string pointer is no int64", C_STRING, get_int64, PROP_E_INVALIDARG },
        { "an empty value holds no number", C_EMPTY, get_double, PROP_E_INVALIDARG },
        { "id 5 of 4 bytes", C_INT64_SHORT, get_int64, PROP_E_INVALIDSIZE },
        /* Strings: the right width, and a terminator inside the buffer. */
        { "a number is no string pointer", C_INT64, get_string, PROP_E_INVALIDARG },
        { "an empty value holds no string", C_EMPTY, get_string, PROP_E_INVALIDARG },
        { "a 16-bit string is no 8-bit one", C_WSTRING, get_string, PROP_E_INVALIDARG },
        { "an 8-bit string is no 16-bit one", C_STRING, get_wstring, PROP_E_INVALIDARG },
        { "id 12 stored without its terminator", C_UNTERMINATED, get_string, PROP_E_INVALIDSIZE },
        { "id 13 of 3 bytes: one unit, no 0 unit", C_WIDE_ODD, get_wstring, PROP_E_INVALIDSIZE },
        /* Objects go by kind. */
        { "a record copy is no list (GetAsVarPropList would give the record)", C_RECORD_COPY, get_list,
          PROP_E_INVALIDARG },
        { "a record copy is no array", C_RECORD_COPY, get_array, PROP_E_INVALIDARG },
        { "a shared list is no record", C_SHARED_LIST, get_record, PROP_E_INVALIDARG },
        { "a shared list is no array", C_SHARED_LIST, get_array, PROP_E_INVALIDARG },
        { "a shared value is no array", C_SHARED_VALUE, get_array, PROP_E_INVALIDARG },
        { "a shared value is no record", C_SHARED_VALUE, get_record, PROP_E_INVALIDARG },
        { "a string is no record", C_STRING, get_record, PROP_E_INVALIDARG },
        { "an empty value holds no list", C_EMPTY, get_list, PROP_E_INVALIDARG },
        /* Null output places, even where the content would fit. */
        { "null text place", C_STRING, get_string_null_out, PROP_E_INVALIDARG },
        { "null 16-bit text place", C_WSTRING, get_wstring_null_out, PROP_E_INVALIDARG },
        { "null int64 place", C_INT64, get_int64_null_out, PROP_E_INVALIDARG },
        { "null uint64 place", C_INT64, get_uint64_null_out, PROP_E_INVALIDARG },
        { "null double place", C_DOUBLE, get_double_null_out, PROP_E_INVALIDARG },
        { "null record place", C_RECORD_COPY, get_record_null_out, PROP_E_INVALIDARG },
        { "null array place", C_SHARED_LIST, get_array_null_out, PROP_E_INVALIDARG },
        { "null list place", C_SHARED_LIST, get_list_null_out, PROP_E_INVALIDARG },
        /* Setters: null content, and objects of the wrong kind. */
        { "null string", C_INT64, set_string_null, PROP_E_INVALIDARG },
        { "null 16-bit string", C_STRING, set_wstring_null, PROP_E_INVALIDARG },
        { "null record to copy (the raw call empties the value)", C_STRING, set_record_copy_null,
          PROP_E_INVALIDHANDLE },
        { "null array to share (the raw call empties the value)", C_RECORD_COPY, set_array_shared_null,
          PROP_E_INVALIDHANDLE },
        { "a list is no record to copy", C_INT64, set_record_copy_of_list, PROP_E_INVALIDHANDLE },
        { "a list is no array to copy", C_STRING, set_array_copy_of_list, PROP_E_INVALIDHANDLE },
        { "a record is no list to copy", C_DOUBLE, set_list_copy_of_record, PROP_E_INVALIDHANDLE },
        { "a list is no record to share (the raw call stores it)", C_INT64, set_record_shared_of_list,
          PROP_E_INVALIDHANDLE },
        { "an array is no record to share", C_RECORD_COPY, set_record_shared_of_array, PROP_E_INVALIDHANDLE },
        { "a record is no array to share", C_EMPTY, set_array_shared_of_record, PROP_E_INVALIDHANDLE },
        { "a value is no list to share", C_SHARED_LIST, set_list_shared_of_value, PROP_E_INVALIDHANDLE },
    };
    Fixture f;
    PropHandle v = new_value();
    size_t i;

    start(report);
    make_fixture(&f);
    for (i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
        PropValueRecord before, after;
        int64_t counts_before[4], counts_after[4];
        /* Starts at 0, so an adapter that forgot to set it would fail the check below. */
        int untouched = 0;
        case_ = cases[i].name;
        store(v, cases[i].content, &f);
        CHECK(PropValue_GetValue(v, &before) == PROP_S_OK);
        /* Taken after store(), which can itself move a count. With C_SHARED_LIST the snapshot is
           1, 2, 1, 1, and it must be the same after the refused call. */
        counts(&f, counts_before);
        CHECK(cases[i].call(v, &f, &untouched) == cases[i].expected);
        CHECK(untouched);
        CHECK(PropValue_GetValue(v, &after) == PROP_S_OK);
        /* A refused setter must not have emptied or replaced the old content first, so the value's
           record has to match in every byte. */
        CHECK(memcmp(&before, &after, sizeof before) == 0);
        counts(&f, counts_after);
        CHECK(memcmp(counts_before, counts_after, sizeof counts_before) == 0);
    }
    /* The last case leaves the value sharing the fixture's list. Ending the value gives that
       reference back, and free_fixture then drops the final one. */
    PropValue_Release(v);
    free_fixture(&f);
    return checks_;
}

/* ---- The value handle ---------------------------------------------------- */

int proptree_typed_wrong_handles(TypedReport report)
{
    /* Every helper, each with arguments it would accept on a value. */
    static const TypedCall calls[] = {
        get_string, get_wstring, get_int64, get_uint64, get_double, get_record, get_array, get_list,
        get_string_null_out, get_wstring_null_out, get_int64_null_out, get_uint64_null_out,
        get_double_null_out, get_record_null_out, get_array_null_out, get_list_null_out,
        set_string, set_string_null, set_wstring, set_wstring_null, set_int64, set_uint64, set_double,
        set_record_copy, set_record_copy_null, set_array_copy, set_list_copy, set_record_shared,
        set_array_shared, set_array_shared_null, set_array_shared_of_record, set_list_shared,
    };
    Fixture f;
    size_t i, h;

    start(report);
    make_fixture(&f);
    for (i = 0; i < sizeof calls / sizeof calls[0]; ++i) {
        /* Null, and live objects of the other kinds: tested before anything
         * else, so even a second bad argument answers for the handle. */
        PropHandle wrong[4];
        /* The other three are live objects, so the helper has to recognise the kind behind the
           handle; a test for null would not be enough. */
        wrong[0] = NULL;
        wrong[1] = f.record;
        wrong[2] = f.list;
        wrong[3] = f.array;
        for (h = 0; h < 4; ++h) {
            int64_t counts_before[4], counts_after[4];
            uint64_t record_size = 0, list_size = 0, array_size = 0;
            int untouched = 0;
            case_ = h == 0 ? "null value handle" : "handle of another kind";
            counts(&f, counts_before);
            /* Some calls also carry a null place or a null string, which on a real value gives
               PROP_E_INVALIDARG in the table above. The handle error here shows which test comes
               first. */
            CHECK(calls[i](wrong[h], &f, &untouched) == PROP_E_INVALIDHANDLE);
            CHECK(untouched);
            counts(&f, counts_after);
            CHECK(memcmp(counts_before, counts_after, sizeof counts_before) == 0);
            /* Counts alone would miss a write into the object passed as the value. Each of the
               three was made with one entry, so each size must still be 1. */
            CHECK(Property_GetSize(f.record, &record_size) == PROP_S_OK && record_size == 1);
            CHECK(PropList_GetSize(f.list, &list_size) == PROP_S_OK && list_size == 1);
            CHECK(PropArray_GetSize(f.array, &array_size) == PROP_S_OK && array_size == 1);
        }
    }
    free_fixture(&f);
    return checks_;
}

/* ---- Record helpers and the sorts with a context, from C89 ---------------- */

struct by_field {
    uint64_t key;
    int newest_first;
    /* Raised by each comparison, which shows that the context reached the ordering function. */
    int calls;
};

/* The results of the reads are not looked at: x and y start at 0, so a record without the key
   sorts as if it held 0. Equal fields give false both ways, as a sort needs from a strict
   ordering. */
static PropBool field_less(PropHandle a, PropHandle b, void *context)
{
    struct by_field *order = (struct by_field *)context;
    int64_t x = 0, y = 0;
    ++order->calls;
    PropTyped_RecordGetInt64(a, order->key, &x);
    PropTyped_RecordGetInt64(b, order->key, &y);
    /* With newest_first, 1969 against 1965 asks 1965 < 1969 and gives true, so 1969 goes ahead.
       Otherwise the same pair gives false. */
    return (PropBool)(order->newest_first ? y < x : x < y);
}

int proptree_typed_records_and_sorts(TypedReport report)
{
    static const char *const titles[] = { "Dune", "Emma", "Ubik", "Kim" };
    /* Matched to titles by position. The insertion order, 1965, 1815, 1969, 1901, is neither
       ascending nor descending, so both sorts have work to do. */
    static const int years[] = { 1965, 1815, 1969, 1901 };
    static const char *const newest_first[] = { "Ubik", "Dune", "Kim", "Emma" };
    static const char *const oldest_first[] = { "Emma", "Kim", "Dune", "Ubik" };
    struct by_field order;
    PropHandle list = NULL, array = NULL, book = NULL, item = NULL;
    uint64_t i, size = 0;
    int pass;

    start(report);
    PropList_Create(&list);
    PropList_AddRef(list);
    PropArray_Create(&array);
    PropArray_AddRef(array);
    case_ = "build";
    for (i = 0; i < 4; ++i) {
        /* The handle in book is used while the list holds the record, and it is not released here.
           The same goes for item and the array. */
        CHECK(PropTyped_ListPushBackNew(list, 1, &book) == PROP_S_OK);
        CHECK(PropTyped_RecordSetString(book, 0, titles[i]) == PROP_S_OK);
        CHECK(PropTyped_RecordSetInt64(book, 1, years[i]) == PROP_S_OK);
        CHECK(PropTyped_ArrayPushBackNew(array, 0, &item) == PROP_S_OK);
        /* The array's records hold a copy of the book under key 7 and nothing under key 1, which
           matters for the array sort below. */
        CHECK(PropTyped_RecordSetRecordCopy(item, 7, book) == PROP_S_OK);
    }

    /* The second pass starts from the order the first one left, the exact reverse of what it
       wants, so a sort that did nothing cannot pass. */
    for (pass = 0; pass < 2; ++pass) {
        const char *const *want = pass == 0 ? newest_first : oldest_first;
        case_ = pass == 0 ? "list, newest first" : "list, oldest first";
        order.key = 1;
        order.newest_first = pass == 0;
        order.calls = 0;
        CHECK(PropTyped_ListSortWith(list, field_less, &order) == PROP_S_OK);
        CHECK(order.calls > 0);
        /* The slot must be null again once the sort has returned, so that no pointer to this
           function's local order stays behind. */
        CHECK(*proptree_detail_typed_order_slot() == NULL);
        for (i = 0; i < 4; ++i) {
            const char *title = NULL;
            uint64_t length = 0;
            CHECK(PropList_GetItemAt(list, i, &book) == PROP_S_OK);
            CHECK(PropTyped_RecordGetString(book, 0, &title, &length) == PROP_S_OK);
            CHECK(title != NULL && strcmp(title, want[i]) == 0 && length == strlen(want[i]));
        }
    }

    case_ = "array of records holding copies";
    order.key = 1;
    order.newest_first = 1;
    CHECK(PropTyped_ArraySortWith(array, field_less, &order) == PROP_S_OK); /* key 1 absent: reads 0 */
    CHECK(PropArray_GetSize(array, &size) == PROP_S_OK && size == 4);
    for (i = 0; i < size; ++i) {
        PropHandle copy = NULL;
        int64_t year = 0;
        CHECK(PropArray_GetItemAt(array, i, &item) == PROP_S_OK);
        CHECK(PropTyped_RecordGetRecord(item, 7, &copy) == PROP_S_OK);
        /* All four records compare as equal, so no particular order is expected. The check is only
           that each copy still has its year, the smallest being 1815. */
        CHECK(PropTyped_RecordGetInt64(copy, 1, &year) == PROP_S_OK && year > 1800);
        CHECK(Property_GetSize(item, &size) == PROP_S_OK && size == 1); /* the reads inserted nothing */
        /* The line above borrowed size for the record's size, 1. Without putting 4 back, the loop
           would end after its first round. */
        size = 4;
    }
    /* Refused calls: a null ordering function is a bad argument, while an array given to the list
       sort is a bad handle. The slot is checked again afterwards because these paths must leave it
       null too. */
    CHECK(PropTyped_ArraySortWith(array, NULL, &order) == PROP_E_INVALIDARG);
    CHECK(PropTyped_ListSortWith(array, field_less, &order) == PROP_E_INVALIDHANDLE);
    CHECK(*proptree_detail_typed_order_slot() == NULL);

    /* These are the only references to the two containers, so they end here and give up their hold
       on the records pushed into them. */
    PropList_Release(list);
    PropArray_Release(array);
    return checks_;
}
