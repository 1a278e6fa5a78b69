/**
 * @file proptree.h
 * @brief proptree: a tree of typed values behind a flat C interface.
 *
 * The whole public interface: handles, result codes, value type ids, the
 * value record, the ordering function of the sorts and the 72 exported
 * functions. The header is valid C99 and C++ (C++98 and later).
 *
 * Read @ref conventions first: every function's documentation builds on the
 * rules stated there (handles, reference notes, results, exceptions, threads,
 * what lies outside the contract). The functions come in four families, one
 * per kind of object: @ref values, @ref records, @ref lists and @ref arrays,
 * plus @ref refcount for all of them.
 */

/**
 * @defgroup conventions Conventions
 * @brief The rules every function follows.
 *
 * @par Objects and handles
 * There are four kinds of object: values (PropValue_*), records
 * (Property_*), lists (PropList_*) and arrays (PropArray_*). Callers see them
 * only through PropHandle, an opaque pointer-sized handle; the null handle
 * names no object. The first handle a function takes names the object it
 * works on, and must name an object of the function's family.
 *
 * @par References
 * Every object carries an intrusive, non-atomic reference count, a signed
 * 32-bit number.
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
 *   - A count never wraps: one that would pass INT32_MAX stays there, and one
 *     that would pass INT32_MIN stays there; a count that has reached either
 *     end stays there for good and its object is never destroyed (a leak,
 *     never a free under live holders). AddRef and Release answer the count
 *     as it stands.
 *   - The eight AddRef/Release functions work on a live handle of any kind.
 *
 * @par Reference notes
 * Each function states in a note, "References: ...", what it does to counts:
 *   - **none**: no count changes.
 *   - **new**: hands out an object at count 0 (no reference for you).
 *   - **borrowed**: writes out a handle that carries no reference.
 *   - **takes**: the container takes its own reference on a handle you pass.
 *   - **gives back**: the object releases handles it held (this may destroy
 *     them, and whatever only they kept alive).
 *
 * A call that gives back references (a Clear, a delete, an erase, an
 * overwrite, a copy into a target) holds its own object for the length of the
 * call, so a reference cycle that runs through the object's own contents
 * cannot end it half-way through: when the object's last reference was one
 * of those given back, it is destroyed once the call is done. Every call
 * that replaces a held handle takes the new reference before it gives back
 * the old one, so storing what is already stored, or copying from an object
 * that lives only through the target, is safe.
 *
 * @par Kinds of handle
 * A live handle of the wrong kind is refused with PROP_E_INVALIDHANDLE and
 * nothing changes, wherever a function needs a particular kind: as the first
 * handle of every function (the object it works on), and as the source of
 * every copy, which must be of the kind the copy makes (the source of
 * PropValue_SetValue for ids 8, 10 and 11, and the source of each Assign).
 * AddRef and Release accept every kind. Handles that are only stored (a
 * record's value, a list or array item, the object of a shared-handle value)
 * are accepted whatever their kind, and every copy copies a stored handle by
 * its own kind: a value by the value copy, a record by the record copy, a
 * list or array by its copy.
 *
 * @par Depth
 * Structures may nest to any depth. Destroying them (the last Release) and
 * copying them deeply use a bounded amount of native stack whatever the
 * depth (a copy takes at most 16 nested objects on it).
 *
 * @par Results
 * Every function except AddRef/Release returns a PropResult. Test it with
 * PROP_SUCCEEDED: PROP_S_NOMORE is a success that differs from PROP_S_OK (a
 * key walk stops on r != PROP_S_OK, since PROP_S_NOMORE repeats for good).
 * PropValue_IsEmpty and Property_IsFixed return 1 or 0 (compare with 1), and
 * PROP_E_INVALIDHANDLE for a null handle. A null or wrong-kind first handle
 * always yields PROP_E_INVALIDHANDLE and nothing else happens; it is tested
 * before anything else. A null output pointer is refused with
 * PROP_E_INVALIDARG and nothing is written. A refusal changes nothing: the
 * object, its references and the caller's output places stay as they were,
 * unless a function states otherwise.
 *
 * @par Exceptions
 * The library catches nothing: when memory for an object, node or container
 * runs out, std::bad_alloc leaves the call; a container at its largest size
 * raises std::length_error ("vector<T> too long", "list<T> too long",
 * "map/set<T> too long"). Only a value's heap buffer is reported as a code,
 * PROP_E_OUTOFMEMORY. Whatever an exception leaves unstored is destroyed
 * before it leaves the call (no leak), and each function states the state it
 * leaves. C callers must not let either happen, or must call through a C++
 * layer that catches.
 *
 * @par Threads
 * The library keeps no global state, starts no threads and takes no locks
 * (each thread keeps a small note of where it last read arrays by position,
 * which decides only what to read ahead).
 * All calls that touch one object graph (an object, anything that holds it
 * and anything it holds) must come from one thread at a time; graphs that
 * share no handle may be used from different threads.
 *
 * @par Outside the contract
 * The library does not detect these; the caller must avoid them:
 *   - dead or foreign handles (already destroyed, never issued, from
 *     elsewhere);
 *   - output pointers that are not null but do not point to writable storage
 *     of their width, and a PropValue_SetValue source that does not have the
 *     shape its type id needs;
 *   - shared references that form a cycle (a record holding a value that
 *     holds the record by a shared handle, say): the objects in it keep each
 *     other alive and are never freed; break the cycle before the last
 *     release;
 *   - calls that touch one object graph from several threads at once;
 *   - a structure whose privately copied contents lead back to themselves (a
 *     caller who stores into a private copy something that leads back to the
 *     value holding it, or stores a container inside itself): a copy of it
 *     would not end;
 *   - an ordering function that leaves the sort by an exception.
 *
 * @par Sizes
 * Sizes, keys, indices and positions are uint64_t (AllocMem's byte count is
 * uint32_t); type ids are int32_t.
 */

/**
 * @defgroup basics Basic types
 * @brief Handles, results, the one-byte boolean and the character types.
 */

/**
 * @defgroup results Result codes
 * @brief The eight codes every function reports through, and the success test.
 *
 * Success codes have bit 0 set; failure codes have bit 0 clear and bit 24 set.
 * No other value is ever returned (PropValue_IsEmpty and Property_IsFixed
 * aside, which return 1 or 0), and no exception is turned into a code.
 */

