/**
 * @file proptree_typed.h
 * @brief Typed C helpers over PropValue_SetValue and the getters: strings,
 *        16-bit strings, 64-bit integers, doubles, and records, lists and
 *        arrays held by copy or shared; the same under a record's key; new
 *        records appended to lists and arrays; sorts whose ordering function
 *        takes a context.
 *
 * PropValue_SetValue takes its content as a `const void *` whose shape
 * depends on the type id, and the PropValue_GetAs* getters read whatever
 * bytes the value holds. Both invite mistakes that compile: passing a string
 * where a pointer to the string pointer is due, giving id 11 without a size,
 * reading a double stored under one id as an integer of another, or reading
 * a string pointer out of a value that holds a number. The helpers here take
 * and give typed arguments and check what they read; see @ref typed.
 *
 * Everything in this header is `static` and inline: it adds no exported
 * function to the library and needs nothing but proptree.h. It is valid C89,
 * C99, C11 and C++ (C++98 and later).
 */

/**
 * @defgroup typed Typed helpers
 * @brief PropTyped_*: typed setters and checked getters for values, in C.
 *
 * @par Names
 * Every helper is named PropTyped_ followed by the operation. The value
 * helpers work on a value handle, their first argument; the record helpers
 * (PropTyped_Record*, see @ref typed_records) do the same under a key of a
 * record, and the sequence helpers (@ref typed_sequences) work on a list or
 * an array.
 *
 * @par Type ids
 * Each setter stores one fixed type id, the same one the C++ layer
 * (proptree.hpp) uses for the same C++ type:
 * | Helper                     | Type id | Size                      |
 * |----------------------------|---------|---------------------------|
 * | PropTyped_SetString        | 12      | length + 1 (terminator)   |
 * | PropTyped_SetWString       | 13      | 2 × (length + 1)          |
 * | PropTyped_SetInt64         | 5       | 8                         |
 * | PropTyped_SetUInt64        | 6       | 8                         |
 * | PropTyped_SetDouble        | 9       | 8                         |
 * | PropTyped_SetRecordCopy    | 8       | 8                         |
 * | PropTyped_SetArrayCopy     | 10      | 8                         |
 * | PropTyped_SetListCopy      | 11      | 8                         |
 * | PropTyped_SetRecordShared  | 17      | 8                         |
 * | PropTyped_SetArrayShared   | 19      | 8                         |
 * | PropTyped_SetListShared    | 20      | 8                         |
 * The shared id of each kind is its copy id plus 9.
 *
 * @par Getters check before they read
 * A getter reads only content of its own kind, and answers a result code
 * otherwise, with nothing written:
 *   - PROP_E_INVALIDARG when the value holds another type id (empty
 *     included), or, for the object getters, an object of another kind;
 *   - PROP_E_INVALIDSIZE when the type id is right but the size is not what
 *     the reading needs: a number whose size is not 8, a string with no
 *     terminator inside its buffer.
 *
 * The number getters read exactly their setter's id: a 32-bit integer
 * (id 3), an unsigned 64-bit number (id 6) and a double (id 9) are not 64-bit
 * signed integers for PropTyped_GetInt64. The object getters go by the kind
 * of the object held, not by the id alone: PropTyped_GetRecord accepts id 8
 * and any shared id (17, 19, 20) whose object is a record, as stored by C
 * code or by the C++ layer (which shares every kind under id 17).
 *
 * @par Setters refuse what the raw call would take badly
 *   - a null string: PROP_E_INVALIDARG;
 *   - a null object, or one of another kind than the setter names:
 *     PROP_E_INVALIDHANDLE. PropValue_SetValue would empty the value for the
 *     first and, for the shared ids, store the second; the helpers leave the
 *     value unchanged.
 *
 * @par Results
 * A value handle that is null or not a value answers PROP_E_INVALIDHANDLE,
 * before anything else; a null output pointer answers PROP_E_INVALIDARG.
 * Every refusal changes nothing: the value, the references and the output
 * places stay as they were. Otherwise the helpers answer what
 * PropValue_SetValue answers, and leave what it leaves: PROP_E_OUTOFMEMORY
 * for a string whose buffer cannot be had (the value is then empty), and the
 * exceptions of a deep copy (see PropValue_SetValue).
 *
 * @par Ownership
 * The string getters give a pointer into the value's own buffer, not a copy:
 * the caller must not free it, and it stays valid until the value's content
 * is replaced or emptied or the value dies. The object getters give a
 * borrowed handle (no reference comes with it), valid while the value holds
 * the object; call the family's AddRef to keep it longer. The copy setters
 * leave the given object unchanged (the value holds a new private copy); the
 * shared setters add one reference to it, given back when the value's
 * content goes.
 *
 * @code
 * const char *name = NULL;
 * uint64_t length = 0;
 * PropTyped_SetString(v, "Ada");
 * if (PropTyped_GetString(v, &name, &length) == PROP_S_OK)
 *     printf("%s (%u)\n", name, (unsigned)length);
 * @endcode
 */

#ifndef PROPTREE_TYPED_H
#define PROPTREE_TYPED_H

#include <string.h>

#include "proptree.h"

/* C89 has no inline keyword; the compilers that build this library know a
 * spelling of their own. Without one the helpers are plain static functions. */
