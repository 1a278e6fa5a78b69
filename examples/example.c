/*
 * A team record that holds its name and a private copy of a list of member
 * records; a deep copy of it, sorted by age; edits to the original that leave
 * the copy alone; both printed as trees; everything released.
 */
#include <stdio.h>
#include <stdlib.h>

#include "proptree.h"

/* Keys of the team record (map mode) and of each member record (fixed mode). */
enum { TEAM_NAME = 1, TEAM_MEMBERS = 2 };
enum { MEMBER_NAME = 0, MEMBER_AGE = 1 };

static const char *const team_labels[] = {"", "name", "members"};
static const char *const member_labels[] = {"name", "age"};

/* Every call that reports a PropResult is checked; PROP_S_NOMORE and the
 * other success codes pass, so the test is PROP_SUCCEEDED, not == PROP_S_OK. */
#define CHECK(call) check((call), #call, __LINE__)

static PropResult check(PropResult r, const char *what, int line)
{
    if (!PROP_SUCCEEDED(r)) {
        fprintf(stderr, "example.c:%d: %s failed with 0x%08lx\n", line, what, (unsigned long)r);
        exit(EXIT_FAILURE);
    }
    return r;
}

/* ---- Making values and records --------------------------------------------
 * New objects have count 0: storing one in a record or list hands it to that
 * container, which releases it when it goes. */

static PropHandle new_string(const char *text)
{
    PropHandle v = NULL;
    CHECK(PropValue_Create(&v));
    CHECK(PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0)); /* size 0: length + terminator */
    return v;
}

static PropHandle new_int(int32_t x)
{
    PropHandle v = NULL;
    CHECK(PropValue_Create(&v));
    CHECK(PropValue_SetValue(v, PROP_TYPE_INLINE4_3, &x, 0)); /* 4 bytes, kept in the value */
    return v;
}

static PropHandle new_member(const char *name, int32_t age)
{
    PropHandle r = NULL;
    CHECK(Property_Create(&r, 1)); /* fixed mode: keys 0 and 1 are dense */
    CHECK(Property_SetValue(r, MEMBER_NAME, new_string(name)));
    CHECK(Property_SetValue(r, MEMBER_AGE, new_int(age)));
    return r;
}

/* The list held under TEAM_MEMBERS, borrowed from the value that holds it. */
static PropHandle members_of(PropHandle team)
{
    PropHandle holder = NULL;
    PropHandle list = NULL;
    CHECK(Property_GetValue(team, TEAM_MEMBERS, &holder));
    CHECK(PropValue_GetAsVarPropList(holder, &list));
    return list;
}

static int32_t age_of(PropHandle member)
{
    PropHandle v = NULL;
    int32_t age = 0;
    if (member && PROP_SUCCEEDED(Property_GetValue(member, MEMBER_AGE, &v)) && v)
        PropValue_GetAsInt(v, &age);
    return age;
}

/* The ordering for PropList_Sort: non-zero when a goes before b. */
static PropBool younger(PropHandle a, PropHandle b)
{
    return age_of(a) < age_of(b);
}

/* ---- Printing ----------------------------------------------------------------- */

static void print_record(PropHandle r, int indent, const char *const *labels, size_t label_count);

static void print_list(PropHandle list, int indent)
{
    uint64_t count = 0;
    uint64_t cursor = 0;
    uint64_t position = 0;
    PropHandle item = NULL;
    PropResult r;

    CHECK(PropList_GetSize(list, &count));
    printf("list of %llu\n", (unsigned long long)count);
    /* Begin and Next answer PROP_E_NOMOREITEMS past the last item. */
    for (r = PropList_EnumItemBegin(list, &cursor, &item); r == PROP_S_OK;
         r = PropList_EnumItemNext(list, cursor, &item)) {
        printf("%*s#%llu ", indent, "", (unsigned long long)position++);
        print_record(item, indent + 4, member_labels, sizeof member_labels / sizeof *member_labels);
    }
    if (r != PROP_E_NOMOREITEMS)
        CHECK(r);
    CHECK(PropList_EnumItemEnd(list, cursor));
}