/**
 * @defgroup typeids Value type ids
 * @brief What a value can hold, where its content lives, and its default size.
 *
 * Storage classes:
 *   - inline: content bytes in the value's 16-byte data area, the bytes after
 *     them 0; nothing is allocated.
 *   - heap: the data area holds a malloc'ed buffer's address; the value owns
 *     the buffer and frees it.
 *   - copy: the data area holds a private deep copy's handle; the value holds
 *     that copy's one reference.
 *   - shared: the data area holds the caller's handle; the value holds one
 *     reference to it.
 *
 * Each id states the default size PropValue_SetValue uses when given size 0.
 * The string ids 12 and 13 given size 0 copy up to and including the
 * terminating 0; a size given copies exactly that many bytes, and no
 * terminator is added. For the copy and shared ids the size is only recorded.
 */

/**
 * @defgroup sorting Sorting
 * @brief The ordering function of PropList_Sort and PropArray_Sort.
 *
 * Any answers are safe: an ordering function that is not a strict weak
 * ordering, or that answers differently for the same pair, may leave any
 * order, but the sort still ends, stays inside the container, and afterwards
 * every item is there exactly once with its reference count unchanged.
 *
 * While a list or array is being sorted (that is, from inside its ordering
 * function), every call that would change it (insert, erase, store, clear,
 * resize, assign, sort, and PropArray_Reserve, which could move the items)
 * answers PROP_E_INVALIDARG and changes nothing; reads, item enumerations
 * included, answer as usual.
 */

/**
 * @defgroup refcount Reference counting
 * @brief AddRef and Release: one pair per family, each accepting every kind.
 *
 * They return the count as it stands after the call, a signed 32-bit count
 * widened with its sign, and 0 for a null handle. They are not result codes.
 */

/**
 * @defgroup values Values
 * @brief PropValue_*: a typed variant of 32 bytes.
 *
 * A value holds nothing (type id 0), inline content of up to 16 bytes, a heap
 * buffer or string, a private deep copy of a record, list or array, or a
 * shared reference to an object of any kind; see @ref typeids. Output
 * pointers of the value functions must not be null (a null one is refused
 * with PROP_E_INVALIDARG and nothing is written).
 */

/**
 * @defgroup records Records
 * @brief Property_*: value handles under uint64_t keys.
 *
 * Fixed mode (any non-zero byte at creation): a dense slot array indexed by
 * key, one slot past the largest key stored; suits small dense keys. Map
 * mode: an ordered map over the whole 64-bit range; reading a missing key
 * inserts it with a null handle. Output pointers must not be null (refused
 * with PROP_E_INVALIDARG).
 */

/**
 * @defgroup lists Lists
 * @brief PropList_*: an ordered sequence of record handles.
 *
 * Items are record handles (null allowed), at positions from 0. Neighbouring
 * positions are reached in constant time through a position cache. Output
 * pointers must not be null (refused with PROP_E_INVALIDARG). While the list
 * is being sorted, calls that would change it are refused (see @ref sorting).
 */

/**
 * @defgroup arrays Arrays
 * @brief PropArray_*: a growable, index-addressed sequence of record handles.
 *
 * Items are record handles (null allowed). Indices at or beyond the size
 * answer PROP_E_INVALIDARG; output pointers must not be null (refused with
 * PROP_E_INVALIDARG). The capacity grows by half and never shrinks while the
 * array lives. While the array is being sorted, calls that would change it
 * are refused (see @ref sorting).
 */

#ifndef PROPTREE_H
#define PROPTREE_H

#include <stddef.h>
#include <stdint.h>
#include "proptree_version.h"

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

/**
 * @def PROPTREE_API
 * @ingroup basics
 * @brief Marks the 72 exported functions.
 *
 * On Windows it imports them from the DLL (exports them while the library
 * itself is built; nothing when PROPTREE_STATIC is defined); with GCC and
 * Clang it gives them default visibility; elsewhere it is empty.
 */

