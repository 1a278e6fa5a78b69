/*
 * proptree: a tree of typed values behind a flat C interface.
 *
 * Conventions
 * -----------
 * Objects. There are four kinds: values (PropValue_*), records (Property_*),
 * lists (PropList_*) and arrays (PropArray_*). Callers see them only through
 * PropHandle, an opaque pointer-sized handle; the null handle names no object.
 *
 * References. Every object carries an intrusive, non-atomic reference count.
 *   - Create functions hand out a NEW OBJECT WITH COUNT 0: no reference is
 *     taken for the caller. Call the family's AddRef to keep it.
 *   - A container (record, list, array, object-holding value) that stores a
 *     handle TAKES ITS OWN reference and gives it back when the handle is
 *     overwritten, removed, cleared, or when the container dies. An object
 *     created and stored without an AddRef therefore belongs to its container.
 *   - Every handle a getter writes out is BORROWED: no reference comes with it.
 *     It stays valid while some holder keeps its reference.
 *   - The Release that brings a count to exactly 0 destroys the object, which
 *     first releases everything it holds. A Release that takes a count below 0
 *     destroys nothing.
 *   - The eight AddRef/Release functions work on a live handle of any kind.
 *
 * Results. Every function except AddRef/Release returns a PropResult. Test it
 * with PROP_SUCCEEDED: PROP_S_NOMORE is a success that differs from PROP_S_OK
 * (a key walk stops on r != PROP_S_OK, since PROP_S_NOMORE repeats for good).
 * PropValue_IsEmpty and Property_IsFixed return 1 or 0 (compare with 1), and
 * PROP_E_INVALIDHANDLE for a null handle. A null first handle always yields
 * PROP_E_INVALIDHANDLE and nothing else happens.
 *
 * Exceptions. The library catches nothing: when memory for an object, node or
 * container runs out, std::bad_alloc leaves the call; a container at its
 * largest size raises std::length_error ("vector<T> too long",
 * "list<T> too long", "map/set<T> too long"). Only a value's heap buffer is
 * reported as a code, PROP_E_OUTOFMEMORY. C callers must not let either
 * happen, or must call through a C++ layer that catches.
 *
 * Outside the contract. Dead, foreign or wrong-kind handles (only null is
 * detected); output pointers other than those documented to be checked must
 * point to writable storage of their width; calls that touch one object graph
 * from several threads at once; a structure whose privately copied contents
 * lead back to themselves (a copy of it would not end); an ordering function
 * that changes the container being sorted, or leaves the sort by an exception.
 *
 * Sizes, keys, indices and positions are uint64_t (AllocMem's byte count is
 * uint32_t); type ids are int32_t.
 */
#ifndef PROPTREE_H
#define PROPTREE_H

#include <stddef.h>
#include <stdint.h>

#if defined(_WIN32)
#  if defined(PROPTREE_BUILDING)
#    define PROPTREE_API __declspec(dllexport)
#  elif defined(PROPTREE_STATIC)
#    define PROPTREE_API
#  else
#    define PROPTREE_API __declspec(dllimport)
#  endif
#elif defined(__GNUC__)
#  define PROPTREE_API __attribute__((visibility("default")))
#else
#  define PROPTREE_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Basic types ------------------------------------------------------ */

typedef struct PropObject *PropHandle;
typedef uint32_t PropResult;
/* One byte, passed as it is: the byte 2 arrives as 2. */
typedef uint8_t PropBool;

/* A 16-bit character unit (UTF-16 code unit). */
#if defined(_WIN32)
typedef wchar_t PropWChar;
#elif defined(__cplusplus)
typedef char16_t PropWChar;
#else
typedef uint16_t PropWChar;
#endif

/* The build's text character, for PropValue_GetAsPTSTR: 16-bit with UNICODE
 * on Windows, 8-bit otherwise. Both are read as an 8-byte pointer. */
#if defined(_WIN32) && defined(UNICODE)
typedef PropWChar PropTChar;
#else
typedef char PropTChar;
#endif

/* ---- Result codes ----------------------------------------------------- */

#ifdef __cplusplus
#  define PROPTREE_CAST_(type, x) (static_cast<type>(x))
#else
#  define PROPTREE_CAST_(type, x) ((type)(x))
#endif

