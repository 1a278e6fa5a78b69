// proptree::List and proptree::Array over one template, basic_sequence, with
// their iterators, sorts and std::hash, and Record's emplace_list and
// emplace_array. Uses record.hpp and detail/sort.hpp.
#ifndef PROPTREE_SEQUENCE_HPP
#define PROPTREE_SEQUENCE_HPP

#include "detail/arguments.hpp"
#include "detail/families.hpp"
#include "detail/sort.hpp"
#include "record.hpp"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace proptree {

/**
 * @defgroup layer_sequence Lists and arrays (proptree/sequence.hpp)
 * @ingroup layer
 * @brief proptree::List and proptree::Array over proptree::basic_sequence, with their iterators and sorts.
 * @{
 */

/**
 * @brief What List and Array share: a sequence of record handles (null
 *        allowed), held by reference as in C.
 *
 * Positions run from 0. at() throws std::out_of_range past the end;
 * operator[] and the other positional calls throw proptree::error with
 * PROP_E_INVALIDARG there, as the C calls answer; neither is ever undefined.
 * @tparam Traits the family's C functions (internal)
 */
template <class Traits>
class basic_sequence : public basic_handle<Traits> {
public:
    /**
     * @brief An iterator over the items, by position: each step reads the
     *        item at the next position, as a Record sharing it (null for a
     *        null item).
     *
     * A List's iterator is bidirectional and an Array's random access
     * (std::bidirectional_iterator and std::random_access_iterator in C++20,
     * and those categories in C++17, so std::prev, std::reverse_iterator,
     * std::distance and the binary searches work); being read-only and
     * yielding Records by value, it is a proxy iterator, as
     * std::vector<bool>'s is. An Array's iterator also jumps (`it + n`,
     * `it[n]`, `b - a`) and compares by position (`<`); a List reaches a
     * position from its neighbours in constant time but a far one by
     * walking, so its iterator only steps. It names a position, not an
     * item: erasing or inserting before it moves the items under it;
     * stepping before the first position or past the end is not checked,
     * but reading there throws proptree::error (PROP_E_INVALIDARG).
     *
     * An iterator keeps the container object it was made from alive (one
     * reference, as a handle holds), so reassigning or dropping the handle
     * while iterating is safe: the walk goes on over that object, as it
     * stands at each step, up to the end() taken from it. In
     * `for (pt::Record x : l) l = pt::List{};` the loop visits every item of
     * the list `l` named when the loop began, and `l` then names a new list.
     */
    class iterator {
        static constexpr bool random_access = std::is_same_v<Traits, detail::array_traits>;

    public:
        /** @brief Bidirectional for a List, random access for an Array. */
        using iterator_category =
            std::conditional_t<random_access, std::random_access_iterator_tag, std::bidirectional_iterator_tag>;
        /** @brief The same in C++20 terms. */
        using iterator_concept = iterator_category;
        /** @brief What the iterator yields. */
        using value_type = Record;
        /** @brief Distance between positions. */
        using difference_type = std::ptrdiff_t;
        /** @brief Dereferencing yields a Record by value. */
        using reference = Record;

        /** @brief Holds a Record for `it->member`. */
        struct pointer {
            /** @brief The record. */
            Record record;
            /** @brief Access to the record. */
            const Record* operator->() const noexcept { return &record; }
        };

        /** @brief A singular iterator (compare it only with another singular one). */
        iterator() noexcept = default;

        /** @brief The item at the iterator's position. */
        Record operator*() const
        {
            PropHandle item = nullptr;
            detail::check(Traits::get(owner_.get(), pos_, &item), detail::at_position(Traits::get_name, pos_),
                          nullptr);
            return Record::borrow(item);
        }
        /** @brief The item at the iterator's position, for `it->member`. */
        pointer operator->() const { return pointer{**this}; }
        /** @brief Steps to the next position. */
        iterator& operator++() noexcept
        {
            ++pos_;
            return *this;
        }
        /** @brief Steps to the next position, returning the former one. */
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++pos_;
            return before;
        }
        /** @brief Steps to the position before. */
        iterator& operator--() noexcept
        {
            --pos_;
            return *this;
        }
        /** @brief Steps to the position before, returning the former one. */
        iterator operator--(int) noexcept
        {
            iterator before = *this;
            --pos_;
            return before;
        }
        /** @brief Arrays: moves by `n` positions (back for a negative `n`). */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        iterator& operator+=(difference_type n) noexcept
        {
            pos_ += static_cast<std::uint64_t>(n);
            return *this;
        }
        /** @brief Arrays: moves back by `n` positions. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        iterator& operator-=(difference_type n) noexcept
        {
            pos_ -= static_cast<std::uint64_t>(n);
            return *this;
        }
        /** @brief Arrays: the item `n` positions on, as `*(it + n)`. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        Record operator[](difference_type n) const
        {
            iterator at = *this;
            at += n;
            return *at;
        }
        /** @brief The position, from 0. */
        std::uint64_t position() const noexcept { return pos_; }
        /** @brief True for the same position of the same container. */
        friend bool operator==(const iterator& a, const iterator& b) noexcept
        {
            return a.owner_.get() == b.owner_.get() && a.pos_ == b.pos_;
        }
        /** @brief The opposite of ==. */
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