#ifdef __cplusplus
extern "C" {
#endif

/** @addtogroup basics
 *  @{ */

/** @brief An opaque handle naming one object of any kind; null names none. */
typedef struct PropObject *PropHandle;
/** @brief A result code: one of the eight in @ref results. */
typedef uint32_t PropResult;
/** @brief A one-byte boolean, passed as it is: the byte 2 arrives as 2. */
typedef uint8_t PropBool;

/**
 * @brief A 16-bit character unit (UTF-16 code unit).
 *
 * wchar_t on Windows, char16_t in C++11 and later elsewhere, uint16_t in C
 * and in C++98/03 (which have no char16_t) elsewhere; always 2 bytes.
 */
#if defined(_WIN32)
typedef wchar_t PropWChar;
#elif defined(__cplusplus) && __cplusplus >= 201103L
typedef char16_t PropWChar;
#else
typedef uint16_t PropWChar;
#endif

/**
 * @brief The build's text character, for PropValue_GetAsPTSTR.
 *
 * 16-bit (PropWChar) with UNICODE on Windows, 8-bit (char) otherwise. Both
 * are read as an 8-byte pointer.
 */
#if defined(_WIN32) && defined(UNICODE)
typedef PropWChar PropTChar;
#else
typedef char PropTChar;
#endif

/** @} */

/**
 * @def PROP_S_OK
 * @ingroup results
 * @brief Success: the call did what was asked (0x00000001).
 */
/**
 * @def PROP_S_NOMORE
 * @ingroup results
 * @brief Success: Property_EnumKeysNext has passed the record's last key
 * (0x00000201).
 *
 * Further steps of that enumeration answer it again (in fixed mode, until
 * slots are added above the cursor), so a key walk stops on r != PROP_S_OK;
 * a test with PROP_SUCCEEDED alone does not end it.
 */
/**
 * @def PROP_E_INVALIDHANDLE
 * @ingroup results
 * @brief Failure: a null handle, or one of the wrong kind, where an object is
 * needed (0x01000300).
 *
 * The first handle of a function; the source of a copy (PropValue_SetValue
 * for ids 8, 10 and 11, each Assign); a null handle under the source of
 * PropValue_SetValue for ids 17, 19 and 20; a null item at the place that
 * PropList_EraseAt or PropList_Erase names.
 */
/**
 * @def PROP_E_INVALIDARG
 * @ingroup results
 * @brief Failure: an argument other than a handle is refused (0x01000700).
 *
 * A null output pointer; a type id outside 0..20, a null source or a null
 * content pointer in PropValue_SetValue; an absent key in
 * Property_IsKeyExists; a list position or array index at or beyond the
 * size, and the first or last item of an empty list; an enumeration index
 * beyond the cursor table; a null ordering
 * function; a call that would change a list or array while it is being
 * sorted.
 */
/**
 * @def PROP_E_INVALIDSIZE
 * @ingroup results
 * @brief Failure: PropValue_SetValue cannot settle a size (0x01000900).
 *
 * Size 0 for an id without a default (11, 14, 18), or an inline size above 16.
 */
/**
 * @def PROP_E_OUTOFMEMORY
 * @ingroup results
 * @brief Failure: a value's heap buffer could not be allocated (0x01000B00).
 *
 * Only PropValue_SetValue (heap ids) and PropValue_AllocMem report it; every
 * other allocation failure is std::bad_alloc.
 */
/**
 * @def PROP_E_NOMOREITEMS
 * @ingroup results
 * @brief Failure: a list enumeration has no item to stand on (0x01001200).
 *
 * PropList_EnumItemBegin on an empty list, PropList_EnumItemNext past the last
 * item, PropList_Erase on a cursor that stands past the end.
 */
/**
 * @def PROP_E_EMPTY
 * @ingroup results
 * @brief Failure: Property_EnumKeysBegin on a record without slots or keys
 * (0x01001300); the enumeration is open all the same.
 */
/**
 * @def PROP_SUCCEEDED
 * @ingroup results
 * @brief True when the result code @p r is a success (its bit 0 is set).
 * @param r a PropResult.
 */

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

/** @addtogroup typeids
 *  @{ */

#define PROP_TYPE_EMPTY        0  /**< Empty: no content. SetValue with id 0 empties the value. */
#define PROP_TYPE_INLINE1      1  /**< Inline, 1 byte by default. */
#define PROP_TYPE_INLINE2      2  /**< Inline, 2 bytes by default. */
#define PROP_TYPE_INLINE4_3    3  /**< Inline, 4 bytes by default. */
#define PROP_TYPE_INLINE4_4    4  /**< Inline, 4 bytes by default. */
#define PROP_TYPE_INLINE8_5    5  /**< Inline, 8 bytes by default. */
#define PROP_TYPE_INLINE8_6    6  /**< Inline, 8 bytes by default. */
#define PROP_TYPE_BUFFER       7  /**< Heap buffer, 8 bytes by default; the type PropValue_AllocMem makes. */
#define PROP_TYPE_RECORD_COPY  8  /**< Copy of a record (Property), in its mode; size 8 by default. */
#define PROP_TYPE_INLINE8_9    9  /**< Inline, 8 bytes by default. */
#define PROP_TYPE_ARRAY_COPY  10  /**< Copy of an array (PropArray); size 8 by default. */
#define PROP_TYPE_LIST_COPY   11  /**< Copy of a list (PropList); size must be given. */
#define PROP_TYPE_STRING      12  /**< Heap, 8-bit string; size 0 copies it with its terminator. */
#define PROP_TYPE_WSTRING     13  /**< Heap, 16-bit string; size 0 copies it with its terminator. */
#define PROP_TYPE_BYTES       14  /**< Heap buffer; size must be given. */
#define PROP_TYPE_INLINE8_15  15  /**< Inline, 8 bytes by default. */
#define PROP_TYPE_INLINE8_16  16  /**< Inline, 8 bytes by default. */
#define PROP_TYPE_SHARED_17   17  /**< Shared handle of any kind; size 8 by default. */
#define PROP_TYPE_INLINE_18   18  /**< Inline; size must be given (1..16). */
#define PROP_TYPE_SHARED_19   19  /**< Shared handle of any kind; size 8 by default. */
#define PROP_TYPE_SHARED_20   20  /**< Shared handle of any kind; size 8 by default. */
#define PROP_TYPE_LAST        20  /**< The largest type id. */

/**
 * @brief A value's whole state, and what PropValue_GetValue copies out.
 *
 * 32 bytes, in this layout on every platform (checked when the header is
 * compiled).
 */
typedef struct PropValueRecord {
    int32_t type;      /**< Type id; 0 means empty. */
    uint32_t reserved; /**< Always 0. */
    uint64_t size;     /**< Content length in bytes; an empty value left by a
                            failed SetValue keeps the size it settled. */
    uint8_t data[16];  /**< Inline bytes, or a buffer address / handle first
                            (then the other 8 bytes are 0). */
} PropValueRecord;

/** @} */

/**
 * @ingroup basics
 * @brief Compile-time check: the declaration is invalid unless @p cond holds.
 *
 * The header uses it to check the layout that callers and the library share.
 * @param cond a constant expression that must be true.
 * @param name a unique suffix naming the check.
 */
#define PROPTREE_STATIC_ASSERT(cond, name) \
    typedef char proptree_static_assert_##name[(cond) ? 1 : -1]
PROPTREE_STATIC_ASSERT(sizeof(PropValueRecord) == 32, record_size);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, type) == 0, type_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, reserved) == 4, reserved_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, size) == 8, size_offset);
PROPTREE_STATIC_ASSERT(offsetof(PropValueRecord, data) == 16, data_offset);
PROPTREE_STATIC_ASSERT(sizeof(PropHandle) == 8, handle_size);
PROPTREE_STATIC_ASSERT(sizeof(PropWChar) == 2, wchar_size);

/**
 * @ingroup sorting
 * @brief The caller's ordering for the sorts.
 *
 * Returns non-zero when @p a must come before @p b (only the low byte counts).
 * Items are passed as stored (either may be null). It must be a strict weak
 * ordering for the order to be meaningful, but any answers are safe: the sort
 * ends and keeps every handle once. It may read the container and its items;
 * calls from it that would change the container being sorted are refused
 * with PROP_E_INVALIDARG. It must return normally.
 *
 * @param a an item, as stored.
 * @param b another item, as stored.
 * @return non-zero when @p a goes before @p b.
 */
typedef PropBool (*PropCompareFn)(PropHandle a, PropHandle b);

/* ---- Reference counting ----------------------------------------------- */

/** @addtogroup refcount
 *  @{ */

/**
 * @brief Adds one reference to an object of any kind.
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: takes one on @p h, for the caller (who gives it back
 *       with a Release); nothing else changes.
 */
PROPTREE_API int64_t PropValue_AddRef(PropHandle h);
/**
 * @brief Drops one reference from an object of any kind.
 *
 * The Release that reaches exactly 0 destroys the object, which first
 * releases everything it holds, at any depth of nesting; one that goes below
 * 0 destroys nothing (the object dies when a later Release brings it to
 * exactly 0 again).
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: gives back one reference on @p h (at exactly 0, the
 *       object gives back everything it held).
 */
