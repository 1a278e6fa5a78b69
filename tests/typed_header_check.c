/* proptree_typed.h compiles without a warning under strict flags as C89,
 * C99, C11 and, through typed_header_check.cpp, C++ (built, never run). The
 * table takes every helper's address, so each one is compiled in full. */
#include "proptree_typed.h"

/* Builds a constant table of function pointers whose entries are the typed helpers, cast to one
   common pointer type so that they fit in a single array. Taking an address counts as a use, so
   the compiler has to compile the helper's body and not merely parse its declaration. Nothing here
   calls through the table; the result of the check is whether the build succeeds. A last
   preprocessor test stops the build when the sorts with a context are not declared. */
typedef void (*proptree_typed_any_fn)(void);

#ifdef __cplusplus
/* In C++ the conversion is spelled as a named cast, so strict flags that warn about C-style casts
   have nothing to report. */
#  define PROPTREE_TYPED_CHECK_FN(f) reinterpret_cast<proptree_typed_any_fn>(&f)
#else
/* C allows converting between function pointer types, but a call through the wrong type is
   undefined, so entries must be cast back before any use. */
#  define PROPTREE_TYPED_CHECK_FN(f) (proptree_typed_any_fn)&f
#endif

/* In C++ a const object at namespace scope has internal linkage unless declared extern first. This
   declaration keeps the table external in both languages, so it is not an unused static. */
extern const proptree_typed_any_fn proptree_typed_check_table[];
/* A helper gets this check by having an entry here. The comma before the sort entries sits inside
   their condition, so the list is well formed with or without them. */
const proptree_typed_any_fn proptree_typed_check_table[] = {
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetWString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetWString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetUInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetUInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetDouble),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetDouble),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetRecordCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetArrayCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetListCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetRecordShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetArrayShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_SetListShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetRecord),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetArray),
    PROPTREE_TYPED_CHECK_FN(PropTyped_GetList),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetWString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetUInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetDouble),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetRecordCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetListCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetArrayCopy),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetRecordShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetListShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordSetArrayShared),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetWString),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetUInt64),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetDouble),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetRecord),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetList),
    PROPTREE_TYPED_CHECK_FN(PropTyped_RecordGetArray),
    PROPTREE_TYPED_CHECK_FN(PropTyped_ListPushBackNew),
    PROPTREE_TYPED_CHECK_FN(PropTyped_ArrayPushBackNew)
#ifdef PROPTREE_TYPED_HAS_SORT_WITH
    ,
    PROPTREE_TYPED_CHECK_FN(PropTyped_ListSortWith),
    PROPTREE_TYPED_CHECK_FN(PropTyped_ArraySortWith)
#endif
};

/* Every compiler the header is checked with here has thread-local storage,
 * so the sorts with a context must be there. */
#ifndef PROPTREE_TYPED_HAS_SORT_WITH
#  error "the sorts with a context are missing"
#endif
