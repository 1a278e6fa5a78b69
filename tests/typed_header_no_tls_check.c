/* proptree_typed.h where the compiler has no thread-local storage: built as
 * C99 with __GNUC__ taken away, as a compiler of another maker would see it
 * (built, never run). The helpers still compile; the sorts with a context and
 * their ordering type are not declared, so their names are free here. */
#include "proptree_typed.h"

#ifdef PROPTREE_TYPED_HAS_SORT_WITH
#  error "the sorts with a context are declared without thread-local storage"
#endif

extern int PropTyped_ListSortWith;
extern int PropTyped_ArraySortWith;
extern int PropTypedLessFn;
int PropTyped_ListSortWith = 0;
int PropTyped_ArraySortWith = 0;
int PropTypedLessFn = 0;