PROPTREE_API int64_t PropValue_Release(PropHandle h);
/**
 * @brief Adds one reference to an object of any kind (as PropValue_AddRef).
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: takes one on @p h, for the caller (who gives it back
 *       with a Release); nothing else changes.
 */
PROPTREE_API int64_t Property_AddRef(PropHandle h);
/**
 * @brief Drops one reference from an object of any kind (as
 * PropValue_Release): exactly 0 destroys it, below 0 destroys nothing.
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: gives back one reference on @p h (at exactly 0, the
 *       object gives back everything it held).
 */
PROPTREE_API int64_t Property_Release(PropHandle h);
/**
 * @brief Adds one reference to an object of any kind (as PropValue_AddRef).
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: takes one on @p h, for the caller (who gives it back
 *       with a Release); nothing else changes.
 */
PROPTREE_API int64_t PropList_AddRef(PropHandle h);
/**
 * @brief Drops one reference from an object of any kind (as
 * PropValue_Release): exactly 0 destroys it, below 0 destroys nothing.
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: gives back one reference on @p h (at exactly 0, the
 *       object gives back everything it held).
 */
PROPTREE_API int64_t PropList_Release(PropHandle h);
/**
 * @brief Adds one reference to an object of any kind (as PropValue_AddRef).
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: takes one on @p h, for the caller (who gives it back
 *       with a Release); nothing else changes.
 */
PROPTREE_API int64_t PropArray_AddRef(PropHandle h);
/**
 * @brief Drops one reference from an object of any kind (as
 * PropValue_Release): exactly 0 destroys it, below 0 destroys nothing.
 * @param h a live handle of any kind, or null.
 * @return The count as it stands after the call (at INT32_MAX or INT32_MIN
 *         it stays there); 0 for a null handle.
 * @note References: gives back one reference on @p h (at exactly 0, the
 *       object gives back everything it held).
 */
PROPTREE_API int64_t PropArray_Release(PropHandle h);

/** @} */

/* ---- Values ----------------------------------------------------------- */

/** @addtogroup values
 *  @{ */

/**
 * @brief Makes an empty value and writes its handle.
 * @param[out] out receives the handle.
 * @retval PROP_S_OK the value is made.
 * @retval PROP_E_INVALIDARG @p out is null; nothing is made.
 * @throws std::bad_alloc when the value cannot be allocated; nothing is
 *         written.
 * @note References: new (count 0).
 */
PROPTREE_API PropResult PropValue_Create(PropHandle *out);

/**
 * @brief Replaces the content.
 *
 * @p source points to the content itself (inline ids), to a pointer to the
 * content (heap ids) or to a PropHandle (copy and shared ids); for id 0 it is
 * not used. Size 0 takes the type's default (see @ref typeids; ids 17, 19 and
 * 20 record 8). Copy ids (8, 10, 11) make a new private deep copy of the
 * given object, whatever its depth; shared ids (17, 19, 20) hold the given
 * object of any kind. The new content is read before the old is given back,
 * so a source inside the value's own content, the handle it already holds, or
 * an object that only its former content keeps alive are all safe.
 *
 * @param v the value.
 * @param type the type id, 0..20.
 * @param source where the content comes from; see above.
 * @param size the size in bytes, or 0 for the type's default.
 * @retval PROP_S_OK the content is replaced (id 0: the value is emptied).
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value; or, for ids 8, 10
 *         and 11, the handle under @p source names a live object of another
 *         kind than the id copies: nothing changes. A null handle under
 *         @p source (copy and shared ids) leaves the value empty with the
 *         settled size in its record.
 * @retval PROP_E_INVALIDARG an id outside 0..20, a null @p source (non-zero
 *         id) or a null content pointer (heap ids); nothing changes. These
 *         checks come before the size is settled.
 * @retval PROP_E_INVALIDSIZE no size can be settled (ids 11, 14, 18 with
 *         size 0) or an inline size is above 16; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the heap buffer could not be had; the value is
 *         left empty with the settled size in its record. For ids 8, 10 and
 *         11: a heap buffer somewhere in the private copy, at any depth,
 *         could not be had; the copy is complete and stored all the same,
 *         with each such value left empty with its size (as Property_Assign
 *         leaves it).
 * @throws std::bad_alloc when memory runs out in the private copy of ids 8,
 *         10 and 11.
 * @throws std::length_error when a container in that copy is at its largest
 *         size. Either way the value is left empty with the settled size in
 *         its record, and the partial copy is destroyed.
 * @note References: takes (shared ids: the given object; copy ids: a new
 *       private copy, the source unchanged); gives back the old content.
 */
PROPTREE_API PropResult PropValue_SetValue(PropHandle v, int32_t type, const void *source, uint64_t size);
/**
 * @brief Empties the value, freeing its buffer.
 * @param v the value.
 * @retval PROP_S_OK always, for a value (also when it was empty).
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @note References: gives back a held object.
 */
PROPTREE_API PropResult PropValue_Clear(PropHandle v);
/**
 * @brief Copies the whole 32-byte record out.
 * @param v the value.
 * @param[out] out receives the record, reserved bytes included.
 * @retval PROP_S_OK the record is written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: borrowed (a handle inside the record).
 */
PROPTREE_API PropResult PropValue_GetValue(PropHandle v, PropValueRecord *out);
/**
 * @brief Writes the type id (0 when empty).
 * @param v the value.
 * @param[out] out receives the type id.
 * @retval PROP_S_OK the type id is written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetType(PropHandle v, int32_t *out);
/**
 * @brief Writes the content size in bytes; 0 for an empty value.
 * @param v the value.
 * @param[out] out receives the size.
 * @retval PROP_S_OK the size is written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_SizeOf(PropHandle v, uint64_t *out);
/**
 * @brief Tells whether the value is empty.
 * @param v the value.
 * @return 1 when empty and 0 otherwise (not a result code: compare with 1);
 *         PROP_E_INVALIDHANDLE when @p v is null or not a value.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_IsEmpty(PropHandle v);
/**
 * @brief Writes the content's address.
 *
 * For heap ids the buffer, valid until the content is replaced or emptied;
 * for every other id (empty included) the value's own 16-byte data area,
 * valid while the value lives. Both are readable and writable in place; the
 * value keeps ownership.
 * @param v the value.
 * @param[out] out receives the address.
 * @retval PROP_S_OK the address is written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetBuffer(PropHandle v, void **out);
/**
 * @brief Replaces the content with a fresh, uninitialised buffer (type 7).
 * @param v the value.
 * @param bytes the buffer's size in bytes.
 * @retval PROP_S_OK the value is type 7 with a buffer of @p bytes bytes.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the buffer could not be had; the value is type 7
 *         with no buffer and size 0.
 * @note References: gives back the old content.
 */