#define PROP_S_OK            PROPTREE_CAST_(PropResult, 0x00000001u)
#define PROP_S_NOMORE        PROPTREE_CAST_(PropResult, 0x00000201u)
#define PROP_E_INVALIDHANDLE PROPTREE_CAST_(PropResult, 0x01000300u)
#define PROP_E_INVALIDARG    PROPTREE_CAST_(PropResult, 0x01000700u)
#define PROP_E_INVALIDSIZE   PROPTREE_CAST_(PropResult, 0x01000900u)
#define PROP_E_OUTOFMEMORY   PROPTREE_CAST_(PropResult, 0x01000B00u)
#define PROP_E_NOMOREITEMS   PROPTREE_CAST_(PropResult, 0x01001200u)
#define PROP_E_EMPTY         PROPTREE_CAST_(PropResult, 0x01001300u)

#define PROP_SUCCEEDED(r) ((PROPTREE_CAST_(PropResult, r) & 1u) != 0u)

/* ---- Value type ids ----------------------------------------------------
 * Storage classes:
 *   inline       content bytes in the value's 16-byte data area
 *   heap         data area holds a malloc'ed buffer's address; the value owns it
 *   copy         data area holds a private deep copy's handle (one reference)
 *   shared       data area holds the caller's handle (one reference)
 * The number after INLINE is the default size used when PropValue_SetValue is
 * given size 0; where several ids share a default, the id follows. The string
 * ids 12 and 13 given size 0 copy up to and including the terminating 0; a
 * size given copies exactly that many bytes, and no terminator is added. */
#define PROP_TYPE_EMPTY        0  /* no content                                   */
#define PROP_TYPE_INLINE1      1  /* inline, 1 byte                               */
#define PROP_TYPE_INLINE2      2  /* inline, 2 bytes                              */
#define PROP_TYPE_INLINE4_3    3  /* inline, 4 bytes                              */
#define PROP_TYPE_INLINE4_4    4  /* inline, 4 bytes                              */
#define PROP_TYPE_INLINE8_5    5  /* inline, 8 bytes                              */
#define PROP_TYPE_INLINE8_6    6  /* inline, 8 bytes                              */
#define PROP_TYPE_BUFFER       7  /* heap buffer, default 8; made by AllocMem     */
#define PROP_TYPE_RECORD_COPY  8  /* copy of a record (Property)                  */
#define PROP_TYPE_INLINE8_9    9  /* inline, 8 bytes                              */
#define PROP_TYPE_ARRAY_COPY  10  /* copy of an array (PropArray)                 */
#define PROP_TYPE_LIST_COPY   11  /* copy of a list (PropList); size must be given */
#define PROP_TYPE_STRING      12  /* heap, 8-bit string (see above)               */
#define PROP_TYPE_WSTRING     13  /* heap, 16-bit string (see above)              */
#define PROP_TYPE_BYTES       14  /* heap buffer; size must be given              */
#define PROP_TYPE_INLINE8_15  15  /* inline, 8 bytes                              */
#define PROP_TYPE_INLINE8_16  16  /* inline, 8 bytes                              */
#define PROP_TYPE_SHARED_17   17  /* shared handle of any kind                    */
#define PROP_TYPE_INLINE_18   18  /* inline; size must be given (1..16)           */
#define PROP_TYPE_SHARED_19   19  /* shared handle of any kind                    */
#define PROP_TYPE_SHARED_20   20  /* shared handle of any kind                    */
#define PROP_TYPE_LAST        20

/* ---- The value record ---------------------------------------------------
 * A value's whole state, and what PropValue_GetValue copies out. */
typedef struct PropValueRecord {
    int32_t type;      /* type id; 0 means empty                           */
    uint32_t reserved; /* always 0                                          */
    uint64_t size;     /* content length in bytes; an empty value left by a
                          failed SetValue keeps the size it settled         */
    uint8_t data[16];  /* inline bytes, or a buffer address / handle first */
} PropValueRecord;

#define PROPTREE_STATIC_ASSERT(cond, name) \
    typedef char proptree_static_assert_##name[(cond) ? 1 : -1]
