// Uses of the C++ layer that must not compile, one per PROPTREE_REFUSAL_<case>
// macro; tests/CMakeLists.txt lists the cases with the sentence each must give,
// and check_refusals.cmake compiles each alone. With no case defined: the uses
// beside them that must compile. Never linked.
#include <array>
#include <cstdint>
#include <string>

#include "proptree.hpp"

namespace pt = proptree;

#if defined(__SIZEOF_INT128__)
__extension__ typedef __int128 refusal_int128;
__extension__ typedef unsigned __int128 refusal_uint128;
#endif

void refusal_use(pt::Value& v);
void refusal_use(pt::Value& v)
{
#if defined(PROPTREE_REFUSAL_wchar_array)
    v.set(L"ab");
#elif defined(PROPTREE_REFUSAL_wchar_pointer)
    const wchar_t* text = L"ab";
    v.set(text);
#elif defined(PROPTREE_REFUSAL_wstring)
    v.set(std::wstring(L"ab"));
#elif defined(PROPTREE_REFUSAL_char32_array)
    v.set(U"abc");
#elif defined(PROPTREE_REFUSAL_char32_pointer)
    const char32_t* text = U"abc";
    v.set(text);
#elif defined(PROPTREE_REFUSAL_u32string)
    v.set(std::u32string(U"abc"));
#elif defined(PROPTREE_REFUSAL_unsigned_char_array)
    const unsigned char bytes[3] = {1, 2, 3};
    v.set(bytes);
#elif defined(PROPTREE_REFUSAL_signed_char_array)
    const signed char bytes[3] = {1, 2, 3};
    v.set(bytes);
#elif defined(PROPTREE_REFUSAL_int128)
    v.set(refusal_int128(1));
#elif defined(PROPTREE_REFUSAL_uint128)
    v.set(refusal_uint128(1));
#elif defined(PROPTREE_REFUSAL_int128_read)
    (void)v.get<refusal_int128>();
#else
    // Text of the widths the layer stores, and raw bytes in a std::array.
    v.set("ab");
    v.set(u"ab");
    v.set(std::array<unsigned char, 3>{{1, 2, 3}});
    v.set(std::int64_t{1});
#endif
}
