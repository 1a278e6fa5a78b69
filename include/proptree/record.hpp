// proptree::Record with its entries, key/value walk and slots, emplace_record, and its std::hash.
// Uses value.hpp, fwd.hpp and the detail parts (arguments, access, convert);
// emplace_list and emplace_array are defined with List and Array (sequence.hpp).
#ifndef PROPTREE_RECORD_HPP
#define PROPTREE_RECORD_HPP

#include "detail/access.hpp"
#include "detail/arguments.hpp"
#include "detail/convert.hpp"
#include "fwd.hpp"
#include "value.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace proptree {

/**
 * @defgroup layer_record Records (proptree/record.hpp)
 * @ingroup layer
 * @brief proptree::Record with its entries, key/value walk and slots.
 * @{
 */

/**
 * @brief An owning handle to a record: values under 64-bit keys, in map mode
 *        (an ordered map, the default) or fixed mode (a dense slot array).
 *
 * A key "holds no value" when it is absent or its handle is null: then
 * get() throws, find() answers an empty optional, contains() is false, and
 * none of them inserts the key.
 */
class Record : public basic_handle<detail::record_traits> {
public:
    /** @brief Makes a new, empty map-mode record. @throws std::bad_alloc */
    Record() : Record(create(0), detail::adopt_t{}) {}

    /** @brief Makes a new, empty fixed-mode record (dense small keys). */
    static Record fixed() { return Record(create(1), detail::adopt_t{}); }

    /**
     * @brief A key and the content to store under it, for the initializer
     *        lists of Record and Record::fixed().
     *
     * The key is any integer type but bool, or an unscoped enumeration over
     * one, as in `enum : int { ID, NAME }; proptree::Record::fixed({{ID, 1},
     * {NAME, "x"}})`; a negative one is refused. (The calls that take a
     * `std::uint64_t` key take such an enumerator as they take an integer.)
     * The content is stored in a new value when the entry is made, as
     * set(key, x) stores it, or set(key, x, id) with a third element.
     */
    struct entry {
        /** @brief The key. */
        std::uint64_t key;
        /** @brief The value to store under it (a new one). */
        Value value;

        /**
         * @brief `{key, x}`: `x` stored as Record::set(key, x) stores it.
         * @throws proptree::error for a negative key or content refused
         */
        template <class K, class T, std::enable_if_t<detail::is_key<K>, int> = 0>
        entry(K k, const T& x) : key(detail::key_of(k, "Record"))
        {
            detail::store(value.handle(), x, 0, false, detail::at_key("Record", key));
        }

        /**
         * @brief `{key, x, id}`: `x` stored under type id `id`, as
         *        Record::set(key, x, id) stores it.
         * @throws proptree::error for a negative key, an id that does not fit
         *         or content refused
         */
        template <class K, class T, std::enable_if_t<detail::is_key<K>, int> = 0>
        entry(K k, const T& x, std::int32_t id) : key(detail::key_of(k, "Record"))
        {
            detail::store(value.handle(), x, id, true, detail::at_key("Record", key));
        }
    };

    /**
     * @brief A new map-mode record holding `entries`:
     *        `proptree::Record r{{1, "Ada"}, {2, 42}};`.
     *
     * Each entry is stored in order, as set() stores it, so a key given twice
     * keeps the last: the record gets a copy of the entry's content in a
     * value of its own, so that one entry, or one list of them, can make
     * several records that share no value. `Record r{other}` is still the copy that shares
     * `other`, and `Record r{}` the empty record.
     * @throws proptree::error for a negative key or content refused; nothing
     *         is made then
     */
    Record(std::initializer_list<entry> entries) : Record() { put_all(entries.begin(), entries.end()); }

    /**
     * @brief A new fixed-mode record holding `entries`:
     *        `proptree::Record::fixed({{0, 1}, {1, 2}})`; slots between the
     *        keys given are null.
     */
    static Record fixed(std::initializer_list<entry> entries)
    {
        Record r = fixed();
        r.put_all(entries.begin(), entries.end());
        return r;
    }