#if defined(__cplusplus) || (defined(__STDC_VERSION__) && __STDC_VERSION__ >= 199901L)
#  define PROPTREE_TYPED_INLINE_ static inline
#elif defined(__GNUC__) || defined(_MSC_VER)
#  define PROPTREE_TYPED_INLINE_ static __inline
#else
#  define PROPTREE_TYPED_INLINE_ static
#endif

/* The null pointer in the helpers' bodies: nullptr in C++11 and later, so
 * that a C++ caller's -Wzero-as-null-pointer-constant finds nothing here. */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#  define PROPTREE_TYPED_NULL_ nullptr
#else
#  define PROPTREE_TYPED_NULL_ NULL
#endif

PROPTREE_STATIC_ASSERT(sizeof(double) == 8, typed_double_size);

/* The record and sequence helpers make an object, hold it while they fill and
 * store it, and give it back on every way out. Compiled as C++ with
 * exceptions, an exception from the library passes through them only after
 * they have let go of what they made; a C caller keeps exceptions out, as
 * everywhere in the interface. */
#if defined(__cplusplus) && (defined(__cpp_exceptions) || defined(__EXCEPTIONS) || defined(_CPPUNWIND))
#  define PROPTREE_TYPED_TRY_ try {
#  define PROPTREE_TYPED_CATCH_(cleanup) } catch (...) { cleanup; throw; }
#else
#  define PROPTREE_TYPED_TRY_ {
#  define PROPTREE_TYPED_CATCH_(cleanup) }
#endif

/* Thread-local storage for the context of the sorts, in the compiler's own
 * spelling; where there is none, the sorts with a context are left out. */
#if !defined(PROPTREE_TYPED_THREAD_LOCAL_)
#  if defined(__cplusplus) && __cplusplus >= 201103L
#    define PROPTREE_TYPED_THREAD_LOCAL_ thread_local
#  elif !defined(__cplusplus) && defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L && \
      !defined(_MSC_VER)
#    define PROPTREE_TYPED_THREAD_LOCAL_ _Thread_local
#  elif defined(__GNUC__)
#    define PROPTREE_TYPED_THREAD_LOCAL_ __thread
#  elif defined(_MSC_VER)
#    define PROPTREE_TYPED_THREAD_LOCAL_ __declspec(thread)
#  endif
#endif

/* ---- Internal steps (not part of the interface) ------------------------ */

/* PROP_S_OK when v names a value, the answer of the first check otherwise. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_value(PropHandle v)
{
    return PropValue_IsEmpty(v) == PROP_E_INVALIDHANDLE ? PROP_E_INVALIDHANDLE : PROP_S_OK;
}

/* 1 when h names an object of the kind that copy id `id` holds. */
PROPTREE_TYPED_INLINE_ int proptree_detail_typed_is_kind(PropHandle h, int32_t id)
{
    uint64_t n = 0;
    if (h == PROPTREE_TYPED_NULL_)
        return 0;
    if (id == PROP_TYPE_RECORD_COPY)
        return Property_IsFixed(h) != PROP_E_INVALIDHANDLE;
    if (id == PROP_TYPE_ARRAY_COPY)
        return PropArray_GetSize(h, &n) == PROP_S_OK;
    return PropList_GetSize(h, &n) == PROP_S_OK;
}

/* Stores `object` under `id` (a copy or a shared id) once the value and the
 * object have passed the checks the raw call lacks. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_set_object(PropHandle v, PropHandle object,
                                                       int32_t kind, int32_t id)
{
    PropResult r = proptree_detail_typed_value(v);
    if (r != PROP_S_OK)
        return r;
    if (!proptree_detail_typed_is_kind(object, kind))
        return PROP_E_INVALIDHANDLE;
    return PropValue_SetValue(v, id, &object, 8);
}

/* Reads the 8-byte number of id `id` into `out` (8 bytes). */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_get_number(PropHandle v, int32_t id, void *out)
{
    PropValueRecord rec;
    PropResult r;
    if (out == PROPTREE_TYPED_NULL_)
        return proptree_detail_typed_value(v) == PROP_S_OK ? PROP_E_INVALIDARG : PROP_E_INVALIDHANDLE;
    r = PropValue_GetValue(v, &rec);
    if (r != PROP_S_OK)
        return r;
    if (rec.type != id)
        return PROP_E_INVALIDARG;
    if (rec.size != 8)
        return PROP_E_INVALIDSIZE;
    memcpy(out, rec.data, 8);
    return PROP_S_OK;
}

/* Reads the object of copy id `kind`, or of a shared id when the object held
 * is of that kind. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_get_object(PropHandle v, int32_t kind, PropHandle *out)
{
    PropValueRecord rec;
    PropHandle object = PROPTREE_TYPED_NULL_;
    PropResult r;
    if (out == PROPTREE_TYPED_NULL_)
        return proptree_detail_typed_value(v) == PROP_S_OK ? PROP_E_INVALIDARG : PROP_E_INVALIDHANDLE;
    r = PropValue_GetValue(v, &rec);
    if (r != PROP_S_OK)
        return r;
    if (rec.type != kind && rec.type != PROP_TYPE_SHARED_17 && rec.type != PROP_TYPE_SHARED_19 &&
        rec.type != PROP_TYPE_SHARED_20)
        return PROP_E_INVALIDARG;
    memcpy(&object, rec.data, sizeof object);
    /* A copy id always holds its own kind; a shared id holds any kind. */
    if (rec.type != kind && !proptree_detail_typed_is_kind(object, kind))
        return PROP_E_INVALIDARG;
    if (object == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDARG;
    *out = object;
    return PROP_S_OK;
}