PROPTREE_API PropResult PropValue_AllocMem(PropHandle v, uint32_t bytes);
/**
 * @brief Makes @p v a copy of value @p source.
 *
 * Its own buffer, a new private deep copy, or the same shared object. A heap
 * value of size 0 is copied as the same: that type id, size 0, no buffer.
 * @p source == @p v changes nothing. The source is held for the call, so a
 * source that lives only through the target's content is copied, not
 * destroyed first.
 * @param v the target value.
 * @param source the value to copy.
 * @retval PROP_S_OK the copy is made, whole.
 * @retval PROP_E_INVALIDHANDLE @p v or @p source is null or not a value;
 *         nothing changes.
 * @retval PROP_E_OUTOFMEMORY a heap buffer could not be had: the target's own
 *         (the target is then empty with the source's size), or one at any
 *         depth of a private copy (the copy is stored, each such value in it
 *         left empty with its size).
 * @throws std::bad_alloc when memory runs out in the private copy of ids 8,
 *         10 and 11.
 * @throws std::length_error when a container in that copy is at its largest
 *         size. Either way the target is left empty with the source's size,
 *         and the partial copy is destroyed.
 * @note References: takes (shared ids: the same object; copy ids: a new
 *       private copy), gives back the old content.
 */
PROPTREE_API PropResult PropValue_Assign(PropHandle v, PropHandle source);

/**
 * @name Typed getters
 * Each copies the first bytes of the data area, as many as its width,
 * whatever the type id (an empty value reads as zeros). Buffer and string
 * addresses stay the value's; handles are borrowed. Each answers PROP_S_OK,
 * PROP_E_INVALIDHANDLE when @p v is null or not a value, and
 * PROP_E_INVALIDARG (nothing written) when @p out is null.
 * @{
 */

/**
 * @brief Reads 1 byte as a PropBool (1 byte, not the 4 of a Windows BOOL).
 * @param v the value. @param[out] out receives the byte.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsBOOL(PropHandle v, PropBool *out);        /* 1 byte */
/**
 * @brief Reads 1 byte as a char.
 * @param v the value. @param[out] out receives the byte.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsChar(PropHandle v, char *out);            /* 1 byte */
/**
 * @brief Reads 2 bytes as an int16_t.
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsShort(PropHandle v, int16_t *out);        /* 2 bytes */
/**
 * @brief Reads 4 bytes as an int32_t.
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsInt(PropHandle v, int32_t *out);          /* 4 bytes */
/**
 * @brief Reads 4 bytes as an int32_t (a Windows LONG).
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsLong(PropHandle v, int32_t *out);         /* 4 bytes */
/**
 * @brief Reads 8 bytes as an int64_t.
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsInt64(PropHandle v, int64_t *out);        /* 8 bytes */
/**
 * @brief Reads 8 bytes as a uint64_t.
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsSizeT(PropHandle v, uint64_t *out);       /* 8 bytes */
/**
 * @brief Reads 8 bytes as an int64_t time.
 * @param v the value. @param[out] out receives the number.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsTime(PropHandle v, int64_t *out);         /* 8 bytes */
/**
 * @brief Reads 8 bytes as a pointer: the buffer of id 7.
 * @param v the value. @param[out] out receives the pointer (the value's).
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsPtr(PropHandle v, void **out);            /* 8 bytes */
/**
 * @brief Reads 8 bytes as an 8-bit string pointer: the string of id 12.
 * @param v the value. @param[out] out receives the pointer (the value's).
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsPSTR(PropHandle v, char **out);           /* 8 bytes */
/**
 * @brief Reads 8 bytes as a 16-bit string pointer: the string of id 13.
 * @param v the value. @param[out] out receives the pointer (the value's).
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsPWSTR(PropHandle v, PropWChar **out);     /* 8 bytes */
/**
 * @brief Reads 8 bytes as a PropTChar string pointer.
 * @param v the value. @param[out] out receives the pointer (the value's).
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: none.
 */
PROPTREE_API PropResult PropValue_GetAsPTSTR(PropHandle v, PropTChar **out);     /* 8 bytes */
/**
 * @brief Reads 8 bytes as a handle: the held object of ids 8, 17, 19, 20.
 * @param v the value. @param[out] out receives the handle.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropValue_GetAsVarProp(PropHandle v, PropHandle *out);   /* 8 bytes */
/**
 * @brief Reads 8 bytes as a handle: the held array of id 10.
 * @param v the value. @param[out] out receives the handle.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropValue_GetAsVarPropArray(PropHandle v, PropHandle *out); /* 8 bytes */
/**
 * @brief Reads 8 bytes as a handle: the held list of id 11.
 * @param v the value. @param[out] out receives the handle.
 * @return PROP_S_OK; PROP_E_INVALIDHANDLE; PROP_E_INVALIDARG for a null @p out.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropValue_GetAsVarPropList(PropHandle v, PropHandle *out);  /* 8 bytes */

/** @} */

/** @} */

/* ---- Records ---------------------------------------------------------- */

/** @addtogroup records
 *  @{ */

/**
 * @brief Makes an empty record.
 * @param[out] out receives the handle.
 * @param fixed non-zero (any byte) for fixed mode, 0 for map mode.
 * @retval PROP_S_OK the record is made.
 * @retval PROP_E_INVALIDARG @p out is null; nothing is made.
 * @throws std::bad_alloc when the record cannot be allocated; nothing is
 *         written.
 * @note References: new (count 0).
 */
PROPTREE_API PropResult Property_Create(PropHandle *out, PropBool fixed);
/**
 * @brief Writes the slot count (fixed mode, null slots included) or the key
 * count (map mode, null entries included).
 * @param r the record.
 * @param[out] out receives the count.
 * @retval PROP_S_OK the count is written.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult Property_GetSize(PropHandle r, uint64_t *out);
/**
 * @brief Tells the record's mode.
 * @param r the record.
 * @return 1 in fixed mode, 0 in map mode (not a result code: compare with 1);
 *         PROP_E_INVALIDHANDLE when @p r is null or not a record.
 * @note References: none.
 */
PROPTREE_API PropResult Property_IsFixed(PropHandle r);
/**
 * @brief Tells whether a key is present: a fixed-mode slot when non-null, a
 * map key when it has an entry, null or not.
 * @param r the record.
 * @param key the key.
 * @retval PROP_S_OK the key is present.
 * @retval PROP_E_INVALIDARG the key is not present.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @note References: none.
 */