PROPTREE_STATIC_ASSERT(sizeof(PropValueRecord) == 32, record_size);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, type) == 0, type_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, reserved) == 4, reserved_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, size) == 8, size_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, data) == 16, data_offset);
PROPTREE_STATIC_ASSERT(sizeof(PropHandle) == 8, handle_size);
PROPTREE_STATIC_ASSERT(sizeof(PropWChar) == 2, wchar_size);

/* The caller's ordering for the sorts: non-zero when `a` must come before
 * `b` (only the low byte counts). Items are passed as stored (either may be
 * null). It must be a strict weak ordering for the order to be meaningful,
 * but any answers are safe: the sort ends and keeps every handle once. It
 * must return normally and must not change the container being sorted. */
typedef PropBool (*PropCompareFn)(PropHandle a, PropHandle b);

/* ---- Reference counting -------------------------------------------------
 * Reference notes on each function below say what the call does to counts:
 *   refs: none        no count changes
 *   refs: new         hands out an object at count 0 (no reference for you)
 *   refs: borrowed    writes out a handle without a reference
 *   refs: takes       the object takes its own reference to a handle you pass
 *   refs: gives back  the object releases handles it held (this may destroy
 *                     them, and whatever only they kept alive)
 *
 * AddRef / Release: add or drop one reference on a live handle of ANY kind
 * and return the new count (0 for a null handle). The Release that reaches
 * exactly 0 destroys the object; one that goes below 0 destroys nothing. */
PROPTREE_API int64_t PropValue_AddRef(PropHandle h);
PROPTREE_API int64_t PropValue_Release(PropHandle h);
PROPTREE_API int64_t Property_AddRef(PropHandle h);
PROPTREE_API int64_t Property_Release(PropHandle h);
PROPTREE_API int64_t PropList_AddRef(PropHandle h);
PROPTREE_API int64_t PropList_Release(PropHandle h);
PROPTREE_API int64_t PropArray_AddRef(PropHandle h);
PROPTREE_API int64_t PropArray_Release(PropHandle h);

/* ---- Values --------------------------------------------------------------
 * Output pointers of the value functions must not be null (a null one is
 * refused with PROP_E_INVALIDARG and nothing is written). */

/* Makes an empty value and writes its handle; PROP_E_INVALIDARG for a null
 * `out`. refs: new. */
PROPTREE_API PropResult PropValue_Create(PropHandle *out);

/* Replaces the content. `source` points to the content itself (inline ids),
 * to a pointer to the content (heap ids) or to a PropHandle (object ids);
 * size 0 takes the type's default. Refusals change nothing:
 * PROP_E_INVALIDARG for an id outside 0..20, a null `source` (non-zero id) or
 * a null content pointer; PROP_E_INVALIDSIZE when no size can be settled
 * (ids 11, 14, 18 with size 0) or an inline size is above 16.
 * PROP_E_OUTOFMEMORY, and PROP_E_INVALIDHANDLE for a null handle under
 * `source`, leave the value empty with the settled size in its record.
 * refs: takes (shared ids: the given object; copy ids: a new private copy,
 * the source unchanged); gives back the old content. */
PROPTREE_API PropResult PropValue_SetValue(PropHandle v, int32_t type, const void *source, uint64_t size);
/* Empties the value, freeing its buffer. refs: gives back a held object. */
PROPTREE_API PropResult PropValue_Clear(PropHandle v);
/* Copies the whole 32-byte record out. refs: borrowed (a handle inside it). */
PROPTREE_API PropResult PropValue_GetValue(PropHandle v, PropValueRecord *out);
/* Writes the type id (0 when empty). refs: none. */
PROPTREE_API PropResult PropValue_GetType(PropHandle v, int32_t *out);
/* Writes the content size in bytes; 0 for an empty value. refs: none. */
PROPTREE_API PropResult PropValue_SizeOf(PropHandle v, uint64_t *out);
/* Returns 1 when empty and 0 otherwise (not a result code). refs: none. */
PROPTREE_API PropResult PropValue_IsEmpty(PropHandle v);
/* Writes the content's address: for heap ids the buffer, valid until the
 * content is replaced or emptied; for every other id (empty included) the
 * value's own 16-byte data area, valid while the value lives. Both are
 * readable and writable in place; the value keeps ownership. refs: none. */