        /** @brief Arrays: the iterator `n` positions on. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend iterator operator+(iterator it, difference_type n) noexcept
        {
            return it += n;
        }
        /** @brief Arrays: the iterator `n` positions on. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend iterator operator+(difference_type n, iterator it) noexcept
        {
            return it += n;
        }
        /** @brief Arrays: the iterator `n` positions back. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend iterator operator-(iterator it, difference_type n) noexcept
        {
            return it -= n;
        }
        /** @brief Arrays: how many positions `b` lies before `a`. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend difference_type operator-(const iterator& a, const iterator& b) noexcept
        {
            return static_cast<difference_type>(a.pos_ - b.pos_);
        }
        /** @brief Arrays: true when `a` stands before `b` (of the same array). */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend bool operator<(const iterator& a, const iterator& b) noexcept
        {
            return a.pos_ < b.pos_;
        }
        /** @brief Arrays: `b < a`. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend bool operator>(const iterator& a, const iterator& b) noexcept
        {
            return b.pos_ < a.pos_;
        }
        /** @brief Arrays: `!(b < a)`. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend bool operator<=(const iterator& a, const iterator& b) noexcept
        {
            return !(b.pos_ < a.pos_);
        }
        /** @brief Arrays: `!(a < b)`. */
        template <bool R = random_access, std::enable_if_t<R, int> = 0>
        friend bool operator>=(const iterator& a, const iterator& b) noexcept
        {
            return !(a.pos_ < b.pos_);
        }

    private:
        friend class basic_sequence;
        iterator(PropHandle h, std::uint64_t pos) noexcept : owner_(h), pos_(pos) {}
        detail::counted_ref<Traits> owner_; // the container, kept alive
        std::uint64_t pos_ = 0;
    };

    /** @brief The same as iterator: items are read, never written, through it. */
    using const_iterator = iterator;
    /** @brief Walks the items from the last to the first. */
    using reverse_iterator = std::reverse_iterator<iterator>;
    /** @brief The same as reverse_iterator. */
    using const_reverse_iterator = reverse_iterator;

    /** @brief The item count. */
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        detail::check(Traits::size(this->h_, &n), Traits::size_name);
        return n;
    }

    /** @brief True when there are no items. */
    bool empty() const { return size() == 0; }

    /**
     * @brief The item at `pos`, sharing it (a null Record for a null item).
     * @throws proptree::error PROP_E_INVALIDARG past the end
     */
    Record operator[](std::uint64_t pos) const
    {
        PropHandle item = nullptr;
        detail::check(Traits::get(this->h_, pos, &item), detail::at_position(Traits::get_name, pos), nullptr);
        return Record::borrow(item);
    }

    /**
     * @brief The item at `pos`, sharing it.
     * @throws std::out_of_range when `pos` is not below size()
     */
    Record at(std::uint64_t pos) const
    {
        if (pos >= size())
            throw std::out_of_range(std::string("proptree: ") + Traits::at_name + ", position " + std::to_string(pos) +
                                    ": past the end");
        return (*this)[pos];
    }

    /**
     * @brief Appends `item` (the container shares it; a null Record appends
     *        a null item).
     */
    void push_back(const Record& item) { detail::check(Traits::push_back(this->h_, item.handle()), Traits::push_name); }

    /**
     * @brief Stores `item` at `pos`, replacing the item there.
     * @throws proptree::error PROP_E_INVALIDARG past the end
     */
    void set(std::uint64_t pos, const Record& item)
    {
        detail::check(Traits::set(this->h_, pos, item.handle()), detail::at_position(Traits::set_name, pos), nullptr);
    }

    /**
     * @brief Removes the item at `pos`; later items move down.
     * @throws proptree::error PROP_E_INVALIDARG past the end (for a List
     *         also PROP_E_INVALIDHANDLE when the item is null, which the C
     *         call does not remove)
     */
    void erase(std::uint64_t pos)
    {
        detail::check(Traits::erase(this->h_, pos), detail::at_position(Traits::erase_name, pos), nullptr);
    }

    /**
     * @brief Removes the item at `it`.
     * @return an iterator at the same position, now on the item after it
     */
    iterator erase(iterator it)
    {
        erase(it.pos_);
        return it;
    }

    /** @brief Removes every item. */
    void clear() { detail::check(Traits::clear(this->h_), Traits::clear_name); }

    /** @brief An iterator at the first position. */
    iterator begin() const noexcept { return iterator(this->h_, 0); }
    /** @brief An iterator one past the last position, as the size stands now. */
    iterator end() const { return iterator(this->h_, size()); }
    /** @brief A reverse iterator at the last item, as the size stands now. */
    reverse_iterator rbegin() const { return reverse_iterator(end()); }
    /** @brief The end of a walk from the last item to the first. */
    reverse_iterator rend() const noexcept { return reverse_iterator(begin()); }

    /**
     * @brief Sorts the items by `less`, which must be a strict weak ordering.
     *
     * `less` is any callable, captures allowed, taking two `const Record&`
     * (null for null items) and answering true when the first goes before
     * the second; it may read anything, this container included, and sort
     * other containers. A change to this container while it is being sorted
     * is refused by the library, so such a call throws proptree::error
     * (PROP_E_INVALIDARG) inside `less`. An exception thrown by `less` is
     * kept, the sort finishes with every item kept (in some order), and the
     * same exception is rethrown when the C call has returned.
     * @throws whatever `less` throws; proptree::error when the C sort refuses
     */
    template <class Compare>
    void sort(Compare&& less)
    {
        using callable = std::remove_reference_t<Compare>;
        detail::sort_context ctx{
            [](void* fn, PropHandle a, PropHandle b) -> bool {
                const Record ra = Record::borrow(a);
                const Record rb = Record::borrow(b);
                return static_cast<bool>(std::invoke(*static_cast<callable*>(fn), ra, rb));
            },
            const_cast<void*>(static_cast<const volatile void*>(std::addressof(less))),
            nullptr};
        PropResult r;
        {
            detail::sort_scope scope(&ctx);
            r = Traits::sort(this->h_, &proptree_detail_sort_trampoline);
        }
        if (ctx.failure)
            std::rethrow_exception(ctx.failure);
        detail::check(r, Traits::sort_name);
    }