PROPTREE_API PropResult Property_IsKeyExists(PropHandle r, uint64_t key);
/**
 * @brief Stores @p value (may be null) under @p key.
 *
 * Callers store values; a handle of another kind is accepted as it is, and
 * copies copy it by its own kind.
 * @param r the record.
 * @param key the key.
 * @param value the handle to store, or null.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @throws std::length_error in fixed mode for a key of 2^61 - 1 or more
 *         ("vector<T> too long"), and in map mode at the map's largest size
 *         ("map/set<T> too long"); nothing changes.
 * @throws std::bad_alloc when the slots or the entry cannot be had; nothing
 *         changes.
 * @note References: takes @p value; gives back the handle it replaces.
 */
PROPTREE_API PropResult Property_SetValue(PropHandle r, uint64_t key, PropHandle value);
/**
 * @brief Writes the handle under @p key (null for none).
 *
 * Map mode first inserts a missing key with a null handle; fixed mode writes
 * null beyond the slots and does not grow.
 * @param r the record.
 * @param key the key.
 * @param[out] out receives the handle.
 * @retval PROP_S_OK the handle is written.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null; nothing is inserted.
 * @throws std::bad_alloc when map mode cannot insert the key for lack of
 *         memory; nothing changes.
 * @throws std::length_error ("map/set<T> too long") when map mode would insert
 *         the key into a map at its largest size; nothing changes.
 * @note References: borrowed.
 */
PROPTREE_API PropResult Property_GetValue(PropHandle r, uint64_t key, PropHandle *out);
/**
 * @brief Removes @p key: map mode erases the entry, fixed mode leaves a null
 * slot.
 *
 * A map-mode cursor standing on the erased entry moves on with its next step
 * to the next larger key still present.
 * @param r the record.
 * @param key the key.
 * @retval PROP_S_OK removed, or the key was absent.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @note References: gives back its handle.
 */
PROPTREE_API PropResult Property_DeleteKey(PropHandle r, uint64_t key);
/**
 * @brief Empties the record, in slot or ascending key order.
 *
 * Open map-mode cursors move to the end.
 * @param r the record.
 * @retval PROP_S_OK emptied.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @note References: gives back all.
 */
PROPTREE_API PropResult Property_Clear(PropHandle r);
/**
 * @brief Opens a key enumeration, writes its index and the first key.
 *
 * The first key is 0 in fixed mode, and in a map-mode record without keys.
 * Match every begin with one Property_EnumKeysEnd: indices restart at 0 only
 * when all are ended.
 * @param r the record.
 * @param[out] index receives the enumeration index.
 * @param[out] firstKey receives the first key.
 * @retval PROP_S_OK open, on the first key.
 * @retval PROP_E_EMPTY the record has no slot or key; the enumeration is open
 *         all the same.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @retval PROP_E_INVALIDARG @p index or @p firstKey is null; nothing is
 *         opened.
 * @throws std::bad_alloc when the cursor cannot be had for lack of memory.
 * @throws std::length_error ("vector<T> too long") when the cursor table is at
 *         its largest size. Either way the index has been written and the
 *         enumeration is open: end it.
 * @note References: none.
 */
PROPTREE_API PropResult Property_EnumKeysBegin(PropHandle r, uint64_t *index, uint64_t *firstKey);
/**
 * @brief Writes the next key (fixed mode: every slot index, null slots
 * included; map mode: ascending keys).
 *
 * An index ended while others are open is not refused: fixed mode starts
 * again at key 0, map mode answers PROP_S_NOMORE.
 * @param r the record.
 * @param index the enumeration index.
 * @param[out] key receives the key.
 * @retval PROP_S_OK the key is written.
 * @retval PROP_S_NOMORE a success, past the last key; nothing written.
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @retval PROP_E_INVALIDARG @p key is null, or @p index is beyond the cursor
 *         table (never handed out, or all enumerations since ended); nothing
 *         changes.
 * @note References: none.
 */
PROPTREE_API PropResult Property_EnumKeysNext(PropHandle r, uint64_t index, uint64_t *key);
/**
 * @brief Closes an enumeration.
 *
 * Ends are counted, not matched to indices: the end that closes the last open
 * enumeration empties the cursor table, whichever index it names; an index
 * beyond the table is counted like any other and touches no cursor.
 * @param r the record.
 * @param index the enumeration index.
 * @retval PROP_S_OK closed; also when none was open (nothing changes).
 * @retval PROP_E_INVALIDHANDLE @p r is null or not a record.
 * @note References: none.
 */
PROPTREE_API PropResult Property_EnumKeysEnd(PropHandle r, uint64_t index);
/**
 * @brief Makes @p r a deep copy of record @p source, mode included.
 *
 * A new value of its own per stored value, at any depth; only shared-handle
 * contents stay shared. A value whose buffer cannot be had is stored empty
 * with its size and the copy goes on with the next key; the call then
 * answers PROP_E_OUTOFMEMORY. @p source == @p r changes nothing. The source is held for
 * the call, so a source that lives only through the target's values is
 * copied, not destroyed first. Open map-mode cursors move past the end; when
 * the mode changes, open enumerations carry over, each standing at the end of
 * the new content.
 * @param r the target record.
 * @param source the record to copy.
 * @retval PROP_S_OK the copy is made, whole.
 * @retval PROP_E_INVALIDHANDLE @p r or @p source is null or not a record;
 *         nothing changes.
 * @retval PROP_E_OUTOFMEMORY a heap buffer at some depth of the copy could
 *         not be had: the copy is complete, each such value stored empty with
 *         its size.
 * @throws std::bad_alloc when memory runs out anywhere in the copy.
 * @throws std::length_error when a container in the copy is at its largest
 *         size. Either way the target has the source's mode and holds what was
 *         copied so far, and the source is unchanged.
 * @note References: gives back all former values first; takes one per copied
 *       value.
 */
PROPTREE_API PropResult Property_Assign(PropHandle r, PropHandle source);

/** @} */

/* ---- Lists ------------------------------------------------------------ */

/** @addtogroup lists
 *  @{ */

/**
 * @brief Makes an empty list.
 * @param[out] out receives the handle.
 * @retval PROP_S_OK the list is made.
 * @retval PROP_E_INVALIDARG @p out is null; nothing is made.
 * @throws std::bad_alloc when the list cannot be allocated; nothing is
 *         written.
 * @note References: new (count 0).
 */
