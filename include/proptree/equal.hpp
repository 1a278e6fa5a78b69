// proptree::equal(), deep equality of values, records, lists and arrays.
// Uses value.hpp, record.hpp, sequence.hpp and the detail parts; nothing uses it.
#ifndef PROPTREE_EQUAL_HPP
#define PROPTREE_EQUAL_HPP

#include "detail/access.hpp"
#include "detail/kinds.hpp"
#include "sequence.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <unordered_set>
#include <utility>
#include <vector>

namespace proptree {

/**
 * @defgroup layer_equal Deep equality (proptree/equal.hpp)
 * @ingroup layer
 * @brief proptree::equal() of values, records, lists and arrays.
 * @{
 */

namespace detail {

// Deep equality with a work list of its own (no depth limit, as for dump).
// Each pair of objects is compared once: a pair met again, through items
// shared within a container or a cycle made through the C interface, adds
// nothing that its first comparison does not decide.
class equality {
public:
    enum class kind { record, list, array };

    bool run_values(PropHandle a, PropHandle b) { return values(a, b) && drain(); }

    bool run(kind k, PropHandle a, PropHandle b)
    {
        if (!objects(k, a, b))
            return false;
        return drain();
    }

private:
    struct item {
        kind k;
        PropHandle a;
        PropHandle b;
    };
    struct pair_hash {
        std::size_t operator()(const std::pair<PropHandle, PropHandle>& p) const noexcept
        {
            const std::size_t h = std::hash<PropHandle>()(p.first);
            return h ^ (std::hash<PropHandle>()(p.second) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
        }
    };

    std::vector<item> work_;
    std::unordered_set<std::pair<PropHandle, PropHandle>, pair_hash> seen_;

    // Queues a pair of objects; false when they differ already by being null.
    bool objects(kind k, PropHandle a, PropHandle b)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        if (seen_.insert({a, b}).second)
            work_.push_back({k, a, b});
        return true;
    }

    bool drain()
    {
        while (!work_.empty()) {
            const item it = work_.back();
            work_.pop_back();
            const bool same = it.k == kind::record ? records(it.a, it.b) : sequences(it.k, it.a, it.b);
            if (!same)
                return false;
        }
        return true;
    }

    bool records(PropHandle a, PropHandle b)
    {
        const PropResult fa = Property_IsFixed(a);
        const PropResult fb = Property_IsFixed(b);
        if (fa == PROP_E_INVALIDHANDLE || fb == PROP_E_INVALIDHANDLE)
            fail(PROP_E_INVALIDHANDLE, "Property_IsFixed");
        if (fa != fb)
            return false;
        // Every key, null entries and slots included: the same keys, the
        // same slot count, the same nulls.
        const std::vector<std::uint64_t> keys = all_keys(a);
        if (all_keys(b) != keys)
            return false;
        for (const std::uint64_t key : keys) {
            PropHandle va = nullptr;
            PropHandle vb = nullptr;
            check(Property_GetValue(a, key, &va), "Property_GetValue"); // present keys: no insertion
            check(Property_GetValue(b, key, &vb), "Property_GetValue");
            if (!values(va, vb))
                return false;
        }
        return true;
    }

    bool sequences(kind k, PropHandle a, PropHandle b)
    {
        const bool list = k == kind::list;
        std::uint64_t na = 0;
        std::uint64_t nb = 0;
        check(list ? PropList_GetSize(a, &na) : PropArray_GetSize(a, &na), list ? "PropList_GetSize" : "PropArray_GetSize");
        check(list ? PropList_GetSize(b, &nb) : PropArray_GetSize(b, &nb), list ? "PropList_GetSize" : "PropArray_GetSize");
        if (na != nb)
            return false;
        for (std::uint64_t i = 0; i < na; ++i) {
            PropHandle ia = nullptr;
            PropHandle ib = nullptr;
            const char* get = list ? "PropList_GetItemAt" : "PropArray_GetItemAt";
            check(list ? PropList_GetItemAt(a, i, &ia) : PropArray_GetItemAt(a, i, &ia), get);
            check(list ? PropList_GetItemAt(b, i, &ib) : PropArray_GetItemAt(b, i, &ib), get);
            if (!objects(kind::record, ia, ib))
                return false;
        }
        return true;
    }