    /**
     * @brief A new map-mode record holding each pair of [first, last):
     *        `.first` an integer key (or an unscoped enumerator, as in
     *        entry), `.second` the content, stored in order as set() stores
     *        it (a std::map, a std::vector of std::pair, ...).
     * @throws proptree::error for a negative key or content refused
     */
    template <class It, std::enable_if_t<detail::is_entry_iterator<It>::value, int> = 0>
    Record(It first, It last) : Record()
    {
        set_all(first, last);
    }

    /** @brief As Record(first, last), in fixed mode. */
    template <class It, std::enable_if_t<detail::is_entry_iterator<It>::value, int> = 0>
    static Record fixed(It first, It last)
    {
        Record r = fixed();
        r.set_all(first, last);
        return r;
    }

    /** @brief Takes over a reference the caller holds to record `h` (may be null). */
    static Record adopt(PropHandle h) noexcept { return Record(h, detail::adopt_t{}); }

    /**
     * @brief Shares record `h` (may be null): adds a reference, given back by
     *        the destructor. An object at count 0 that nothing else holds is
     *        destroyed then.
     */
    static Record borrow(PropHandle h) noexcept
    {
        if (h)
            Property_AddRef(h);
        return Record(h, detail::adopt_t{});
    }

    /**
     * @brief A deep copy, mode included (Property_Assign).
     * @throws proptree::error PROP_E_OUTOFMEMORY when a string or buffer
     *         anywhere in the copy could not be had (the partial copy is
     *         given back, never handed out); std::bad_alloc
     */
    Record clone() const
    {
        Record copy;
        detail::check(Property_Assign(copy.h_, h_), "Property_Assign");
        return copy;
    }

    /** @brief True in fixed mode. */
    bool is_fixed() const
    {
        const PropResult r = Property_IsFixed(h_);
        if (r == PROP_E_INVALIDHANDLE)
            detail::fail(r, "Property_IsFixed");
        return r == 1;
    }

    /**
     * @brief The C count: the slot count in fixed mode, the key count in map
     *        mode, null slots and entries included.
     */
    std::uint64_t size() const
    {
        std::uint64_t n = 0;
        detail::check(Property_GetSize(h_, &n), "Property_GetSize");
        return n;
    }

    /** @brief True when size() is 0. */
    bool empty() const { return size() == 0; }

    /**
     * @brief The keys that hold a value, in ascending order, in both modes:
     *        null slots (fixed mode) and null entries are left out, so that
     *        get() succeeds for each; size() still counts them.
     */
    std::vector<std::uint64_t> keys() const;

    /** @brief True when `key` holds a value (present with a non-null handle). */
    bool contains(std::uint64_t key) const { return detail::stored_value(h_, key) != nullptr; }

    /**
     * @brief Reads the value under `key` as `T` (see Value::get()); with
     *        `T` = Value, the stored value object itself, shared.
     * @throws proptree::error PROP_E_INVALIDARG when the key holds no value
     *         (nothing is inserted) or its content is of another storage class
     */
    template <class T>
    T get(std::uint64_t key) const
    {
        const detail::where w = detail::at_key("Record::get", key);
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            detail::fail(PROP_E_INVALIDARG, w, "the key holds no value");
        return read<T>(v, w);
    }

    /**
     * @brief As get(), but an empty optional when the key holds no value.
     * @throws proptree::error PROP_E_INVALIDARG when the content is of
     *         another storage class
     */
    template <class T>
    std::optional<T> find(std::uint64_t key) const
    {
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            return std::nullopt;
        return read<T>(v, detail::at_key("Record::find", key));
    }

    /**
     * @brief Stores a new value holding `x` under `key` (see Value::set()),
     *        replacing what the key held. A Record, List or Array is stored
     *        as a private copy; use proptree::shared() to share it.
     * @throws proptree::error when the content is refused; the record is
     *         then unchanged
     */
    template <class T>
    void set(std::uint64_t key, const T& x)
    {
        Value v;
        detail::store(v.handle(), x, 0, false, detail::at_key("Record::set", key));
        put(key, v);
    }