PROPTREE_API PropResult PropList_Create(PropHandle *out);
/**
 * @brief Writes the item count.
 * @param l the list.
 * @param[out] out receives the count.
 * @retval PROP_S_OK the count is written.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult PropList_GetSize(PropHandle l, uint64_t *out);
/**
 * @brief Empties the list; open cursors move past the end (their next step
 * starts again at the first item).
 * @param l the list.
 * @retval PROP_S_OK emptied.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG the list is being sorted; nothing changes.
 * @note References: gives back all.
 */
PROPTREE_API PropResult PropList_Clear(PropHandle l);
/**
 * @brief Writes the first item.
 * @param l the list.
 * @param[out] out receives the item.
 * @retval PROP_S_OK the item is written.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG the list is empty, or @p out is null; nothing is
 *         written.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropList_GetFirstItem(PropHandle l, PropHandle *out);
/**
 * @brief Writes the last item.
 * @param l the list.
 * @param[out] out receives the item.
 * @retval PROP_S_OK the item is written.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG the list is empty, or @p out is null; nothing is
 *         written.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropList_GetLastItem(PropHandle l, PropHandle *out);
/**
 * @brief Inserts @p item (may be null) as the new first item.
 * @param l the list.
 * @param item the record to insert, or null.
 * @retval PROP_S_OK inserted.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG the list is being sorted; nothing changes.
 * @throws std::bad_alloc when the node cannot be had; nothing changes, no
 *         reference is taken.
 * @throws std::length_error ("list<T> too long") when the list is at its
 *         largest size; nothing changes, no reference is taken.
 * @note References: takes @p item.
 */
PROPTREE_API PropResult PropList_PushFront(PropHandle l, PropHandle item);
/**
 * @brief Inserts @p item (may be null) as the new last item.
 * @param l the list.
 * @param item the record to insert, or null.
 * @retval PROP_S_OK inserted.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG the list is being sorted; nothing changes.
 * @throws std::bad_alloc when the node cannot be had; nothing changes, no
 *         reference is taken.
 * @throws std::length_error ("list<T> too long") when the list is at its
 *         largest size; nothing changes, no reference is taken.
 * @note References: takes @p item.
 */
PROPTREE_API PropResult PropList_PushBack(PropHandle l, PropHandle item);
/**
 * @brief Writes the item at @p pos.
 * @param l the list.
 * @param pos the position, from 0.
 * @param[out] out receives the item.
 * @retval PROP_S_OK the item is written.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p pos is past the end, or @p out is null.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropList_GetItemAt(PropHandle l, uint64_t pos, PropHandle *out);
/**
 * @brief Stores @p item (may be null) at @p pos.
 * @param l the list.
 * @param pos the position, from 0.
 * @param item the record to store, or null.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p pos is past the end, or the list is being
 *         sorted; nothing changes.
 * @note References: takes @p item; gives back the one it replaces.
 */
PROPTREE_API PropResult PropList_SetItemAt(PropHandle l, uint64_t pos, PropHandle item);
/**
 * @brief Removes the item at @p pos.
 *
 * Cursors on it step back, so their next step gives the item after it.
 * @param l the list.
 * @param pos the position, from 0.
 * @retval PROP_S_OK removed.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list, or the item at
 *         @p pos is null (nothing removed).
 * @retval PROP_E_INVALIDARG @p pos is past the end, or the list is being
 *         sorted; nothing changes.
 * @note References: gives back the item.
 */
PROPTREE_API PropResult PropList_EraseAt(PropHandle l, uint64_t pos);
/**
 * @brief Opens an enumeration, writes its index and the first item.
 * @param l the list.
 * @param[out] index receives the enumeration index.
 * @param[out] first receives the first item.
 * @retval PROP_S_OK open, on the first item.
 * @retval PROP_E_NOMOREITEMS the list is empty; @p first is not written, and
 *         the enumeration is open all the same: end it.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p index or @p first is null; nothing is opened.
 * @throws std::bad_alloc when the cursor cannot be had for lack of memory.
 * @throws std::length_error ("vector<T> too long") when the cursor table is at
 *         its largest size. Either way the index has been written and the
 *         enumeration is open: end it.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropList_EnumItemBegin(PropHandle l, uint64_t *index, PropHandle *first);
/**
 * @brief Writes the next item.
 * @param l the list.
 * @param index the enumeration index.
 * @param[out] item receives the item.
 * @retval PROP_S_OK the item is written.
 * @retval PROP_E_NOMOREITEMS past the last item, after which the walk starts
 *         again at the first item.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p item is null, or @p index is beyond the cursor
 *         table; nothing changes.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropList_EnumItemNext(PropHandle l, uint64_t index, PropHandle *item);
/**
 * @brief Closes an enumeration.
 *
 * Ends are counted, not matched to indices: the end that closes the last open
 * enumeration empties the cursor table, whichever index it names; an index
 * beyond the table is counted like any other and touches no cursor.
 * @param l the list.
 * @param index the enumeration index.
 * @retval PROP_S_OK closed; also when none was open (nothing changes).
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @note References: none.
 */
PROPTREE_API PropResult PropList_EnumItemEnd(PropHandle l, uint64_t index);
/**
 * @brief Removes the item under the cursor, which then stands on the item
 * after it (the next step skips that one).
 *
 * Other cursors on the removed item step back, so their next step gives the
 * item after it.
 * @param l the list.
 * @param index the enumeration index.
 * @retval PROP_S_OK removed.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list, or the item is
 *         null (nothing removed).
 * @retval PROP_E_NOMOREITEMS the cursor stands past the end; nothing changes.
 * @retval PROP_E_INVALIDARG @p index is beyond the cursor table, or the list
 *         is being sorted; nothing changes.
 * @note References: gives back the item.
 */
PROPTREE_API PropResult PropList_Erase(PropHandle l, uint64_t index);
/**
 * @brief Stable sort by @p less, relinking the nodes.
 *
 * Each call asks whether the later item goes before the earlier one. Cursors
 * stay on their items. See @ref sorting for what the ordering function may do.
 * @param l the list.
 * @param less the ordering function.
 * @retval PROP_S_OK sorted.
 * @retval PROP_E_INVALIDHANDLE @p l is null or not a list.
 * @retval PROP_E_INVALIDARG @p less is null, or the list is already being
 *         sorted; nothing changes.
 * @note References: none.
 */