protected:
    /** @brief Appends each record of [first, last). */
    template <class It>
    void append(It first, It last)
    {
        for (; first != last; ++first)
            push_back(*first);
    }

    /** @brief A null handle. */
    basic_sequence() noexcept = default;
    /** @brief Takes over one reference to `h`. */
    basic_sequence(PropHandle h, detail::adopt_t tag) noexcept : basic_handle<Traits>(h, tag) {}
};

/**
 * @brief An owning handle to a list: a doubly linked sequence of record
 *        handles. Neighbouring positions are reached in constant time, so
 *        walking it with iterators is linear.
 */
class List : public basic_sequence<detail::list_traits> {
public:
    /** @brief Makes a new, empty list. @throws std::bad_alloc */
    List() : basic_sequence(create(), detail::adopt_t{}) {}

    /**
     * @brief A new list of `items`, in order, shared as push_back() shares
     *        them: `proptree::List l{r1, r2};` (a null Record is a null
     *        item). `List l{other}` is still the copy that shares `other`.
     */
    List(std::initializer_list<Record> items) : List() { append(items.begin(), items.end()); }

    /**
     * @brief A new list of the records of [first, last), shared as
     *        push_back() shares them (a List's or Array's own range included).
     */
    template <class It, std::enable_if_t<detail::is_record_iterator<It>::value, int> = 0>
    List(It first, It last) : List()
    {
        append(first, last);
    }

    /** @brief Takes over a reference the caller holds to list `h` (may be null). */
    static List adopt(PropHandle h) noexcept { return List(h, detail::adopt_t{}); }

    /**
     * @brief Shares list `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static List borrow(PropHandle h) noexcept
    {
        if (h)
            PropList_AddRef(h);
        return List(h, detail::adopt_t{});
    }

    /**
     * @brief A deep copy: a new record per non-null item (PropList_Assign).
     * @throws proptree::error PROP_E_OUTOFMEMORY when a string or buffer
     *         anywhere in the copy could not be had (the partial copy is
     *         given back, never handed out); std::bad_alloc
     */
    List clone() const
    {
        List copy;
        detail::check(PropList_Assign(copy.h_, h_), "PropList_Assign");
        return copy;
    }

    /** @brief Inserts `item` as the new first item (the list shares it). */
    void push_front(const Record& item) { detail::check(PropList_PushFront(h_, item.handle()), "PropList_PushFront"); }