/** @addtogroup typed
 *  @{ */

/* ---- Strings ----------------------------------------------------------- */

/**
 * @brief Stores a copy of the 8-bit string @p text with its terminator
 *        (id 12, size strlen + 1).
 * @param v the value.
 * @param text the string; copied, so it need not outlive the call.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p text is null; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the buffer could not be had; the value is empty.
 * @note References: gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetString(PropHandle v, const char *text)
{
    return PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0);
}

/**
 * @brief Gives the 8-bit string a value holds (id 12).
 *
 * The string must end inside its buffer: a terminator within the stored
 * size, as PropTyped_SetString and the C++ layer store it. Content stored by
 * PropValue_SetValue with a size that leaves the terminator out is refused,
 * so that no reading runs past the buffer.
 * @param v the value.
 * @param[out] text receives a pointer into the value's buffer (see
 *             Ownership above).
 * @param[out] length receives the number of bytes before the first
 *             terminator; may be null when not wanted.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p text is null, or the value does not hold id 12.
 * @retval PROP_E_INVALIDSIZE no terminator inside the stored size.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetString(PropHandle v, const char **text, uint64_t *length)
{
    PropValueRecord rec;
    const char *s = PROPTREE_TYPED_NULL_;
    const char *end;
    PropResult r;
    if (text == PROPTREE_TYPED_NULL_)
        return proptree_detail_typed_value(v) == PROP_S_OK ? PROP_E_INVALIDARG : PROP_E_INVALIDHANDLE;
    r = PropValue_GetValue(v, &rec);
    if (r != PROP_S_OK)
        return r;
    if (rec.type != PROP_TYPE_STRING)
        return PROP_E_INVALIDARG;
    memcpy(&s, rec.data, sizeof s);
    if (s == PROPTREE_TYPED_NULL_ || rec.size == 0)
        return PROP_E_INVALIDSIZE;
    end = PROPTREE_CAST_(const char *, memchr(s, 0, PROPTREE_CAST_(size_t, rec.size)));
    if (end == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDSIZE;
    *text = s;
    if (length != PROPTREE_TYPED_NULL_)
        *length = PROPTREE_CAST_(uint64_t, end - s);
    return PROP_S_OK;
}

/**
 * @brief Stores a copy of the 16-bit string @p text with its terminating 0
 *        unit (id 13, size 2 × (length + 1)).
 * @param v the value.
 * @param text the string of 16-bit units, ended by a 0 unit; copied.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p text is null; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the buffer could not be had; the value is empty.
 * @note References: gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetWString(PropHandle v, const PropWChar *text)
{
    return PropValue_SetValue(v, PROP_TYPE_WSTRING, &text, 0);
}

/**
 * @brief Gives the 16-bit string a value holds (id 13).
 *
 * As PropTyped_GetString, in 16-bit units: the string must have a 0 unit
 * within the whole units of its stored size.
 * @param v the value.
 * @param[out] text receives a pointer into the value's buffer (see
 *             Ownership above).
 * @param[out] length receives the number of units before the first 0 unit;
 *             may be null when not wanted.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p text is null, or the value does not hold id 13.
 * @retval PROP_E_INVALIDSIZE no 0 unit inside the stored size.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetWString(PropHandle v, const PropWChar **text, uint64_t *length)
{
    PropValueRecord rec;
    const PropWChar *s = PROPTREE_TYPED_NULL_;
    uint64_t units;
    uint64_t i;
    PropResult r;
    if (text == PROPTREE_TYPED_NULL_)
        return proptree_detail_typed_value(v) == PROP_S_OK ? PROP_E_INVALIDARG : PROP_E_INVALIDHANDLE;
    r = PropValue_GetValue(v, &rec);
    if (r != PROP_S_OK)
        return r;
    if (rec.type != PROP_TYPE_WSTRING)
        return PROP_E_INVALIDARG;
    memcpy(&s, rec.data, sizeof s);
    units = rec.size / 2; /* an odd last byte is no unit */
    if (s == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDSIZE;
    for (i = 0; i < units; ++i) {
        if (s[i] == 0) {
            *text = s;
            if (length != PROPTREE_TYPED_NULL_)
                *length = i;
            return PROP_S_OK;
        }
    }
    return PROP_E_INVALIDSIZE;
}

/* ---- Numbers ----------------------------------------------------------- */