    // Same id, size and content; a private copy is queued, a shared object
    // compared by identity.
    bool values(PropHandle a, PropHandle b)
    {
        if (a == b)
            return true;
        if (!a || !b)
            return false;
        const PropValueRecord ra = value_record(a);
        const PropValueRecord rb = value_record(b);
        if (ra.type != rb.type)
            return false;
        if (ra.type == PROP_TYPE_EMPTY)
            return true; // a size left by a failed store is not content
        if (ra.size != rb.size)
            return false;
        switch (storage_of(ra.type)) {
        case storage::empty:
            return true;
        case storage::inline_bytes:
            // The content is its first `size` bytes: those past it may differ
            // (PropValue_GetBuffer lets a caller write them, a copy keeps
            // `size` bytes), and are no part of it.
            return std::memcmp(ra.data, rb.data,
                               ra.size < sizeof ra.data ? static_cast<std::size_t>(ra.size) : sizeof ra.data) == 0;
        case storage::invalid:
            return std::memcmp(ra.data, rb.data, sizeof ra.data) == 0;
        case storage::heap: {
            void* pa = nullptr;
            void* pb = nullptr;
            check(PropValue_GetBuffer(a, &pa), "PropValue_GetBuffer");
            check(PropValue_GetBuffer(b, &pb), "PropValue_GetBuffer");
            if (!pa || !pb)
                return pa == pb;
            return std::memcmp(pa, pb, static_cast<std::size_t>(ra.size)) == 0;
        }
        case storage::copy: {
            PropHandle oa = nullptr;
            PropHandle ob = nullptr;
            check(PropValue_GetAsVarProp(a, &oa), "PropValue_GetAsVarProp");
            check(PropValue_GetAsVarProp(b, &ob), "PropValue_GetAsVarProp");
            const kind k = ra.type == PROP_TYPE_RECORD_COPY ? kind::record
                           : ra.type == PROP_TYPE_LIST_COPY ? kind::list
                                                            : kind::array;
            return objects(k, oa, ob);
        }
        case storage::shared: {
            PropHandle oa = nullptr;
            PropHandle ob = nullptr;
            check(PropValue_GetAsVarProp(a, &oa), "PropValue_GetAsVarProp");
            check(PropValue_GetAsVarProp(b, &ob), "PropValue_GetAsVarProp");
            return oa == ob;
        }
        }
        return false;
    }
};

} // namespace detail

/**
 * @brief Deep equality of two values: the same type id and size, and the
 *        same content. Inline content compares by its `size` bytes (the rest
 *        of the 16-byte data area, which a caller may have written through
 *        PropValue_GetBuffer and a copy does not keep, is no part of it),
 *        heap buffers by their bytes; a private copy (ids 8, 10, 11) is compared deeply; a shared
 *        reference (ids 17, 19, 20) is equal only to one naming the same
 *        object. Two null handles are equal, a null and a live one are not.
 *
 * There is no depth limit (the walk keeps its own stack). Compare handles
 * with `==` for identity.
 */
inline bool equal(const Value& a, const Value& b)
{
    return detail::equality().run_values(a.handle(), b.handle());
}

/**
 * @brief Deep equality of two records: the same mode, the same keys (null
 *        entries and slots, and so the slot count, included) and equal
 *        values under each, as equal(const Value&, const Value&) compares.
 */
inline bool equal(const Record& a, const Record& b)
{
    return detail::equality().run(detail::equality::kind::record, a.handle(), b.handle());
}

/**
 * @brief Deep equality of two lists: the same length and, position by
 *        position, equal records (as equal(const Record&, const Record&)),
 *        null items only matching null items.
 */
inline bool equal(const List& a, const List& b)
{
    return detail::equality().run(detail::equality::kind::list, a.handle(), b.handle());
}

/** @brief Deep equality of two arrays, as for two lists. */
inline bool equal(const Array& a, const Array& b)
{
    return detail::equality().run(detail::equality::kind::array, a.handle(), b.handle());
}

/** @} */

} // namespace proptree

#endif // PROPTREE_EQUAL_HPP