    /**
     * @brief As set(key, x), with type id `id` (see Value::set(const T&, std::int32_t)).
     * @throws proptree::error PROP_E_INVALIDARG for an id that does not fit
     *         the storage class of `x`; the record is then unchanged
     */
    template <class T>
    void set(std::uint64_t key, const T& x, std::int32_t id)
    {
        Value v;
        detail::store(v.handle(), x, id, true, detail::at_key("Record::set", key));
        put(key, v);
    }

    /**
     * @brief Stores a new, empty record under `key`, as this record's own
     *        private copy (id 8), and answers a handle to the record now held
     *        there: what is stored through the handle is stored in this
     *        record's content, with nothing copied. The way to build nested
     *        data, top-down:
     *        @code
     *        proptree::Record order;
     *        proptree::Record customer = order.emplace_record(1);
     *        customer.set(1, "Ada");
     *        proptree::Array lines = order.emplace_array(2);
     *        lines.push_back(proptree::Record{{1, 3}, {2, "tea"}});
     *        @endcode
     *        set(key, record) stores a copy of a record already filled, so a
     *        structure built bottom-up that way is copied again at every level.
     *
     * Whatever `key` held is replaced. The handle shares the held record: it
     * keeps it alive after the key is overwritten or erased, but it is then
     * no longer part of this record.
     * @param key the key
     * @param fixed true for a fixed-mode record (dense small keys), false
     *        (the default) for map mode
     * @throws std::bad_alloc, or std::length_error for a fixed-mode key past
     *         the slot limit; this record is then unchanged and nothing is
     *         left allocated
     */
    Record emplace_record(std::uint64_t key, bool fixed = false);

    /**
     * @brief As emplace_record(), with a new, empty list (id 11): the List
     *        answered is the list now held under `key`.
     *
     * Defined with List (proptree/sequence.hpp, included by proptree.hpp).
     * @throws std::bad_alloc, std::length_error; the record is then unchanged
     */
    List emplace_list(std::uint64_t key);

    /**
     * @brief As emplace_record(), with a new, empty array (id 10): the Array
     *        answered is the array now held under `key`.
     *
     * Defined with Array (proptree/sequence.hpp, included by proptree.hpp).
     * @throws std::bad_alloc, std::length_error; the record is then unchanged
     */
    Array emplace_array(std::uint64_t key);

    /**
     * @brief The value object under `key`, shared (changing it changes the
     *        record's content).
     * @throws std::out_of_range when the key holds no value (absent, or a
     *         null slot or entry); nothing is inserted
     */
    Value at(std::uint64_t key) const
    {
        const PropHandle v = detail::stored_value(h_, key);
        if (!v)
            throw std::out_of_range("proptree: Record::at, key " + std::to_string(key) + ": the key holds no value");
        return Value::borrow(v);
    }

    class slot;

    /**
     * @brief The place of `key`: `r[key] = x` stores as set(key, x) does,
     *        `r[key].get<T>()` reads as get<T>(key) does but throws
     *        std::out_of_range for a key that holds no value, and a slot
     *        converts to the Value that at(key) answers. Nothing is inserted
     *        by reading. The slot shares the record.
     */
    slot operator[](std::uint64_t key);

    /** @brief As operator[], for reading only (a const slot cannot be assigned). */
    const slot operator[](std::uint64_t key) const;

    /**
     * @brief A forward iterator over the keys that hold a value, ascending,
     *        in both modes (null slots and entries are skipped), yielding
     *        `std::pair<std::uint64_t, Value>`: the key and the value object
     *        under it, shared.
     *
     * begin() reads the keys and their value objects at once; the walk then
     * goes over what it read, so keys stored or erased meanwhile do not
     * change it (a value changed in place shows, being the same object).
     */
    class iterator {
    public:
        /** @brief A forward iterator. */
        using iterator_category = std::forward_iterator_tag;
        /** @brief A key and the value object under it. */
        using value_type = std::pair<std::uint64_t, Value>;
        /** @brief Distance between positions. */
        using difference_type = std::ptrdiff_t;
        /** @brief Dereferencing gives the pair read by begin(). */
        using reference = const value_type&;
        /** @brief Pointer to the pair. */
        using pointer = const value_type*;

