// store() and read(): where a C++ type meets a type id, for Value, Record and
// the entries. Uses the detail parts below it (numbers, text, access, kinds).
#ifndef PROPTREE_DETAIL_CONVERT_HPP
#define PROPTREE_DETAIL_CONVERT_HPP

#include "access.hpp"
#include "failure.hpp"
#include "kinds.hpp"
#include "numbers.hpp"
#include "text.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

namespace proptree {
namespace detail {

// What a read or a store of T wants, for the texts of refused calls.
template <class T>
std::string inline_words()
{
    // A number may be read or stored across ids of different widths, so its size would mislead
    // here. Other types match by size alone: a 12-byte struct gives "the 12 bytes of the type
    // given".
    if constexpr (is_number<T>)
        return "a number";
    else
        return "the " + std::to_string(sizeof(T)) + (sizeof(T) == 1 ? " byte" : " bytes") + " of the type given";
}

template <class T>
const char* object_words() noexcept
{
    if constexpr (std::is_same_v<T, Record>)
        return "a record";
    else if constexpr (std::is_same_v<T, Array>)
        return "an array";
    else
        return "a list";
}

// 8-bit text as chars: u8 text (char8_t) keeps its bytes.
template <class T>
std::string_view narrow_view(const T& x)
{
#if defined(__cpp_char8_t) && defined(__cpp_lib_char8_t)
    // u8 text does not convert to std::string_view, so it is viewed as char8_t first. The result
    // points into x's own characters, and x must outlive it.
    if constexpr (!std::is_convertible_v<const T&, std::string_view>) {
        const std::u8string_view u(x);
        // Reading char8_t storage through const char* is allowed, since char may alias any type;
        // no byte is converted.
        return std::string_view(reinterpret_cast<const char*>(u.data()), u.size());
    } else
#endif
    {
        return std::string_view(x);
    }
}

// Picks one branch at compile time from T: empty, Value, object, shared object, 8-bit text, 16-bit
// text, then inline bytes. `id` counts only when `chosen` is true; otherwise the branch supplies
// its own. Each refusal is thrown before the C call that would change `v`, so a mismatched id or a
// number that does not fit leaves the old content in place.
template <class T>
void store(PropHandle v, const T& x, std::int32_t id, bool chosen, const where& w)
{
    if (!v)
        fail(PROP_E_INVALIDHANDLE, w);
    if constexpr (std::is_same_v<T, std::nullptr_t>) {
        if (chosen && id != PROP_TYPE_EMPTY)
            fail(PROP_E_INVALIDARG, w, "nullptr stores an empty value (id 0), not " + std::to_string(id));
        check(PropValue_Clear(v), w, "PropValue_Clear");
    } else if constexpr (std::is_same_v<T, Value>) {
        // The content is assigned together with its type, so a chosen id can only confirm the one
        // x already has; it never converts.
        if (chosen && id != x.type())
            fail(PROP_E_INVALIDARG, w,
                 "a Value keeps its own type id (" + std::to_string(x.type()) + "), not " + std::to_string(id));
        check(PropValue_Assign(v, x.handle()), w, "PropValue_Assign");
    } else if constexpr (is_handle<T>::value) {
        constexpr std::int32_t own = std::is_same_v<T, Record> ? PROP_TYPE_RECORD_COPY
                                     : std::is_same_v<T, Array> ? PROP_TYPE_ARRAY_COPY
                                                                : PROP_TYPE_LIST_COPY;
        // A Record stored under PROP_TYPE_STRING, for example, is refused with "holds a string,
        // not a private copy of a record".
        if (chosen && id != own)
            fail(PROP_E_INVALIDARG, w,
                 "type id " + std::to_string(id) + " holds " + id_content_words(id) + ", not " + id_content_words(own));
        // The C call takes the address of a variable that holds the handle, with the size of the
        // handle, not of the object; hence the local.
        PropHandle object = x.handle();
        check(PropValue_SetValue(v, own, &object, sizeof(PropHandle)), w, "PropValue_SetValue");
    } else if constexpr (is_shared_ref<T>::value) {
        // Without a chosen id the first shared id is used; the other two are taken only on
        // request. None of them says which kind of object it holds, so read() has to ask the
        // object itself.
        if (!chosen)
            id = PROP_TYPE_SHARED_17;
        else if (storage_of(id) != storage::shared)
            fail(PROP_E_INVALIDARG, w,
                 "type id " + std::to_string(id) + " holds " + id_content_words(id) + ", not a shared object");
        PropHandle object = x.object.handle();
        check(PropValue_SetValue(v, id, &object, sizeof(PropHandle)), w, "PropValue_SetValue");
    } else if constexpr (is_narrow_text<T>) {
        if (chosen && id != PROP_TYPE_STRING)
            fail(PROP_E_INVALIDARG, w,
                 "type id " + std::to_string(id) + " holds " + id_content_words(id) + ", not 8-bit text");
        // This must come before the text is measured: building a string view from a null pointer
        // is undefined behaviour.
        if constexpr (std::is_pointer_v<T>) {
            if (x == nullptr)
                fail(PROP_E_INVALIDARG, w, "a null string pointer");
        }
        // Stored with its terminator, so that C readers get a C string.
        if constexpr (std::is_same_v<T, std::string>) {
            // c_str() already ends in a terminator, so no copy is needed. The size counts it:
            // "Ada" is passed as 4 bytes. Unlike inline content, text is handed over as the
            // address of a pointer to it.
            const char* p = x.c_str();
            check(PropValue_SetValue(v, PROP_TYPE_STRING, &p, x.size() + 1), w, "PropValue_SetValue");
        } else {
            // A view need not end in a terminator, so the characters are copied into a std::string
            // that does. A char array is measured up to its first null character, not to its full
            // extent.
            const std::string_view view = narrow_view(x);
            const std::string text{view};
            const char* p = text.c_str();
            check(PropValue_SetValue(v, PROP_TYPE_STRING, &p, text.size() + 1), w, "PropValue_SetValue");
        }
    } else if constexpr (is_wide_text<T>) {
        if (chosen && id != PROP_TYPE_WSTRING)
            fail(PROP_E_INVALIDARG, w,
                 "type id " + std::to_string(id) + " holds " + id_content_words(id) + ", not 16-bit text");
        if constexpr (std::is_pointer_v<T>) {
            if (x == nullptr)
                fail(PROP_E_INVALIDARG, w, "a null string pointer");
        }
        // PropWChar may be a different type from char16_t or wchar_t, so the units are copied one
        // by one into a string of the type the C call expects. Surrogate pairs pass through as two
        // units, unchecked.
        std::basic_string<PropWChar> text;
        if constexpr (std::is_convertible_v<const T&, std::u16string_view>) {
            const std::u16string_view s(x);
            text.resize(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                text[i] = static_cast<PropWChar>(s[i]);
        } else {
            // Reached only where wchar_t is 2 bytes wide, as is_wide_text admits no wchar_t text
            // elsewhere, so the cast below loses nothing.
            const std::wstring_view s(x); // 16-bit wchar_t
            text.resize(s.size());
            for (std::size_t i = 0; i < s.size(); ++i)
                text[i] = static_cast<PropWChar>(s[i]);
        }
        // The size is in bytes and includes the terminator: u"Ada" has 3 units, so (3 + 1) * 2 = 8
        // bytes.
        const PropWChar* p = text.c_str();
        check(PropValue_SetValue(v, PROP_TYPE_WSTRING, &p, (text.size() + 1) * sizeof(PropWChar)), w,
              "PropValue_SetValue");
    } else {
        // Types that cannot be kept inline stop the build here with a sentence of their own,
        // before anything below is used with them.
        check_inline_type<T>();
        constexpr std::int32_t fallback = default_inline_id<T>();
        // Catches a type_id<T> specialization that names, say, a string id, at build time instead
        // of on the first store.
        static_assert(storage_of(fallback) == storage::inline_bytes,
                      "proptree::type_id<T> must name an inline type id");
        if (!chosen)
            id = fallback;
        else if (storage_of(id) != storage::inline_bytes)
            fail(PROP_E_INVALIDARG, w,
                 "type id " + std::to_string(id) + " holds " + id_content_words(id) + ", not " + inline_words<T>());
        if constexpr (is_number<T>) {
            // Under a number id (its own or a chosen one) a number is stored
            // as that id holds numbers, or refused when it does not fit
            // exactly; under any other inline id it keeps its bytes.
            if (is_number_id(id)) {
                // encode_number() fills both the bytes and the size, and that size is passed on
                // instead of sizeof(T), because the id may hold numbers in another width than T's.
                PropValueRecord rec{};
                if (!encode_number(to_number(x), id, rec))
                    fail(PROP_E_INVALIDARG, w,
                         number_text(to_number(x)) + " does not fit id " + std::to_string(id));
                check(PropValue_SetValue(v, id, rec.data, rec.size), w, "PropValue_SetValue");
                // Without this return the raw bytes of x would be stored over the encoded number.
                return;
            }
        }
        // Copies the object's bytes as they are, at most 16 by check_inline_type(). std::addressof
        // still finds them when T overloads operator&.
        check(PropValue_SetValue(v, id, std::addressof(x), sizeof(T)), w, "PropValue_SetValue");
    }
}

// Tries the content as a number first, when both T and the stored id and size allow it, and falls
// back to a byte copy that demands equal widths. The result is a value of its own and does not
// depend on `rec` afterwards.
template <class T>
T read_inline(const PropValueRecord& rec, const where& w)
{
    check_inline_type<T>();
    if (storage_of(rec.type) != storage::inline_bytes)
        fail(PROP_E_INVALIDARG, w, "holds " + holds_words(rec) + ", not " + inline_words<T>());
    // Left uninitialized, so T needs a default constructor; exact() or the memcpy below fills it
    // before it is returned.
    T out;
    if constexpr (is_number<T>) {
        if (is_number_shape(rec.type, rec.size)) {
            if constexpr (std::is_same_v<T, bool>) {
                if (rec.type == PROP_TYPE_INLINE1)
                    return rec.data[0] != 0; // any non-zero byte, as PropBool reads
            }
            // The stored number is converted by value, so its width may differ from T's; what T
            // cannot represent exactly is refused, not rounded or cut.
            const number n = stored_number(rec);
            if (!exact(n, out))
                fail(PROP_E_INVALIDARG, w, "holds " + holds_words(rec) + ", which " + type_words<T>() + " cannot hold");
            return out;
        }
    }
    // Content the layer does not read as a number: by width only.
    if (rec.size != sizeof(T))
        fail(PROP_E_INVALIDARG, w, "holds " + holds_words(rec) + ", not the " + std::to_string(sizeof(T)) +
                                       (sizeof(T) == 1 ? " byte of " : " bytes of ") + type_words<T>());
    // Copying a byte other than 0 or 1 into a bool would be undefined behaviour, so it is compared
    // with zero instead.
    if constexpr (std::is_same_v<T, bool>) {
        return rec.data[0] != 0;
    } else {
        // memcpy avoids reading the data area through a T pointer, which could break alignment and
        // aliasing rules.
        std::memcpy(std::addressof(out), rec.data, sizeof(T));
        return out;
    }
}

// The counterpart of store(): text and objects are taken from the value under their ids, and the
// rest goes to read_inline(). Asking for a string type copies the characters, while asking for a
// view makes no copy here.
template <class T>
T read(PropHandle v, const where& w)
{
    if constexpr (std::is_same_v<T, std::string_view> || std::is_same_v<T, std::string>) {
        return T(read_text<char>(v, PROP_TYPE_STRING, w));
    } else if constexpr (std::is_same_v<T, std::u16string_view> || std::is_same_v<T, std::u16string>) {
        if constexpr (std::is_same_v<PropWChar, char16_t>) {
            return T(read_text<char16_t>(v, PROP_TYPE_WSTRING, w));
        } else {
            const auto s = read_text<PropWChar>(v, PROP_TYPE_WSTRING, w);
            // Both are 16-bit code units; the buffer's bytes were copied in.
            return T(reinterpret_cast<const char16_t*>(s.data()), s.size());
        }
    } else if constexpr (std::is_same_v<T, std::basic_string_view<PropWChar>> ||
                         std::is_same_v<T, std::basic_string<PropWChar>>) {
        // Reached only where PropWChar is not char16_t; otherwise these are the same types as the
        // 16-bit ones above and were handled there.
        return T(read_text<PropWChar>(v, PROP_TYPE_WSTRING, w));
    } else if constexpr (is_handle<T>::value) {
        constexpr std::int32_t own = std::is_same_v<T, Record> ? PROP_TYPE_RECORD_COPY
                                     : std::is_same_v<T, Array> ? PROP_TYPE_ARRAY_COPY
                                                                : PROP_TYPE_LIST_COPY;
        constexpr object_kind want = std::is_same_v<T, Record> ? object_kind::record
                                     : std::is_same_v<T, Array> ? object_kind::array
                                                                : object_kind::list;
        // The type id is checked before the object is fetched, so text or a number is reported as
        // what it is, not as a failed C call.
        const PropValueRecord rec = value_record(v);
        if (rec.type != own && storage_of(rec.type) != storage::shared)
            fail(PROP_E_INVALIDARG, w, "holds " + holds_words(rec) + ", not " + object_words<T>());
        PropHandle object = nullptr;
        check(PropValue_GetAsVarProp(v, &object), w, "PropValue_GetAsVarProp");
        if (!object)
            fail(PROP_E_INVALIDARG, w, "the value holds a null object");
        // A copy id holds its own kind; a shared id any kind, which only the
        // object itself can tell.
        if (rec.type != own) {
            // The copy ids skip this query, as their id already names the kind. For a shared id,
            // wrapping a list as a Record would only fail later, in a call far from this read.
            const object_kind held = kind_of(object);
            if (held != want)
                fail(PROP_E_INVALIDARG, w,
                     std::string("holds a shared ") + kind_noun(held) + " (id " + std::to_string(rec.type) +
                         "), not " + object_words<T>());
        }
        // Wraps the held object itself, not a clone, so changes made through the result show in
        // the value.
        return T::borrow(object);
    } else {
        return read_inline<T>(value_record(v), w);
    }
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_CONVERT_HPP
