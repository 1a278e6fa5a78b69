// Built, never run: proptree.hpp must compile without a warning under strict
// flags (see CMakeLists.txt), in C++17 and C++20. Every template of the layer
// is instantiated here so that warnings inside them show.
#include "proptree.hpp"

#include <algorithm>
#include <cwchar>
#include <cstdint>
#include <iterator>
#include <map>
#include <sstream>
#include <utility>
#include <vector>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

namespace pt = proptree;

#if __cplusplus >= 202002L
// The concepts exist only from C++20 on, so these four checks are skipped in the C++17 build,
// which relies on the category checks below.
static_assert(std::bidirectional_iterator<pt::List::iterator>);
// The negative check matters too: a list iterator that claimed random access would let algorithms
// pick index arithmetic it does not offer.
static_assert(!std::random_access_iterator<pt::List::iterator>);
static_assert(std::random_access_iterator<pt::Array::iterator>);
static_assert(std::bidirectional_iterator<pt::Array::reverse_iterator>);
#endif
// Standard algorithms dispatch on this tag, so it has to match the operations each iterator really
// has, in both language versions.
static_assert(std::is_same_v<std::iterator_traits<pt::List::iterator>::iterator_category,
                             std::bidirectional_iterator_tag>);
static_assert(std::is_same_v<std::iterator_traits<pt::Array::iterator>::iterator_category,
                             std::random_access_iterator_tag>);
// std::vector moves a copyable element on reallocation only if its move constructor is noexcept;
// otherwise it falls back to copying.
static_assert(std::is_nothrow_move_constructible_v<pt::Value>);

namespace {

// The one-byte underlying type makes this an enum narrower than int; it is stored at key 21 and
// read back as Hue.
enum class Hue : std::uint8_t { red = 1 };

struct Pixel {
    std::uint8_t r, g, b;
};

// Called with a List and with an Array, so one body instantiates the calls both share. Results are
// folded into the returned sum so that none counts as unused. The container is modified and ends
// up cleared.
template <class Seq>
std::int64_t Exercise(Seq& seq, const pt::Record& r)
{
    // The push comes first so that position 0 exists for the set after it.
    seq.push_back(r);
    seq.set(0, r);
    seq.sort([](const pt::Record& a, const pt::Record& b) { return a.get<int>(0) < b.get<int>(0); });
    std::int64_t sum = 0;
    for (const pt::Record& item : seq)
        sum += item.get<std::int64_t>(0);
    const auto it = std::find_if(seq.begin(), seq.end(), [](const pt::Record& x) { return !x; });
    // end() refers to no item, so it must not reach this iterator overload of erase; the overload
    // taking a position is used further down.
    if (it != seq.end())
        seq.erase(it);
    for (auto back = seq.rbegin(); back != seq.rend(); ++back) {
        const pt::Record item = *back;
        sum += item.get<std::int64_t>(0);
    }
    auto last = seq.end();
    --last;
    sum += static_cast<std::int64_t>((last--)->size() + std::prev(seq.end())->size());
    // The discarded branch is not instantiated for List, whose iterators lack the arithmetic and
    // ordering used here.
    if constexpr (std::is_same_v<Seq, pt::Array>) {
        const auto first = seq.begin();
        const auto far = first + 1;
        // With one item each of the three terms is 1: far - first, then 2 - 1 steps from first,
        // then the distance to end().
        sum += static_cast<std::int64_t>((far - first) + (2 + first - 1 - first) + std::distance(first, seq.end()));
        sum += static_cast<std::int64_t>(first[0].size() + (far[-1] ? 1u : 0u));
        sum += (first < far) + (far > first) + (first <= far) + (far >= first);
        auto moved = far;
        // Down one and up one: moved goes from first + 1 to first and back, so it equals far
        // again.
        moved -= 1;
        moved += 1;
        sum += std::lower_bound(first, seq.end(), r, [](const pt::Record& x, const pt::Record& y) {
                   return x.get<int>(0) < y.get<int>(0);
               }) == moved;
    }
    // These accessors need an item, so they have to stay ahead of the erase and clear.
    sum += static_cast<std::int64_t>(seq.at(0).size() + seq[0].size() + seq.front().size() + seq.back().size());
    seq.erase(0);
    seq.clear();
    return sum + static_cast<std::int64_t>(seq.size()) + (seq.empty() ? 1 : 0);
}

} // namespace