        /** @brief An end iterator. */
        iterator() noexcept = default;
        /** @brief The key and its value. */
        reference operator*() const noexcept { return (*entries_)[pos_]; }
        /** @brief The key and its value, for `it->first`, `it->second`. */
        pointer operator->() const noexcept { return &(*entries_)[pos_]; }
        /** @brief Steps to the next key. */
        iterator& operator++() noexcept
        {
            ++pos_;
            return *this;
        }
        /** @brief Steps to the next key, returning the former place. */
        iterator operator++(int) noexcept
        {
            iterator before = *this;
            ++pos_;
            return before;
        }
        /** @brief True for the same place of the same walk, or both at the end. */
        friend bool operator==(const iterator& a, const iterator& b) noexcept
        {
            const bool a_end = a.at_end();
            const bool b_end = b.at_end();
            if (a_end || b_end)
                return a_end == b_end;
            return a.entries_ == b.entries_ && a.pos_ == b.pos_;
        }
        /** @brief The opposite of ==. */
        friend bool operator!=(const iterator& a, const iterator& b) noexcept { return !(a == b); }

    private:
        friend class Record;
        explicit iterator(std::shared_ptr<const std::vector<value_type>> entries) noexcept
            : entries_(std::move(entries))
        {
        }
        bool at_end() const noexcept { return !entries_ || pos_ >= entries_->size(); }
        std::shared_ptr<const std::vector<value_type>> entries_;
        std::size_t pos_ = 0;
    };

    /** @brief The same as iterator: the record is not changed through it. */
    using const_iterator = iterator;

    /** @brief The first key that holds a value (see iterator). */
    iterator begin() const;
    /** @brief The end of every walk. */
    iterator end() const noexcept { return iterator(); }

    /**
     * @brief Stores the value object `v` itself under `key` (the record
     *        shares it; a null Value stores a null handle).
     */
    void put(std::uint64_t key, const Value& v)
    {
        detail::check(Property_SetValue(h_, key, v.handle()), detail::at_key("Property_SetValue", key), nullptr);
    }

    /**
     * @brief Removes `key` (fixed mode leaves a null slot); nothing happens
     *        for an absent key.
     */
    void erase(std::uint64_t key)
    {
        detail::check(Property_DeleteKey(h_, key), detail::at_key("Property_DeleteKey", key), nullptr);
    }

    /** @brief Removes every key. */
    void clear() { detail::check(Property_Clear(h_), "Property_Clear"); }

private:
    Record(PropHandle h, detail::adopt_t tag) noexcept : basic_handle(h, tag) {}

    // Each entry's content copied into a value of this record's own, as
    // set() stores it: an entry, or a list of them, may make several records,
    // and none may share a value with another.
    void put_all(const entry* first, const entry* last)
    {
        for (; first != last; ++first) {
            Value v;
            detail::store(v.handle(), first->value, 0, false, detail::at_key("Record", first->key));
            put(first->key, v);
        }
    }

    template <class It>
    void set_all(It first, It last)
    {
        for (; first != last; ++first) {
            const auto& pair = *first;
            set(detail::key_of(pair.first, "Record"), pair.second);
        }
    }

    // Stores under `key` a new value holding a private copy of `empty`, an
    // empty object of the kind of `id` (8, 10 or 11), and answers the copy
    // the value now holds, with no reference: this record keeps it alive.
    // The value is only stored once it holds the copy, so a failure on the
    // way leaves the record as it was and the value dies with its handle.
    PropHandle emplace_copy(std::uint64_t key, PropHandle empty, std::int32_t id, const char* op)
    {
        const detail::where w = detail::at_key(op, key);
        Value v;
        detail::check(PropValue_SetValue(v.handle(), id, &empty, sizeof empty), w, "PropValue_SetValue");
        PropHandle held = nullptr;
        if (id == PROP_TYPE_RECORD_COPY)
            detail::check(PropValue_GetAsVarProp(v.handle(), &held), w, "PropValue_GetAsVarProp");
        else if (id == PROP_TYPE_LIST_COPY)
            detail::check(PropValue_GetAsVarPropList(v.handle(), &held), w, "PropValue_GetAsVarPropList");
        else
            detail::check(PropValue_GetAsVarPropArray(v.handle(), &held), w, "PropValue_GetAsVarPropArray");
        detail::check(Property_SetValue(h_, key, v.handle()), w, "Property_SetValue");
        return held;
    }