/**
 * @brief Stores a signed 64-bit integer (id 5, size 8).
 * @param v the value.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @note References: gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetInt64(PropHandle v, int64_t x)
{
    return PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &x, 8);
}

/**
 * @brief Reads a signed 64-bit integer: id 5 with size 8 only.
 * @param v the value.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value does not hold id 5.
 * @retval PROP_E_INVALIDSIZE id 5 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetInt64(PropHandle v, int64_t *out)
{
    return proptree_detail_typed_get_number(v, PROP_TYPE_INLINE8_5, out);
}

/**
 * @brief Stores an unsigned 64-bit integer (id 6, size 8).
 * @param v the value.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @note References: gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetUInt64(PropHandle v, uint64_t x)
{
    return PropValue_SetValue(v, PROP_TYPE_INLINE8_6, &x, 8);
}

/**
 * @brief Reads an unsigned 64-bit integer: id 6 with size 8 only.
 * @param v the value.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value does not hold id 6.
 * @retval PROP_E_INVALIDSIZE id 6 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetUInt64(PropHandle v, uint64_t *out)
{
    return proptree_detail_typed_get_number(v, PROP_TYPE_INLINE8_6, out);
}

/**
 * @brief Stores a double (id 9, size 8, its bytes as they lie in memory).
 * @param v the value.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @note References: gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetDouble(PropHandle v, double x)
{
    return PropValue_SetValue(v, PROP_TYPE_INLINE8_9, &x, 8);
}

/**
 * @brief Reads a double: id 9 with size 8 only.
 * @param v the value.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value does not hold id 9.
 * @retval PROP_E_INVALIDSIZE id 9 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetDouble(PropHandle v, double *out)
{
    return proptree_detail_typed_get_number(v, PROP_TYPE_INLINE8_9, out);
}

/* ---- Records, lists and arrays ---------------------------------------- */

/**
 * @brief Stores a private deep copy of record @p r, in its mode (id 8).
 * @param v the value.
 * @param r the record to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p r is null
 *         or not a record; nothing changes.
 * @throws std::bad_alloc, std::length_error as PropValue_SetValue.
 * @note References: takes the new copy's; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetRecordCopy(PropHandle v, PropHandle r)
{
    return proptree_detail_typed_set_object(v, r, PROP_TYPE_RECORD_COPY, PROP_TYPE_RECORD_COPY);
}

/**
 * @brief Stores a private deep copy of array @p a (id 10).
 * @param v the value.
 * @param a the array to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p a is null
 *         or not an array; nothing changes.
 * @throws std::bad_alloc, std::length_error as PropValue_SetValue.
 * @note References: takes the new copy's; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetArrayCopy(PropHandle v, PropHandle a)
{
    return proptree_detail_typed_set_object(v, a, PROP_TYPE_ARRAY_COPY, PROP_TYPE_ARRAY_COPY);
}

/**
 * @brief Stores a private deep copy of list @p l (id 11, with the size 8
 *        that id 11 must be given).
 * @param v the value.
 * @param l the list to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p l is null
 *         or not a list; nothing changes.
 * @throws std::bad_alloc, std::length_error as PropValue_SetValue.
 * @note References: takes the new copy's; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetListCopy(PropHandle v, PropHandle l)
{
    return proptree_detail_typed_set_object(v, l, PROP_TYPE_LIST_COPY, PROP_TYPE_LIST_COPY);
}

/**
 * @brief Stores record @p r itself, shared (id 17).
 * @param v the value.
 * @param r the record to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p r is null
 *         or not a record; nothing changes.
 * @note References: takes @p r; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetRecordShared(PropHandle v, PropHandle r)
{
    return proptree_detail_typed_set_object(v, r, PROP_TYPE_RECORD_COPY, PROP_TYPE_SHARED_17);
}

/**
 * @brief Stores array @p a itself, shared (id 19).
 * @param v the value.
 * @param a the array to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p a is null
 *         or not an array; nothing changes.
 * @note References: takes @p a; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetArrayShared(PropHandle v, PropHandle a)
{
    return proptree_detail_typed_set_object(v, a, PROP_TYPE_ARRAY_COPY, PROP_TYPE_SHARED_19);
}

/**
 * @brief Stores list @p l itself, shared (id 20).
 * @param v the value.
 * @param l the list to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value, or @p l is null
 *         or not a list; nothing changes.
 * @note References: takes @p l; gives back the old content.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_SetListShared(PropHandle v, PropHandle l)
{
    return proptree_detail_typed_set_object(v, l, PROP_TYPE_LIST_COPY, PROP_TYPE_SHARED_20);
}

/**
 * @brief Gives the record a value holds: its private copy (id 8), or a
 *        shared record (id 17, 19 or 20 holding a record).
 * @param v the value.
 * @param[out] out receives the record's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value holds no record.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetRecord(PropHandle v, PropHandle *out)
{
    return proptree_detail_typed_get_object(v, PROP_TYPE_RECORD_COPY, out);
}

/**
 * @brief Gives the array a value holds: its private copy (id 10), or a
 *        shared array (id 17, 19 or 20 holding an array).
 * @param v the value.
 * @param[out] out receives the array's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value holds no array.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetArray(PropHandle v, PropHandle *out)
{
    return proptree_detail_typed_get_object(v, PROP_TYPE_ARRAY_COPY, out);
}

/**
 * @brief Gives the list a value holds: its private copy (id 11), or a
 *        shared list (id 17, 19 or 20 holding a list).
 * @param v the value.
 * @param[out] out receives the list's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p v is null or not a value.
 * @retval PROP_E_INVALIDARG @p out is null, or the value holds no list.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_GetList(PropHandle v, PropHandle *out)
{
    return proptree_detail_typed_get_object(v, PROP_TYPE_LIST_COPY, out);
}

/** @} */