PROPTREE_API PropResult PropValue_GetBuffer(PropHandle v, void **out);
/* Replaces the content with a fresh, uninitialised buffer of `bytes` bytes
 * (type 7). On PROP_E_OUTOFMEMORY the value is type 7 with no buffer.
 * refs: gives back the old content. */
PROPTREE_API PropResult PropValue_AllocMem(PropHandle v, uint32_t bytes);
/* Makes `v` a copy of value `source`: its own buffer, a new private copy, or
 * the same shared object. Answers PROP_S_OK even when the copy's buffer could
 * not be had (the target is then empty); PROP_E_INVALIDHANDLE for a null
 * `source` (nothing changes); `source` == `v` changes nothing.
 * refs: takes (shared ids: the same object; copy ids: a new private copy),
 * gives back the old content. */
PROPTREE_API PropResult PropValue_Assign(PropHandle v, PropHandle source);

/* Typed getters: copy the first bytes of the data area, as many as the width
 * shown, whatever the type id (an empty value reads as zeros). Buffer and
 * string addresses stay the value's. refs: borrowed (the handle getters). */
PROPTREE_API PropResult PropValue_GetAsBOOL(PropHandle v, PropBool *out);        /* 1 byte */
PROPTREE_API PropResult PropValue_GetAsChar(PropHandle v, char *out);            /* 1 byte */
PROPTREE_API PropResult PropValue_GetAsShort(PropHandle v, int16_t *out);        /* 2 bytes */
PROPTREE_API PropResult PropValue_GetAsInt(PropHandle v, int32_t *out);          /* 4 bytes */
PROPTREE_API PropResult PropValue_GetAsLong(PropHandle v, int32_t *out);         /* 4 bytes */
PROPTREE_API PropResult PropValue_GetAsInt64(PropHandle v, int64_t *out);        /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsSizeT(PropHandle v, uint64_t *out);       /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsTime(PropHandle v, int64_t *out);         /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsPtr(PropHandle v, void **out);            /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsPSTR(PropHandle v, char **out);           /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsPWSTR(PropHandle v, PropWChar **out);     /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsPTSTR(PropHandle v, PropTChar **out);     /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsVarProp(PropHandle v, PropHandle *out);   /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsVarPropArray(PropHandle v, PropHandle *out); /* 8 bytes */
PROPTREE_API PropResult PropValue_GetAsVarPropList(PropHandle v, PropHandle *out);  /* 8 bytes */

/* ---- Records -------------------------------------------------------------
 * Value handles under uint64_t keys. Fixed mode (any non-zero byte at
 * creation): a dense slot array indexed by key, one slot past the largest key
 * stored; suits small dense keys. Map mode: an ordered map over the whole
 * 64-bit range; reading a missing key inserts it with a null handle. Output
 * pointers must not be null (refused with PROP_E_INVALIDARG). */

/* Makes an empty record; PROP_E_INVALIDARG for a null `out`. refs: new. */
PROPTREE_API PropResult Property_Create(PropHandle *out, PropBool fixed);
/* Writes the slot count (fixed mode, null slots included) or the key count
 * (map mode, null entries included). refs: none. */
PROPTREE_API PropResult Property_GetSize(PropHandle r, uint64_t *out);
/* Returns 1 in fixed mode, 0 in map mode (not a result code). refs: none. */
PROPTREE_API PropResult Property_IsFixed(PropHandle r);
/* PROP_S_OK when the key is present, PROP_E_INVALIDARG when not: a fixed-mode
 * slot when non-null, a map key when it has an entry, null or not. refs: none. */
PROPTREE_API PropResult Property_IsKeyExists(PropHandle r, uint64_t key);
/* Stores `value` (may be null) under `key`. Fixed mode raises
 * std::length_error for a key of 2^61 - 1 or more, changing nothing.
 * refs: takes `value`; gives back the handle it replaces. */
PROPTREE_API PropResult Property_SetValue(PropHandle r, uint64_t key, PropHandle value);
/* Writes the handle under `key` (null for none). Map mode first inserts a
 * missing key with a null handle; fixed mode writes null beyond the slots and
 * does not grow. refs: borrowed. */
PROPTREE_API PropResult Property_GetValue(PropHandle r, uint64_t key, PropHandle *out);
/* Removes `key`: map mode erases the entry, fixed mode leaves a null slot.
 * PROP_S_OK also when the key is absent. refs: gives back its handle. */
