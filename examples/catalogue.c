/*
 * A catalogue of three authors, each holding a private list of books; a deep
 * copy in which every author's books are sorted by year, newest first; the
 * copy printed, the original's order shown unchanged; everything released.
 * C99, through the typed helpers and the printer.
 */
#include <stdio.h>

#include "proptree_print.h"
#include "proptree_typed.h"

/* Keys of an author record (map mode) and of a book record (fixed mode). */
enum { AUTHOR_NAME = 0, AUTHOR_BOOKS = 1 };
enum { BOOK_TITLE = 0, BOOK_YEAR = 1 };

/* Any failure ends the program through `fail`, where what it holds is freed. */
#define TRY(call) do { if (!PROP_SUCCEEDED(call)) { fprintf(stderr, "failed: %s\n", #call); goto fail; } } while (0)

struct book { const char *title; int year; };
struct author { const char *name; struct book books[4]; };

static const struct author authors[] = {
    {"Ursula K. Le Guin", {{"A Wizard of Earthsea", 1968}, {"The Dispossessed", 1974},
                           {"The Lathe of Heaven", 1971}}},
    {"Stanislaw Lem", {{"Solaris", 1961}, {"Fiasco", 1986}}},
    {"Octavia E. Butler", {{"Kindred", 1979}, {"Parable of the Sower", 1993},
                           {"Dawn", 1987}, {"Wild Seed", 1980}}},
};

/* The ordering of the sorts: by the number under `key`, newest first when
 * asked. The context says which; PropCompareFn alone could not. */
struct order { uint64_t key; int newest_first; };

static PropBool by_number(PropHandle a, PropHandle b, void *context)
{
    const struct order *order = (const struct order *)context;
    int64_t x = 0, y = 0;
    PropTyped_RecordGetInt64(a, order->key, &x);
    PropTyped_RecordGetInt64(b, order->key, &y);
    return (PropBool)(order->newest_first ? x > y : x < y);
}

/* Appends an author to the catalogue, with a private copy of a book list. */
static PropResult add_author(PropHandle catalogue, const struct author *a)
{
    PropHandle books = NULL, book = NULL, author = NULL;
    PropResult r = PropList_Create(&books);
    size_t i;
    PropList_AddRef(books);
    for (i = 0; r == PROP_S_OK && i < 4 && a->books[i].title != NULL; ++i) {
        r = PropTyped_ListPushBackNew(books, 1, &book);
        if (r == PROP_S_OK)
            r = PropTyped_RecordSetString(book, BOOK_TITLE, a->books[i].title);
        if (r == PROP_S_OK)
            r = PropTyped_RecordSetInt64(book, BOOK_YEAR, a->books[i].year);
    }
    if (r == PROP_S_OK)
        r = PropTyped_ListPushBackNew(catalogue, 0, &author);
    if (r == PROP_S_OK)
        r = PropTyped_RecordSetString(author, AUTHOR_NAME, a->name);
    if (r == PROP_S_OK)
        r = PropTyped_RecordSetListCopy(author, AUTHOR_BOOKS, books);
    PropList_Release(books); /* the author holds its own copy */
    return r;
}

int main(void)
{
    struct order newest_first = {BOOK_YEAR, 1};
    PropHandle catalogue = NULL, sorted = NULL, author = NULL, books = NULL, book = NULL;
    const char *title = NULL;
    uint64_t i, n = 0;
    int status = 1;

    TRY(PropList_Create(&catalogue));
    PropList_AddRef(catalogue);
    for (i = 0; i < sizeof authors / sizeof authors[0]; ++i)
        TRY(add_author(catalogue, &authors[i]));

    /* A deep copy: every author, list and book is new; sorting it leaves the
     * catalogue's own lists alone. */
    TRY(PropList_Create(&sorted));
    PropList_AddRef(sorted);
    TRY(PropList_Assign(sorted, catalogue));
    TRY(PropList_GetSize(sorted, &n));
    for (i = 0; i < n; ++i) {
        TRY(PropList_GetItemAt(sorted, i, &author));
        TRY(PropTyped_RecordGetList(author, AUTHOR_BOOKS, &books));
        TRY(PropTyped_ListSortWith(books, by_number, &newest_first));
    }
    TRY(PropTyped_Print(stdout, sorted));

    TRY(PropList_GetItemAt(catalogue, 0, &author));
    TRY(PropTyped_RecordGetList(author, AUTHOR_BOOKS, &books));
    TRY(PropList_GetItemAt(books, 0, &book));
    TRY(PropTyped_RecordGetString(book, BOOK_TITLE, &title, NULL));
    printf("the catalogue keeps its order: %s first\n", title);
    status = 0;
fail:
    PropList_Release(sorted); /* a null handle is no object: nothing happens */
    PropList_Release(catalogue);
    return status;
}