/* ---- Internal steps of the record and sequence helpers ----------------- */

/* PROP_S_OK when rec names a record, PROP_E_INVALIDHANDLE otherwise. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_record(PropHandle rec)
{
    return Property_IsFixed(rec) == PROP_E_INVALIDHANDLE ? PROP_E_INVALIDHANDLE : PROP_S_OK;
}

/* Makes a value, fills it as PropValue_SetValue(v, id, source, size) would
 * and stores it under `key`, once the caller has checked rec and the content.
 * The value is held while it is filled and stored, so a refusal or an
 * exception destroys it and leaves the record as it was. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_record_set(PropHandle rec, uint64_t key, int32_t id,
                                                       const void *source, uint64_t size)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r;
    PropValue_Create(&v);
    PropValue_AddRef(v);
    PROPTREE_TYPED_TRY_
        r = PropValue_SetValue(v, id, source, size);
        if (r == PROP_S_OK)
            r = Property_SetValue(rec, key, v);
    PROPTREE_TYPED_CATCH_(PropValue_Release(v))
    PropValue_Release(v);
    return r;
}

/* Stores `object` under `key` by copy or shared (`id`), checked to be of the
 * kind of copy id `kind`. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_record_set_object(PropHandle rec, uint64_t key,
                                                              PropHandle object, int32_t kind, int32_t id)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    if (!proptree_detail_typed_is_kind(object, kind))
        return PROP_E_INVALIDHANDLE;
    return proptree_detail_typed_record_set(rec, key, id, &object, 8);
}

/* Finds the value under `key` without inserting the key: PROP_S_OK with the
 * value, borrowed, in *v; PROP_E_INVALIDARG when `out` (the getter's output)
 * is null or the key holds no value (absent, null or another kind). */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_record_value(PropHandle rec, uint64_t key,
                                                         const void *out, PropHandle *v)
{
    PropHandle h = PROPTREE_TYPED_NULL_;
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    if (out == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDARG;
    /* Property_GetValue alone would insert a missing key in map mode. */
    if (Property_IsKeyExists(rec, key) != PROP_S_OK)
        return PROP_E_INVALIDARG;
    if (Property_GetValue(rec, key, &h) != PROP_S_OK || PropValue_IsEmpty(h) == PROP_E_INVALIDHANDLE)
        return PROP_E_INVALIDARG;
    *v = h;
    return PROP_S_OK;
}

/* Makes a record in the given mode and appends it to the list or array
 * (`array` non-zero); the sequence then holds its only reference. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_push_new(PropHandle seq, int array, PropBool fixed,
                                                     PropHandle *out)
{
    uint64_t n = 0;
    PropHandle r = PROPTREE_TYPED_NULL_;
    PropResult result;
    if ((array ? PropArray_GetSize(seq, &n) : PropList_GetSize(seq, &n)) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    if (out == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDARG;
    Property_Create(&r, fixed);
    Property_AddRef(r);
    PROPTREE_TYPED_TRY_
        result = array ? PropArray_PushBack(seq, r) : PropList_PushBack(seq, r);
    PROPTREE_TYPED_CATCH_(Property_Release(r))
    Property_Release(r);
    if (result == PROP_S_OK)
        *out = r;
    return result;
}

/**
 * @defgroup typed_records Typed helpers for records
 * @ingroup typed
 * @brief PropTyped_Record*: a typed value stored under a key, or read from
 *        one, in one call.
 *
 * @par Setters
 * Each setter makes a new value, fills it as the value setter of the same
 * name does (the same type id and size; see @ref typed) and stores it under
 * the key with Property_SetValue, which gives back what the key held. The
 * record then holds the value's only reference. On any refusal or failure
 * nothing is stored: the key keeps what it held, and the value made for the
 * call is destroyed again.
 *   - PROP_E_INVALIDHANDLE: @p rec is null or not a record (checked first),
 *     or, for the object setters, the object is null or not of the kind the
 *     setter names;
 *   - PROP_E_INVALIDARG: a null string;
 *   - PROP_E_OUTOFMEMORY: a string's buffer could not be had.
 *
 * Exceptions leave as Property_SetValue's and PropValue_SetValue's do
 * (std::bad_alloc; std::length_error for a fixed-mode key of 2^61 - 1 or
 * more); compiled as C++, the helpers destroy the value they made before the
 * exception leaves them, and the record is unchanged. A C caller must keep
 * them from happening, as with every call.
 *
 * @par Getters
 * Each getter reads the value under the key as the value getter of the same
 * name does, with its checks and results (type id, size, terminator), and
 * never inserts the key, in either mode. Before that:
 *   - PROP_E_INVALIDHANDLE: @p rec is null or not a record;
 *   - PROP_E_INVALIDARG: the first output pointer is null, or the key holds
 *     no value: absent, null, or a handle of another kind.
 *
 * Nothing is written on a refusal. Strings and objects come back borrowed,
 * as from the value getters: valid while the record holds that value and
 * the value its content.
 *
 * @code
 * int64_t year = 0;
 * PropTyped_RecordSetString(book, 0, "Dune");
 * PropTyped_RecordSetInt64(book, 1, 1965);
 * if (PropTyped_RecordGetInt64(book, 1, &year) == PROP_S_OK)
 *     printf("%d\n", (int)year);
 * @endcode
 * @{
 */

/**
 * @brief Stores a new value holding a copy of @p text (id 12) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param text the string; copied.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p text is null; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the buffer could not be had; nothing changes.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetString(PropHandle rec, uint64_t key, const char *text)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    if (text == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDARG;
    return proptree_detail_typed_record_set(rec, key, PROP_TYPE_STRING, &text, 0);
}

/**
 * @brief Stores a new value holding a copy of the 16-bit string @p text
 *        (id 13) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param text the string of 16-bit units, ended by a 0 unit; copied.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p text is null; nothing changes.
 * @retval PROP_E_OUTOFMEMORY the buffer could not be had; nothing changes.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetWString(PropHandle rec, uint64_t key,
                                                 const PropWChar *text)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    if (text == PROPTREE_TYPED_NULL_)
        return PROP_E_INVALIDARG;
    return proptree_detail_typed_record_set(rec, key, PROP_TYPE_WSTRING, &text, 0);
}

/**
 * @brief Stores a new value holding a signed 64-bit integer (id 5) under
 *        @p key.
 * @param rec the record.
 * @param key the key.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetInt64(PropHandle rec, uint64_t key, int64_t x)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    return proptree_detail_typed_record_set(rec, key, PROP_TYPE_INLINE8_5, &x, 8);
}

/**
 * @brief Stores a new value holding an unsigned 64-bit integer (id 6) under
 *        @p key.
 * @param rec the record.
 * @param key the key.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetUInt64(PropHandle rec, uint64_t key, uint64_t x)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    return proptree_detail_typed_record_set(rec, key, PROP_TYPE_INLINE8_6, &x, 8);
}

/**
 * @brief Stores a new value holding a double (id 9) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param x the number.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetDouble(PropHandle rec, uint64_t key, double x)
{
    if (proptree_detail_typed_record(rec) != PROP_S_OK)
        return PROP_E_INVALIDHANDLE;
    return proptree_detail_typed_record_set(rec, key, PROP_TYPE_INLINE8_9, &x, 8);
}

/**
 * @brief Stores a new value holding a private deep copy of record @p r
 *        (id 8) under @p key.
 *
 * The copy is made before it is stored, so @p r may be @p rec itself.
 * @param rec the record.
 * @param key the key.
 * @param r the record to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p r is
 *         null or not a record; nothing changes.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetRecordCopy(PropHandle rec, uint64_t key, PropHandle r)
{
    return proptree_detail_typed_record_set_object(rec, key, r, PROP_TYPE_RECORD_COPY, PROP_TYPE_RECORD_COPY);
}

/**
 * @brief Stores a new value holding a private deep copy of list @p l
 *        (id 11) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param l the list to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p l is
 *         null or not a list; nothing changes.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetListCopy(PropHandle rec, uint64_t key, PropHandle l)
{
    return proptree_detail_typed_record_set_object(rec, key, l, PROP_TYPE_LIST_COPY, PROP_TYPE_LIST_COPY);
}

/**
 * @brief Stores a new value holding a private deep copy of array @p a
 *        (id 10) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param a the array to copy; unchanged.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p a is
 *         null or not an array; nothing changes.
 * @note References: the record takes the new value's only reference; gives
 *       back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetArrayCopy(PropHandle rec, uint64_t key, PropHandle a)
{
    return proptree_detail_typed_record_set_object(rec, key, a, PROP_TYPE_ARRAY_COPY, PROP_TYPE_ARRAY_COPY);
}

/**
 * @brief Stores a new value sharing record @p r (id 17) under @p key.
 *
 * Sharing @p rec with itself, or with anything it holds, makes a cycle that
 * is never freed (see @ref conventions).
 * @param rec the record.
 * @param key the key.
 * @param r the record to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p r is
 *         null or not a record; nothing changes.
 * @note References: the record takes the new value's only reference, the
 *       value one on @p r; gives back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetRecordShared(PropHandle rec, uint64_t key, PropHandle r)
{
    return proptree_detail_typed_record_set_object(rec, key, r, PROP_TYPE_RECORD_COPY, PROP_TYPE_SHARED_17);
}

/**
 * @brief Stores a new value sharing list @p l (id 20) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param l the list to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p l is
 *         null or not a list; nothing changes.
 * @note References: the record takes the new value's only reference, the
 *       value one on @p l; gives back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetListShared(PropHandle rec, uint64_t key, PropHandle l)
{
    return proptree_detail_typed_record_set_object(rec, key, l, PROP_TYPE_LIST_COPY, PROP_TYPE_SHARED_20);
}

/**
 * @brief Stores a new value sharing array @p a (id 19) under @p key.
 * @param rec the record.
 * @param key the key.
 * @param a the array to share.
 * @retval PROP_S_OK stored.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record, or @p a is
 *         null or not an array; nothing changes.
 * @note References: the record takes the new value's only reference, the
 *       value one on @p a; gives back the handle it replaces.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordSetArrayShared(PropHandle rec, uint64_t key, PropHandle a)
{
    return proptree_detail_typed_record_set_object(rec, key, a, PROP_TYPE_ARRAY_COPY, PROP_TYPE_SHARED_19);
}

/**
 * @brief Reads the 8-bit string under @p key, as PropTyped_GetString.
 * @param rec the record.
 * @param key the key.
 * @param[out] text receives a pointer into the value's buffer.
 * @param[out] length receives the length in bytes; may be null.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p text is null, the key holds no value, or the
 *         value does not hold id 12.
 * @retval PROP_E_INVALIDSIZE no terminator inside the stored size.
 * @note References: none; the pointer is borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetString(PropHandle rec, uint64_t key, const char **text,
                                                uint64_t *length)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, text, &v);
    return r != PROP_S_OK ? r : PropTyped_GetString(v, text, length);
}

/**
 * @brief Reads the 16-bit string under @p key, as PropTyped_GetWString.
 * @param rec the record.
 * @param key the key.
 * @param[out] text receives a pointer into the value's buffer.
 * @param[out] length receives the length in units; may be null.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p text is null, the key holds no value, or the
 *         value does not hold id 13.
 * @retval PROP_E_INVALIDSIZE no 0 unit inside the stored size.
 * @note References: none; the pointer is borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetWString(PropHandle rec, uint64_t key,
                                                 const PropWChar **text, uint64_t *length)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, text, &v);
    return r != PROP_S_OK ? r : PropTyped_GetWString(v, text, length);
}

/**
 * @brief Reads the signed 64-bit integer under @p key (id 5, size 8).
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value does not hold id 5.
 * @retval PROP_E_INVALIDSIZE id 5 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetInt64(PropHandle rec, uint64_t key, int64_t *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetInt64(v, out);
}

/**
 * @brief Reads the unsigned 64-bit integer under @p key (id 6, size 8).
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value does not hold id 6.
 * @retval PROP_E_INVALIDSIZE id 6 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetUInt64(PropHandle rec, uint64_t key, uint64_t *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetUInt64(v, out);
}

/**
 * @brief Reads the double under @p key (id 9, size 8).
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the number.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value does not hold id 9.
 * @retval PROP_E_INVALIDSIZE id 9 with a size other than 8.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetDouble(PropHandle rec, uint64_t key, double *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetDouble(v, out);
}

/**
 * @brief Gives the record held under @p key, copied or shared, as
 *        PropTyped_GetRecord.
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the held record's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value holds no record.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetRecord(PropHandle rec, uint64_t key, PropHandle *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetRecord(v, out);
}

/**
 * @brief Gives the list held under @p key, copied or shared, as
 *        PropTyped_GetList.
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the held list's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value holds no list.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetList(PropHandle rec, uint64_t key, PropHandle *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetList(v, out);
}

/**
 * @brief Gives the array held under @p key, copied or shared, as
 *        PropTyped_GetArray.
 * @param rec the record.
 * @param key the key.
 * @param[out] out receives the held array's handle, borrowed.
 * @retval PROP_S_OK written.
 * @retval PROP_E_INVALIDHANDLE @p rec is null or not a record.
 * @retval PROP_E_INVALIDARG @p out is null, the key holds no value, or the
 *         value holds no array.
 * @note References: borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_RecordGetArray(PropHandle rec, uint64_t key, PropHandle *out)
{
    PropHandle v = PROPTREE_TYPED_NULL_;
    PropResult r = proptree_detail_typed_record_value(rec, key, out, &v);
    return r != PROP_S_OK ? r : PropTyped_GetArray(v, out);
}

/** @} */

/**
 * @defgroup typed_sequences Typed helpers for lists and arrays
 * @ingroup typed
 * @brief New records appended in one call, and sorts whose ordering
 *        function takes a context.
 * @{
 */

/**
 * @brief Makes a record in the mode @p fixed names, appends it to list
 *        @p list and gives it back.
 * @param list the list.
 * @param fixed non-zero for a fixed-mode record, 0 for map mode (as
 *        Property_Create).
 * @param[out] out receives the new record, borrowed: the list holds its
 *             only reference.
 * @retval PROP_S_OK appended.
 * @retval PROP_E_INVALIDHANDLE @p list is null or not a list.
 * @retval PROP_E_INVALIDARG @p out is null, or the list is being sorted;
 *         nothing is appended or written, and no record is left behind.
 * @throws std::bad_alloc, std::length_error as Property_Create and
 *         PropList_PushBack; nothing is appended (compiled as C++, the new
 *         record is destroyed before the exception leaves).
 * @note References: the list takes the new record's only reference;
 *       borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_ListPushBackNew(PropHandle list, PropBool fixed, PropHandle *out)
{
    return proptree_detail_typed_push_new(list, 0, fixed, out);
}

/**
 * @brief Makes a record in the mode @p fixed names, appends it to array
 *        @p array and gives it back.
 * @param array the array.
 * @param fixed non-zero for a fixed-mode record, 0 for map mode (as
 *        Property_Create).
 * @param[out] out receives the new record, borrowed: the array holds its
 *             only reference.
 * @retval PROP_S_OK appended.
 * @retval PROP_E_INVALIDHANDLE @p array is null or not an array.
 * @retval PROP_E_INVALIDARG @p out is null, or the array is being sorted;
 *         nothing is appended or written, and no record is left behind.
 * @throws std::bad_alloc, std::length_error as Property_Create and
 *         PropArray_PushBack; nothing is appended (compiled as C++, the new
 *         record is destroyed before the exception leaves).
 * @note References: the array takes the new record's only reference;
 *       borrowed.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_ArrayPushBackNew(PropHandle array, PropBool fixed, PropHandle *out)
{
    return proptree_detail_typed_push_new(array, 1, fixed, out);
}

#if defined(PROPTREE_TYPED_THREAD_LOCAL_)

/**
 * @brief Set when this compiler has thread-local storage, and with it
 *        PropTypedLessFn, PropTyped_ListSortWith and PropTyped_ArraySortWith.
 *
 * The sorts with a context pass the context to the ordering function through
 * a thread-local slot, since PropCompareFn takes none. C11 and C++11 have the
 * storage, as do GCC, Clang and MSVC in every language version; with another
 * compiler before C11 or C++11 none of the three is declared.
 */
#define PROPTREE_TYPED_HAS_SORT_WITH 1

/**
 * @brief An ordering function with a context: non-zero when @p a must come
 *        before @p b.
 *
 * As PropCompareFn (the same rules: a strict weak ordering for a meaningful
 * order, any answers safe, it must return normally), with the context given
 * to the sort.
 * @param a an item, as stored (may be null).
 * @param b another item, as stored (may be null).
 * @param context what the caller gave PropTyped_ListSortWith or
 *        PropTyped_ArraySortWith.
 * @return non-zero when @p a goes before @p b.
 */
typedef PropBool (*PropTypedLessFn)(PropHandle a, PropHandle b, void *context);

/* The ordering and context of the innermost sort with a context running on
 * this thread, in this translation unit. */
struct proptree_detail_typed_order {
    PropTypedLessFn less;
    void *context;
};

PROPTREE_TYPED_INLINE_ const struct proptree_detail_typed_order **proptree_detail_typed_order_slot(void)
{
    static PROPTREE_TYPED_THREAD_LOCAL_ const struct proptree_detail_typed_order *slot = PROPTREE_TYPED_NULL_;
    return &slot;
}

/* The PropCompareFn the exported sorts call. */
PROPTREE_TYPED_INLINE_ PropBool proptree_detail_typed_order_call(PropHandle a, PropHandle b)
{
    const struct proptree_detail_typed_order *order = *proptree_detail_typed_order_slot();
    return order->less(a, b, order->context);
}

/* Sorts the list or array (`array` non-zero) with `less` and `context`. The
 * slot's former content is put back on every way out, so an ordering
 * function that sorts another container with a context of its own hands the
 * slot back as it found it. */
PROPTREE_TYPED_INLINE_ PropResult proptree_detail_typed_sort(PropHandle seq, int array, PropTypedLessFn less,
                                                 void *context)
{
    struct proptree_detail_typed_order order;
    const struct proptree_detail_typed_order **slot;
    const struct proptree_detail_typed_order *saved;
    PropResult r;
    if (less == PROPTREE_TYPED_NULL_) /* refused by the sort itself, after its handle check */
        return array ? PropArray_Sort(seq, PROPTREE_TYPED_NULL_) : PropList_Sort(seq, PROPTREE_TYPED_NULL_);
    order.less = less;
    order.context = context;
    slot = proptree_detail_typed_order_slot();
    saved = *slot;
    *slot = &order;
    PROPTREE_TYPED_TRY_
        r = array ? PropArray_Sort(seq, proptree_detail_typed_order_call)
                  : PropList_Sort(seq, proptree_detail_typed_order_call);
    PROPTREE_TYPED_CATCH_(*slot = saved)
    *slot = saved;
    return r;
}

/**
 * @brief PropList_Sort with an ordering function that takes @p context:
 *        stable.
 *
 * Declared where PROPTREE_TYPED_HAS_SORT_WITH is.
 * @param list the list.
 * @param less the ordering function.
 * @param context given to every call of @p less; may be null.
 * @retval PROP_S_OK sorted.
 * @retval PROP_E_INVALIDHANDLE @p list is null or not a list.
 * @retval PROP_E_INVALIDARG @p less is null, or the list is already being
 *         sorted; nothing changes.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_ListSortWith(PropHandle list, PropTypedLessFn less, void *context)
{
    return proptree_detail_typed_sort(list, 0, less, context);
}

/**
 * @brief PropArray_Sort with an ordering function that takes @p context:
 *        unstable, allocates nothing.
 *
 * Declared where PROPTREE_TYPED_HAS_SORT_WITH is.
 * @param array the array.
 * @param less the ordering function.
 * @param context given to every call of @p less; may be null.
 * @retval PROP_S_OK sorted.
 * @retval PROP_E_INVALIDHANDLE @p array is null or not an array.
 * @retval PROP_E_INVALIDARG @p less is null, or the array is already being
 *         sorted; nothing changes.
 * @note References: none.
 */
PROPTREE_TYPED_INLINE_ PropResult PropTyped_ArraySortWith(PropHandle array, PropTypedLessFn less, void *context)
{
    return proptree_detail_typed_sort(array, 1, less, context);
}

#endif /* PROPTREE_TYPED_THREAD_LOCAL_ */

/** @} */

#endif /* PROPTREE_TYPED_H */
