// The four handle classes declared, the type_id customisation point and
// shared(), which the detail parts classify by. Uses proptree.h only.
#ifndef PROPTREE_FWD_HPP
#define PROPTREE_FWD_HPP

#include "../proptree.h"

#include <cstdint>

namespace proptree {

/**
 * @defgroup layer_fwd Declarations and type ids (proptree/fwd.hpp)
 * @ingroup layer
 * @brief The four handles declared, proptree::type_id and proptree::shared().
 * @{
 */

/**
 * @brief The type id used for inline content of type `T`.
 *
 * Numbers (the arithmetic types and enumerations) take the layer's number
 * ids, which keep what a number is, so that a read gives back the number
 * stored:
 *
 * | C++ type                                         | id | size | stored as                 |
 * |--------------------------------------------------|----|------|---------------------------|
 * | bool                                             | 1  | 1    | 0 or 1                    |
 * | signed integers of up to 32 bits, their enums    | 3  | 4    | int32_t, widened by sign  |
 * | unsigned integers of up to 32 bits, their enums  | 4  | 4    | uint32_t                  |
 * | signed 64-bit integers, their enums              | 5  | 8    | int64_t                   |
 * | unsigned 64-bit integers, their enums            | 6  | 8    | uint64_t                  |
 * | float, double                                    | 9  | 8    | double                    |
 *
 * Any other trivially copyable type of at most 16 bytes takes id 18 with
 * its own size. long double and integers wider than 64 bits (GCC's and
 * clang's __int128 included, in strict ISO modes too) do not compile, nor do
 * arrays of signed char or unsigned char (use a std::array or a struct for
 * raw bytes) and text of 32-bit characters (see Value::set()).
 *
 * Reads. get<T>() of a number from a number id of its size converts
 * exactly: a signed integer widens by its sign, an integer is read as a
 * narrower or a floating point type, and a double as an integer or float,
 * only when the number is the same there; otherwise proptree::error
 * PROP_E_INVALIDARG names the key, the stored id and its size. A value of
 * id 1 with another byte than 0 or 1 (C's PropBool) reads as true. The
 * layer does not own ids 2, 15, 16 and 18, nor a number id with another
 * size: what C code stores there is read by width only, the bytes copied
 * when sizeof(T) equals the stored size and refused otherwise.
 *
 * Specialise this template with a member `static constexpr std::int32_t
 * value` naming an inline id (1-6, 9, 15, 16 or 18) to choose another id
 * for a type of your own; a number under a number id is then converted as
 * above (refused when it does not fit), under any other id it keeps its
 * bytes:
 * @code
 * template <> struct proptree::type_id<Timestamp> {
 *     static constexpr std::int32_t value = PROP_TYPE_INLINE8_15;
 * };
 * @endcode
 * @tparam T a trivially copyable type of at most 16 bytes
 */
template <class T>
struct type_id {
};

class Value;
class Record;
class List;
class Array;

/**
 * @brief A request to store an object as a shared reference (type id 17).
 *
 * Made by proptree::shared(). The value keeps one reference to the object
 * itself, not a copy, so changes to the object show through the value.
 * @tparam T Value, Record, List or Array
 */
template <class T>
struct shared_ref {
    /** @brief The object to share (a handle, sharing it already). */
    T object;
};

/**
 * @brief Asks a setter to store `object` as a shared reference (id 17)
 *        instead of a private copy.
 * @param object the Value, Record, List or Array to share
 * @return the request, to pass to Value::set() or Record::set()
 */
template <class T>
shared_ref<T> shared(const T& object)
{
    return shared_ref<T>{object};
}

/** @} */

} // namespace proptree

#endif // PROPTREE_FWD_HPP