static void print_value(PropHandle v, int indent)
{
    PropValueRecord rec;
    char *text = NULL;
    int32_t number = 0;
    PropHandle held = NULL;

    if (!v) {
        printf("(none)\n");
        return;
    }
    CHECK(PropValue_GetValue(v, &rec));
    switch (rec.type) {
    case PROP_TYPE_STRING:
        CHECK(PropValue_GetAsPSTR(v, &text));
        printf("\"%s\"\n", text);
        break;
    case PROP_TYPE_INLINE4_3:
        CHECK(PropValue_GetAsInt(v, &number));
        printf("%ld\n", (long)number);
        break;
    case PROP_TYPE_LIST_COPY:
        CHECK(PropValue_GetAsVarPropList(v, &held));
        print_list(held, indent);
        break;
    default:
        printf("(type %ld, %llu bytes)\n", (long)rec.type, (unsigned long long)rec.size);
        break;
    }
}

static void print_record(PropHandle r, int indent, const char *const *labels, size_t label_count)
{
    uint64_t cursor = 0;
    uint64_t key = 0;
    uint64_t size = 0;
    PropResult res;

    CHECK(Property_GetSize(r, &size));
    printf("record (%s mode, %llu %s)\n", Property_IsFixed(r) == 1 ? "fixed" : "map", (unsigned long long)size,
           Property_IsFixed(r) == 1 ? "slots" : "keys");
    /* Begin answers PROP_E_EMPTY for a record without keys, Next
     * PROP_S_NOMORE after the last; either way the walk must be ended. */
    for (res = Property_EnumKeysBegin(r, &cursor, &key); res == PROP_S_OK;
         res = Property_EnumKeysNext(r, cursor, &key)) {
        PropHandle v = NULL;
        const char *label = key < label_count ? labels[key] : "?";
        CHECK(Property_GetValue(r, key, &v));
        printf("%*s[%llu] %s: ", indent, "", (unsigned long long)key, label);
        print_value(v, indent + 4);
    }
    if (res != PROP_S_NOMORE && res != PROP_E_EMPTY)
        CHECK(res);
    CHECK(Property_EnumKeysEnd(r, cursor));
}

static void print_team(const char *title, PropHandle team)
{
    printf("%s\n", title);
    printf("  ");
    print_record(team, 4, team_labels, sizeof team_labels / sizeof *team_labels);
    printf("\n");
}

int main(void)
{
    PropHandle team = NULL;
    PropHandle members = NULL;
    PropHandle holder = NULL;
    PropHandle copy = NULL;
    PropHandle name = NULL;
    PropHandle first = NULL;
    PropHandle first_age = NULL;
    const char *new_name = "Compiler team (reorganised)";
    int32_t older = 41;

    /* The team: a map-mode record the caller keeps with one reference. */
    CHECK(Property_Create(&team, 0));
    Property_AddRef(team);
    CHECK(Property_SetValue(team, TEAM_NAME, new_string("Compiler team")));

    /* A list of members; the value under TEAM_MEMBERS takes a private copy
     * of it (type id 11 needs its size: the width of a handle). */
    CHECK(PropList_Create(&members));
    PropList_AddRef(members);
    CHECK(PropList_PushBack(members, new_member("Grace", 38)));
    CHECK(PropList_PushBack(members, new_member("Edsger", 29)));
    CHECK(PropList_PushBack(members, new_member("Barbara", 33)));
    CHECK(PropValue_Create(&holder));
    CHECK(PropValue_SetValue(holder, PROP_TYPE_LIST_COPY, &members, sizeof members));
    CHECK(Property_SetValue(team, TEAM_MEMBERS, holder));
    PropList_Release(members); /* ours is gone; the team keeps its copy */

    /* A deep copy: new values, a new list, new member records. */
    CHECK(Property_Create(&copy, 0));
    Property_AddRef(copy);
    CHECK(Property_Assign(copy, team));
    CHECK(PropList_Sort(members_of(copy), younger));

    /* Edit the original: rename it, make its first member older, add one. */
    CHECK(Property_GetValue(team, TEAM_NAME, &name));
    CHECK(PropValue_SetValue(name, PROP_TYPE_STRING, &new_name, 0));
    CHECK(PropList_GetFirstItem(members_of(team), &first));
    CHECK(Property_GetValue(first, MEMBER_AGE, &first_age));
    CHECK(PropValue_SetValue(first_age, PROP_TYPE_INLINE4_3, &older, 0));
    CHECK(PropList_PushBack(members_of(team), new_member("Donald", 25)));

    print_team("The original, edited after the copy was made:", team);
    print_team("The copy, sorted by age, untouched by the edits:", copy);

    /* The last reference goes: each tree releases everything it holds. */
    printf("released: original -> %lld, copy -> %lld\n", (long long)Property_Release(team),
           (long long)Property_Release(copy));
    return 0;
}