    /** @brief The first item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record front() const
    {
        PropHandle item = nullptr;
        detail::check(PropList_GetFirstItem(h_, &item), "PropList_GetFirstItem");
        return Record::borrow(item);
    }

    /** @brief The last item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record back() const
    {
        PropHandle item = nullptr;
        detail::check(PropList_GetLastItem(h_, &item), "PropList_GetLastItem");
        return Record::borrow(item);
    }

private:
    List(PropHandle h, detail::adopt_t tag) noexcept : basic_sequence(h, tag) {}

    static PropHandle create()
    {
        PropHandle h = nullptr;
        detail::check(PropList_Create(&h), "PropList_Create");
        PropList_AddRef(h);
        return h;
    }
};

/**
 * @brief An owning handle to an array: a growable, index-addressed sequence
 *        of record handles.
 */
class Array : public basic_sequence<detail::array_traits> {
public:
    /** @brief Makes a new, empty array. @throws std::bad_alloc */
    Array() : basic_sequence(create(), detail::adopt_t{}) {}

    /**
     * @brief A new array of `items`, in order, shared as push_back() shares
     *        them: `proptree::Array a{r1, r2};` (a null Record is a null
     *        item). `Array a{other}` is still the copy that shares `other`.
     */
    Array(std::initializer_list<Record> items) : Array() { append(items.begin(), items.end()); }

    /**
     * @brief A new array of the records of [first, last), shared as
     *        push_back() shares them.
     */
    template <class It, std::enable_if_t<detail::is_record_iterator<It>::value, int> = 0>
    Array(It first, It last) : Array()
    {
        append(first, last);
    }

    /** @brief Takes over a reference the caller holds to array `h` (may be null). */
    static Array adopt(PropHandle h) noexcept { return Array(h, detail::adopt_t{}); }

    /**
     * @brief Shares array `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static Array borrow(PropHandle h) noexcept
    {
        if (h)
            PropArray_AddRef(h);
        return Array(h, detail::adopt_t{});
    }

    /**
     * @brief A deep copy: a new record per non-null item (PropArray_Assign).
     * @throws proptree::error PROP_E_OUTOFMEMORY when a string or buffer
     *         anywhere in the copy could not be had (the partial copy is
     *         given back, never handed out); std::bad_alloc
     */
    Array clone() const
    {
        Array copy;
        detail::check(PropArray_Assign(copy.h_, h_), "PropArray_Assign");
        return copy;
    }

    /** @brief The first item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record front() const { return (*this)[0]; }

    /** @brief The last item. @throws proptree::error PROP_E_INVALIDARG when empty */
    Record back() const
    {
        const std::uint64_t n = size();
        if (n == 0)
            detail::fail(PROP_E_INVALIDARG, detail::where{"Array::back"}, "the array is empty");
        return (*this)[n - 1];
    }

    /**
     * @brief Sets the size; new slots hold null, dropped items are given back.
     * @throws std::length_error above 2^61 - 1
     */
    void resize(std::uint64_t n) { detail::check(PropArray_Resize(h_, n), "PropArray_Resize"); }

    /** @brief Makes room for `n` items. @throws std::length_error above 2^61 - 1 */
    void reserve(std::uint64_t n) { detail::check(PropArray_Reserve(h_, n), "PropArray_Reserve"); }

private:
    Array(PropHandle h, detail::adopt_t tag) noexcept : basic_sequence(h, tag) {}

    static PropHandle create()
    {
        PropHandle h = nullptr;
        detail::check(PropArray_Create(&h), "PropArray_Create");
        PropArray_AddRef(h);
        return h;
    }
};

/** @} */

inline List Record::emplace_list(std::uint64_t key)
{
    const List empty;
    return List::borrow(emplace_copy(key, empty.handle(), PROP_TYPE_LIST_COPY, "Record::emplace_list"));
}

inline Array Record::emplace_array(std::uint64_t key)
{
    const Array empty;
    return Array::borrow(emplace_copy(key, empty.handle(), PROP_TYPE_ARRAY_COPY, "Record::emplace_array"));
}

} // namespace proptree

namespace std {

/** @addtogroup layer_sequence
 *  @{ */

/** @brief Hashes a List by the object it names. */
template <>
struct hash<proptree::List> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::List& l) const noexcept { return std::hash<PropHandle>()(l.handle()); }
};
/** @brief Hashes an Array by the object it names. */
template <>
struct hash<proptree::Array> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Array& a) const noexcept { return std::hash<PropHandle>()(a.handle()); }
};

/** @} */

} // namespace std

#endif // PROPTREE_SEQUENCE_HPP