PROPTREE_API PropResult PropList_Sort(PropHandle l, PropCompareFn less);
/**
 * @brief Makes @p l a deep copy of list @p source.
 *
 * A new record per non-null item (in its mode, at any depth), nulls kept;
 * open cursors move past the end. @p source == @p l changes nothing. The
 * source is held for the call.
 * @param l the target list.
 * @param source the list to copy.
 * @retval PROP_S_OK the copy is made, whole.
 * @retval PROP_E_INVALIDHANDLE @p l or @p source is null or not a list;
 *         nothing changes.
 * @retval PROP_E_OUTOFMEMORY a heap buffer at some depth of the copy could
 *         not be had: the copy is complete, each such value stored empty with
 *         its size.
 * @retval PROP_E_INVALIDARG @p l is being sorted; nothing changes.
 * @throws std::bad_alloc when memory runs out anywhere in the copy.
 * @throws std::length_error when a container in the copy is at its largest
 *         size. Either way the target holds the copies appended so far, and
 *         the source is unchanged.
 * @note References: gives back all former items first; takes the copies.
 */
PROPTREE_API PropResult PropList_Assign(PropHandle l, PropHandle source);

/** @} */

/* ---- Arrays ----------------------------------------------------------- */

/** @addtogroup arrays
 *  @{ */

/**
 * @brief Makes an empty array.
 * @param[out] out receives the handle.
 * @retval PROP_S_OK the array is made.
 * @retval PROP_E_INVALIDARG @p out is null; nothing is made.
 * @throws std::bad_alloc when the array cannot be allocated; nothing is
 *         written.
 * @note References: new (count 0).
 */
PROPTREE_API PropResult PropArray_Create(PropHandle *out);
/**
 * @brief Writes the size.
 * @param a the array.
 * @param[out] out receives the size.
 * @retval PROP_S_OK the size is written.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG @p out is null.
 * @note References: none.
 */
PROPTREE_API PropResult PropArray_GetSize(PropHandle a, uint64_t *out);
/**
 * @brief Sets the size: new slots are null.
 * @param a the array.
 * @param size the new size.
 * @retval PROP_S_OK resized.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG the array is being sorted; nothing changes.
 * @throws std::length_error above 2^61 - 1 ("vector<T> too long"); nothing
 *         changes.
 * @throws std::bad_alloc when the storage cannot grow; nothing changes.
 * @note References: gives back the dropped slots' items.
 */
PROPTREE_API PropResult PropArray_Resize(PropHandle a, uint64_t size);
/**
 * @brief Makes the capacity at least @p capacity.
 * @param a the array.
 * @param capacity the capacity wanted.
 * @retval PROP_S_OK done; the size and the items are unchanged.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG the array is being sorted (a new capacity would
 *         move its items); nothing changes.
 * @throws std::length_error above 2^61 - 1 ("vector<T> too long"); nothing
 *         changes.
 * @throws std::bad_alloc when the storage cannot grow; nothing changes.
 * @note References: none.
 */
PROPTREE_API PropResult PropArray_Reserve(PropHandle a, uint64_t capacity);
/**
 * @brief Writes the item at @p index.
 * @param a the array.
 * @param index the index, below the size.
 * @param[out] out receives the item.
 * @retval PROP_S_OK the item is written.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG @p index is at or beyond the size, or @p out is
 *         null.
 * @note References: borrowed.
 */
PROPTREE_API PropResult PropArray_GetItemAt(PropHandle a, uint64_t index, PropHandle *out);
/**
 * @brief Stores @p item (may be null) at @p index.
 * @param a the array.
 * @param index the index, below the size.
 * @param item the record to store, or null.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG @p index is at or beyond the size, or the array
 *         is being sorted; nothing changes.
 * @note References: takes @p item; gives back the one it replaces.
 */
PROPTREE_API PropResult PropArray_SetItemAt(PropHandle a, uint64_t index, PropHandle item);
/**
 * @brief Appends @p item (may be null).
 * @param a the array.
 * @param item the record to append, or null.
 * @retval PROP_S_OK appended.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG the array is being sorted; nothing changes.
 * @throws std::length_error at 2^61 - 1 items ("vector<T> too long");
 *         nothing changes, no reference is taken.
 * @throws std::bad_alloc when the storage cannot grow; nothing changes, no
 *         reference is taken.
 * @note References: takes @p item.
 */
PROPTREE_API PropResult PropArray_PushBack(PropHandle a, PropHandle item);
/**
 * @brief Removes the slot at @p index; later slots move down.
 * @param a the array.
 * @param index the index, below the size.
 * @retval PROP_S_OK removed.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG @p index is at or beyond the size, or the array
 *         is being sorted; nothing changes.
 * @note References: gives back the item.
 */
PROPTREE_API PropResult PropArray_EraseAt(PropHandle a, uint64_t index);
/**
 * @brief Empties the array; the capacity stays.
 * @param a the array.
 * @retval PROP_S_OK emptied.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG the array is being sorted; nothing changes.
 * @note References: gives back all.
 */
PROPTREE_API PropResult PropArray_Clear(PropHandle a);
/**
 * @brief Unstable in-place sort by @p less; allocates nothing.
 *
 * See @ref sorting for what the ordering function may do.
 * @param a the array.
 * @param less the ordering function.
 * @retval PROP_S_OK sorted.
 * @retval PROP_E_INVALIDHANDLE @p a is null or not an array.
 * @retval PROP_E_INVALIDARG @p less is null, or the array is already being
 *         sorted; nothing changes.
 * @note References: none.
 */
PROPTREE_API PropResult PropArray_Sort(PropHandle a, PropCompareFn less);
/**
 * @brief Makes @p a a deep copy of array @p source.
 *
 * A new record per non-null item (in its mode, at any depth), nulls kept.
 * @p source == @p a changes nothing. The source is held for the call.
 * @param a the target array.
 * @param source the array to copy.
 * @retval PROP_S_OK the copy is made, whole.
 * @retval PROP_E_INVALIDHANDLE @p a or @p source is null or not an array;
 *         nothing changes.
 * @retval PROP_E_OUTOFMEMORY a heap buffer at some depth of the copy could
 *         not be had: the copy is complete, each such value stored empty with
 *         its size.
 * @retval PROP_E_INVALIDARG @p a is being sorted; nothing changes.
 * @throws std::bad_alloc when memory runs out anywhere in the copy.
 * @throws std::length_error when a container in the copy is at its largest
 *         size. Either way the target has the source's size, holds the copies
 *         made so far and null in the slots after them (or is empty, when its
 *         storage could not grow), and the source is unchanged.
 * @note References: gives back all former items first; takes the copies.
 */
PROPTREE_API PropResult PropArray_Assign(PropHandle a, PropHandle source);

/** @} */

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* PROPTREE_H */