PROPTREE_API PropResult Property_DeleteKey(PropHandle r, uint64_t key);
/* Empties the record, in slot or ascending key order. refs: gives back all. */
PROPTREE_API PropResult Property_Clear(PropHandle r);
/* Opens a key enumeration, writes its index and the first key (fixed mode,
 * and a map-mode record without keys: 0). PROP_E_EMPTY when the record has no
 * slot or key; the enumeration is open all the same. Match every begin with
 * one Property_EnumKeysEnd: indices restart at 0 only when all are ended. If
 * it throws, the index has been written and the enumeration is open: end it.
 * refs: none. */
PROPTREE_API PropResult Property_EnumKeysBegin(PropHandle r, uint64_t *index, uint64_t *firstKey);
/* Writes the next key (fixed mode: every slot index, null slots included;
 * map mode: ascending keys). PROP_S_NOMORE, a success, past the last one;
 * PROP_E_INVALIDARG for an index beyond the cursor table (never handed out,
 * or all enumerations since ended). An index ended while others are open is
 * not refused: fixed mode starts again at key 0, map mode answers
 * PROP_S_NOMORE. refs: none. */
PROPTREE_API PropResult Property_EnumKeysNext(PropHandle r, uint64_t index, uint64_t *key);
/* Closes an enumeration. refs: none. */
PROPTREE_API PropResult Property_EnumKeysEnd(PropHandle r, uint64_t index);
/* Makes `r` a deep copy of record `source`, mode included: a new value of
 * its own per stored value; only shared-handle contents stay shared. A value
 * whose buffer cannot be had is stored empty, still PROP_S_OK.
 * PROP_E_INVALIDHANDLE for a null `source` (nothing changes); `source` == `r`
 * changes nothing. Open map-mode cursors move past the end.
 * refs: gives back all former values first; takes one per copied value. */
PROPTREE_API PropResult Property_Assign(PropHandle r, PropHandle source);

/* ---- Lists ---------------------------------------------------------------
 * An ordered sequence of record handles (null allowed), positions from 0.
 * Neighbouring positions are reached in constant time through a position
 * cache. Output pointers must not be null (refused with PROP_E_INVALIDARG). */

/* Makes an empty list; PROP_E_INVALIDARG for a null `out`. refs: new. */
PROPTREE_API PropResult PropList_Create(PropHandle *out);
/* Writes the item count. refs: none. */
PROPTREE_API PropResult PropList_GetSize(PropHandle l, uint64_t *out);
/* Empties the list; open cursors move past the end. refs: gives back all. */
PROPTREE_API PropResult PropList_Clear(PropHandle l);
/* Write the first / last item; PROP_E_INVALIDARG on an empty list.
 * refs: borrowed. */
PROPTREE_API PropResult PropList_GetFirstItem(PropHandle l, PropHandle *out);
PROPTREE_API PropResult PropList_GetLastItem(PropHandle l, PropHandle *out);
/* Insert `item` (may be null) as the new first / last item. refs: takes. */
PROPTREE_API PropResult PropList_PushFront(PropHandle l, PropHandle item);
PROPTREE_API PropResult PropList_PushBack(PropHandle l, PropHandle item);
/* Writes the item at `pos`; PROP_E_INVALIDARG past the end. refs: borrowed. */
PROPTREE_API PropResult PropList_GetItemAt(PropHandle l, uint64_t pos, PropHandle *out);
/* Stores `item` at `pos`; PROP_E_INVALIDARG past the end.
 * refs: takes `item`; gives back the one it replaces. */
PROPTREE_API PropResult PropList_SetItemAt(PropHandle l, uint64_t pos, PropHandle item);
/* Removes the item at `pos`; PROP_E_INVALIDARG past the end,
 * PROP_E_INVALIDHANDLE (nothing removed) when that item is null. Cursors on
 * it step back, so their next step gives the item after it. refs: gives back. */
PROPTREE_API PropResult PropList_EraseAt(PropHandle l, uint64_t pos);
/* Opens an enumeration, writes its index and the first item;
 * PROP_E_NOMOREITEMS on an empty list, `first` not written (still open: end
 * it). If it throws, the index has been written and the enumeration is open:
 * end it. refs: borrowed. */