    static PropHandle create(PropBool fixed)
    {
        PropHandle h = nullptr;
        detail::check(Property_Create(&h, fixed), "Property_Create");
        Property_AddRef(h);
        return h;
    }

    template <class T>
    static T read(PropHandle v, const detail::where& w)
    {
        if constexpr (std::is_same_v<T, Value>) {
            return Value::borrow(v);
        } else {
            static_assert(detail::is_readable<T>, "no reading of this type");
            return detail::read<T>(v, w);
        }
    }
};

inline std::vector<std::uint64_t> Record::keys() const
{
    std::vector<std::uint64_t> out;
    for (const auto& e : detail::present_entries(h_))
        out.push_back(e.first);
    return out;
}

inline Record Record::emplace_record(std::uint64_t key, bool fixed)
{
    const Record empty = fixed ? Record::fixed() : Record();
    return Record::borrow(emplace_copy(key, empty.handle(), PROP_TYPE_RECORD_COPY, "Record::emplace_record"));
}

inline Record::iterator Record::begin() const
{
    auto entries = std::make_shared<std::vector<iterator::value_type>>();
    for (const auto& e : detail::present_entries(h_))
        entries->emplace_back(e.first, Value::borrow(e.second));
    return iterator(std::move(entries));
}

/**
 * @brief The place of one key of a record, from Record::operator[]: assign
 *        to store, get<T>() to read; it shares the record.
 */
class Record::slot {
public:
    /** @brief Stores `x` under the key, as Record::set(key, x) does. */
    template <class T>
    slot& operator=(const T& x)
    {
        record_.set(key_, x);
        return *this;
    }

    /**
     * @brief `r[a] = r[b]`: stores a copy of the content under the other
     *        slot's key, as set(key, other.value()) does.
     * @throws std::out_of_range when the other key holds no value
     */
    slot& operator=(const slot& other)
    {
        const Value v = other.value();
        record_.set(key_, v);
        return *this;
    }

    /** @brief A slot of the same record and key. */
    slot(const slot&) = default;

    /**
     * @brief Reads the content as `T`, as Record::get<T>(key) does.
     * @throws std::out_of_range when the key holds no value (nothing is
     *         inserted); proptree::error as get() throws otherwise
     */
    template <class T>
    T get() const
    {
        value(); // the key must hold a value
        return record_.get<T>(key_);
    }

    /** @brief The value object under the key (Record::at). @throws std::out_of_range */
    Value value() const { return record_.at(key_); }

    /** @brief The value object under the key (Record::at). @throws std::out_of_range */
    operator Value() const { return value(); }

    /** @brief The key. */
    std::uint64_t key() const noexcept { return key_; }

private:
    friend class Record;
    slot(const Record& record, std::uint64_t key) : record_(record), key_(key) {}
    Record record_;
    std::uint64_t key_;
};

inline Record::slot Record::operator[](std::uint64_t key) { return slot(*this, key); }

inline const Record::slot Record::operator[](std::uint64_t key) const { return slot(*this, key); }

/** @} */

} // namespace proptree

namespace std {

/** @addtogroup layer_record
 *  @{ */

/** @brief Hashes a Record by the object it names. */
template <>
struct hash<proptree::Record> {
    /** @brief The hash of the handle. */
    std::size_t operator()(const proptree::Record& r) const noexcept { return std::hash<PropHandle>()(r.handle()); }
};

/** @} */

} // namespace std

#endif // PROPTREE_RECORD_HPP