// Declared separately because strict flags can warn about an external function defined without a
// previous declaration.
std::int64_t proptree_hpp_warnings_check();
std::int64_t proptree_hpp_warnings_check()
{
    pt::Record r = pt::Record::fixed();
    pt::Value v;
    pt::List l;
    pt::Array a;
    // Each key holds a different kind of argument, and the reads further down depend on the
    // pairing: changing the type at a key means checking the get for it.
    r.set(0, true);
    r.set(1, 'c');
    r.set(2, std::int16_t{2});
    r.set(3, 3u);
    r.set(4, 4.0f);
    r.set(5, 5.0);
    r.set(6, Pixel{1, 2, 3});
    r.set(7, "text");
    r.set(8, std::string("text"));
    r.set(9, std::string_view("text"));
    r.set(10, u"text");
    r.set(11, std::u16string(u"text"));
    r.set(12, l);
    r.set(13, a);
    // The clone is a separate record, so r does not come to contain itself.
    r.set(14, r.clone());
    r.set(15, pt::shared(l));
    r.set(16, v);
    r.set(17, 1, PROP_TYPE_INLINE4_4);
    r.set(18, pt::shared(a), PROP_TYPE_SHARED_19);
    r.put(19, v);
    r.set(20, nullptr);
    r.set(21, Hue::red);
    r.set(22, 2.0, PROP_TYPE_INLINE4_3);
#if defined(__cpp_char8_t)
    // With char8_t, u8 literals have a type of their own; without it they are plain char, which
    // key 7 already covers.
    r.set(23, u8"text");
    r.set(23, std::u8string(u8"text"));
#endif
#if WCHAR_MAX <= 0xFFFF
    // Only where wchar_t is 16 bits wide, as on Windows; the layer refuses wider wchar_t text at
    // compile time.
    r.set(24, L"text");
    r.set(24, std::wstring(L"text"));
#endif
    v.set(std::uint64_t{1});
    v.set(2, PROP_TYPE_INLINE4_3);
    std::int64_t sum = v.get<std::int64_t>() + v.get<std::int32_t>() + v.get<char>() + (v.get<bool>() ? 1 : 0);
    sum += static_cast<std::int64_t>(r.get<std::string_view>(7).size() + r.get<std::string>(8).size() +
                                     r.get<std::u16string_view>(10).size() + r.get<std::u16string>(11).size());
    sum += static_cast<std::int64_t>(r.get<pt::List>(12).size() + r.get<pt::Array>(13).size() +
                                     r.get<pt::Record>(14).size() + r.get<pt::Value>(16).size());
    // Pixel{1, 2, 3}.b is 3 and 5.0 + 4.0 is 9, so this line adds 12.
    sum += r.get<Pixel>(6).b + static_cast<std::int64_t>(r.get<double>(5) + r.get<float>(4));
    // Stored and requested types differ on purpose here: 3u is read as uint8_t, and the double
    // 2.0, written under an explicit type id, as int16_t.
    sum += r.get<std::uint8_t>(3) + static_cast<std::int64_t>(r.get<Hue>(21)) + r.get<std::int16_t>(22);
    // Key 99 is never set, which exercises find on a missing key beside the hit on key 3.
    sum += r.find<int>(3).value_or(0) + (r.find<pt::Value>(99) ? 1 : 0) + (r.contains(1) ? 1 : 0);
    for (std::uint64_t key : r.keys())
        sum += static_cast<std::int64_t>(key);
    sum += Exercise(l, r) + Exercise(a, r);
    // Exercise cleared both containers, so they are given contents again before the dumps and
    // hashes.
    l.push_front(r);
    a.resize(2);
    a.reserve(4);
    sum += static_cast<std::int64_t>(pt::dump(r).size() + pt::dump(l).size() + pt::dump(a).size() +
                                     pt::dump(v).size());
    sum += static_cast<std::int64_t>(std::hash<pt::Record>()(r) + std::hash<pt::Value>()(v) +
                                     std::hash<pt::List>()(l) + std::hash<pt::Array>()(a));
    sum += (r == r.clone() ? 1 : 0) + (l != l.clone() ? 1 : 0) + (v.empty() ? 1 : 0) + v.type();
    const pt::Record listed{{1, "Ada"}, {2, 42}, {3, 7, PROP_TYPE_INLINE8_15}};
    const pt::Record fixed_listed = pt::Record::fixed({{0, 1}, {1, 2.5}});
    const std::map<int, std::string> names{{1, "a"}};
    const std::vector<std::pair<std::uint64_t, double>> pairs{{2, 0.5}};
    // The map supplies int keys and the vector below uint64_t keys, so the range templates are
    // instantiated for two pair types.
    const pt::Record ranged(names.begin(), names.end());
    const pt::Record fixed_ranged = pt::Record::fixed(pairs.begin(), pairs.end());
    const std::vector<pt::Record> records{listed, fixed_listed};
    const pt::List list_of{listed, fixed_listed};
    const pt::Array array_of{listed};
    const pt::List list_ranged(records.begin(), records.end());
    const pt::Array array_ranged(list_of.begin(), list_of.end());
    for (const auto& [key, value] : listed)
        sum += static_cast<std::int64_t>(key + value.size());
    sum += listed.at(2).get<int>() + listed[2].get<int>() + (listed[1].value() ? 1 : 0);
    pt::Record target;
    target[1] = 5;
    target[2] = target[1];
    // The type is spelled out to force the conversion to Value; auto would keep whatever
    // operator[] returns.
    const pt::Value converted = target[1];
    sum += converted.get<std::int64_t>();
    sum += (pt::equal(listed, fixed_listed) ? 1 : 0) + (pt::equal(list_of, list_ranged) ? 1 : 0) +
           (pt::equal(array_of, array_ranged) ? 1 : 0) + (pt::equal(converted, v) ? 1 : 0);
    std::ostringstream out;
    out << listed << list_of << array_of << converted;
    sum += static_cast<std::int64_t>(out.str().size() + ranged.size() + fixed_ranged.size());
    // The handle passes straight from r to adopted, so reads of the filled r belong above this
    // line.
    pt::Record adopted = pt::Record::adopt(r.detach());
    pt::Value borrowed = pt::Value::borrow(v.handle());
    r.erase(1);
    r.clear();
    v.clear();
    try {
        adopted.get<int>(0);
    } catch (const pt::error& e) {
        // The code is used both as a number and through PROP_SUCCEEDED, so the macro's expansion
        // is compiled under the strict flags as well.
        sum += e.code() + (PROP_SUCCEEDED(e.code()) ? 1 : 0);
    }
    return sum + (borrowed ? 1 : 0) + (adopted.is_fixed() ? 1 : 0) +
           static_cast<std::int64_t>(v.record().size + v.clone().size());
}