PROPTREE_API PropResult PropList_EnumItemBegin(PropHandle l, uint64_t *index, PropHandle *first);
/* Writes the next item; PROP_E_NOMOREITEMS past the last one, after which
 * the walk starts again at the first item. PROP_E_INVALIDARG for an index
 * beyond the cursor table (nothing changes). refs: borrowed. */
PROPTREE_API PropResult PropList_EnumItemNext(PropHandle l, uint64_t index, PropHandle *item);
/* Closes an enumeration. refs: none. */
PROPTREE_API PropResult PropList_EnumItemEnd(PropHandle l, uint64_t index);
/* Removes the item under the cursor, which then stands on the item after it
 * (the next step skips that one). PROP_E_INVALIDHANDLE for a null item,
 * PROP_E_NOMOREITEMS when the cursor stands past the end, PROP_E_INVALIDARG
 * for an index beyond the cursor table (nothing changes). refs: gives back. */
PROPTREE_API PropResult PropList_Erase(PropHandle l, uint64_t index);
/* Stable sort by `less`, relinking the nodes; each call asks whether the
 * later item goes before the earlier one. PROP_E_INVALIDARG for a null
 * `less`. refs: none. */
PROPTREE_API PropResult PropList_Sort(PropHandle l, PropCompareFn less);
/* Makes `l` a deep copy of list `source`: a new record per non-null item,
 * nulls kept; open cursors move past the end. PROP_E_INVALIDHANDLE for a null
 * `source` (nothing changes); `source` == `l` changes nothing.
 * refs: gives back all former items first; takes the copies. */
PROPTREE_API PropResult PropList_Assign(PropHandle l, PropHandle source);

/* ---- Arrays --------------------------------------------------------------
 * A growable, index-addressed sequence of record handles (null allowed).
 * Indices at or beyond the size answer PROP_E_INVALIDARG; output pointers
 * must not be null (refused with PROP_E_INVALIDARG). The capacity grows by
 * half and never shrinks while the array lives. */

/* Makes an empty array; PROP_E_INVALIDARG for a null `out`. refs: new. */
PROPTREE_API PropResult PropArray_Create(PropHandle *out);
/* Writes the size. refs: none. */
PROPTREE_API PropResult PropArray_GetSize(PropHandle a, uint64_t *out);
/* Sets the size: new slots are null. std::length_error above 2^61 - 1.
 * refs: gives back the dropped slots' items. */
PROPTREE_API PropResult PropArray_Resize(PropHandle a, uint64_t size);
/* Makes the capacity at least `capacity`; std::length_error above
 * 2^61 - 1. refs: none. */
PROPTREE_API PropResult PropArray_Reserve(PropHandle a, uint64_t capacity);
/* Writes the item at `index`. refs: borrowed. */
PROPTREE_API PropResult PropArray_GetItemAt(PropHandle a, uint64_t index, PropHandle *out);
/* Stores `item` (may be null) at `index`.
 * refs: takes `item`; gives back the one it replaces. */
PROPTREE_API PropResult PropArray_SetItemAt(PropHandle a, uint64_t index, PropHandle item);
/* Appends `item` (may be null). refs: takes. */
PROPTREE_API PropResult PropArray_PushBack(PropHandle a, PropHandle item);
/* Removes the slot at `index`; later slots move down. refs: gives back. */
PROPTREE_API PropResult PropArray_EraseAt(PropHandle a, uint64_t index);
/* Empties the array; the capacity stays. refs: gives back all. */
PROPTREE_API PropResult PropArray_Clear(PropHandle a);
/* Unstable in-place sort by `less`; allocates nothing. PROP_E_INVALIDARG
 * for a null `less`. refs: none. */
PROPTREE_API PropResult PropArray_Sort(PropHandle a, PropCompareFn less);
/* Makes `a` a deep copy of array `source`: a new record per non-null item,
 * nulls kept. PROP_E_INVALIDHANDLE for a null `source` (nothing changes);
 * `source` == `a` changes nothing.
 * refs: gives back all former items first; takes the copies. */
PROPTREE_API PropResult PropArray_Assign(PropHandle a, PropHandle source);

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PROPTREE_H */
