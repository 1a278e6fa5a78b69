#include "variant/property.h"

#include <algorithm>
#include <iterator>
#include <memory>
#include <new>
#include <stdexcept>

#include "variant/copy.h"
#include "variant/destroy.h"

namespace orvane::variant {

// A record taken apart by a destruction is empty by now.
PropertyInnerObject::~PropertyInnerObject()
{
    if (!slots_.empty() || !map_.empty())
        ClearContents();
}

PropResult PropertyInnerObject::GetSize(uint64_t* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = Fixed() ? slots_.size() : map_.size();
    return PROP_S_OK;
}

PropResult PropertyInnerObject::IsKeyExists(uint64_t key) const noexcept
{
    bool present = Fixed() ? key < slots_.size() && slots_[key] != nullptr : map_.count(key) != 0;
    return present ? PROP_S_OK : PROP_E_INVALIDARG;
}

// Grows the slot array to `count` null-filled slots, geometrically unless
// `exact`, and leaves it untouched when that cannot be done.
void PropertyInnerObject::GrowSlots(uint64_t count, bool exact)
{
    // The vector's own limit is below the slot limit on every platform, so
    // growth within both takes one test.
    if (count > slots_.max_size()) {
        if (count > kMaxSlots)
            throw std::length_error("vector<T> too long");
        throw std::bad_alloc();
    }
    const uint64_t capacity = slots_.capacity();
    if (count > capacity) {
        uint64_t want = count;
        if (!exact)
            want = std::min<uint64_t>(std::max<uint64_t>({count, capacity + capacity / 2, 8}),
                                      std::min<uint64_t>(kMaxSlots, slots_.max_size()));
        slots_.reserve(want);
    }
    if (count == slots_.size() + 1)
        slots_.push_back(nullptr); // one more key, the usual step: no fill loop
    else
        slots_.resize(count); // value-initialised: null
}

// One search: the lower bound is also the hint for the insertion. The map
// keeps its first node at hand, so reads of the smallest key (a record's id,
// the usual sort key) need no descent; a store looks at the last key first,
// so keys that arrive in ascending order need none either.
PropertyInnerObject::KeyMap::iterator PropertyInnerObject::FindOrInsert(uint64_t key, bool storing)
{
    KeyMap::iterator it;
    if (map_.empty() || (storing && key > std::prev(map_.end())->first))
        it = map_.end();
    else if (key <= map_.begin()->first)
        it = map_.begin();
    else
        it = map_.lower_bound(key);
    if (it != map_.end() && it->first == key)
        return it;
    if (map_.size() >= map_.max_size())
        throw std::length_error("map/set<T> too long");
    return map_.emplace_hint(it, key, nullptr);
}

// Stores before it releases, and touches nothing after the release: giving
// back the old value may end an object graph that includes this record.
PropResult PropertyInnerObject::SetValueInGeneral(uint64_t key, PropHandle value)
{
    PropHandle* entry;
    if (Fixed()) {
        if (key >= slots_.size()) {
            if (key >= kMaxSlots)
                throw std::length_error("vector<T> too long");
            GrowSlots(key + 1, false);
        }
        entry = &slots_[key];
    } else if (map_.size() < map_.max_size()) {
        // The end hint checks the last key first, so keys that arrive in
        // ascending order (how records are built) are placed without a
        // search; any other key takes one descent, and a node is made only
        // when the key is absent. (insert with a value_type, not emplace_hint,
        // which would make the node before it knows.)
        entry = &map_.insert(map_.end(), KeyMap::value_type(key, nullptr))->second;
    } else {
        // At the map's limit an existing key still stores; a new one throws.
        entry = &FindOrInsert(key, true)->second;
    }
    PropHandle old = *entry;
    AddRefHandle(value);
    *entry = value;
    ReleaseHandle(old);
    return PROP_S_OK;
}

// A hit, the usual read, finds its entry here, in a function of its own
// with no call but the tail call to the miss: it pays none of the register
// saves the insertion path needs. GetValue has already tried the first node.
PropResult PropertyInnerObject::GetMapValue(uint64_t key, PropHandle* out)
{
    // A walk reads each key its cursor has just handed out: the newest
    // cursor's entry answers that read without a descent. A cursor never
    // dangles (a deleted entry detaches it to end(), Clear and Assign park
    // it there), so one standing on a node may be read; only the newest is
    // tried, so that a table grown by enumerations never ended costs nothing.
    if (!map_cursors_.empty()) {
        const KeyMap::iterator at = map_cursors_.back().pos;
        if (at != map_.end() && at->first == key) {
            *out = at->second;
            return PROP_S_OK;
        }
    }
    const KeyMap::iterator it = map_.lower_bound(key);
    if (it != map_.end() && it->first == key) {
        *out = it->second;
        return PROP_S_OK;
    }
    return GetAbsentMapValue(key, out);
}

// A read of an absent key stores a null entry for it.
PropResult PropertyInnerObject::GetAbsentMapValue(uint64_t key, PropHandle* out)
{
    *out = FindOrInsert(key, false)->second;
    return PROP_S_OK;
}

PropResult PropertyInnerObject::DeleteKey(uint64_t key) noexcept
{
    PropHandle old = nullptr;
    if (Fixed()) {
        if (key >= slots_.size())
            return PROP_S_OK;
        old = slots_[key];
        slots_[key] = nullptr;
    } else {
        auto it = map_.find(key);
        if (it == map_.end())
            return PROP_S_OK;
        for (MapCursor& c : map_cursors_) {
            if (!c.detached && c.pos == it)
                c = MapCursor{map_.end(), key, true};
        }
        old = it->second;
        map_.erase(it);
    }
    ReleaseHandle(old);
    return PROP_S_OK;
}

void PropertyInnerObject::ClearContents() noexcept
{
    if (Fixed()) {
        for (PropHandle h : slots_)
            ReleaseHandle(h);
        slots_.clear();
    } else {
        for (auto& entry : map_)
            ReleaseHandle(entry.second);
        map_.clear();
    }
}

void PropertyInnerObject::ParkMapCursors() noexcept
{
    for (MapCursor& c : map_cursors_)
        c = MapCursor{map_.end(), 0, false};
}

PropResult PropertyInnerObject::Clear() noexcept
{
    Hold self(this);
    ClearContents();
    ParkMapCursors();
    return PROP_S_OK;
}

PropResult PropertyInnerObject::EnumKeysBegin(uint64_t* index, uint64_t* first)
{
    if (!index || !first)
        return PROP_E_INVALIDARG;
    ++active_enums_;
    if (Fixed()) {
        *index = slot_cursors_.size();
        slot_cursors_.push_back(0);
        *first = 0;
        return slots_.empty() ? PROP_E_EMPTY : PROP_S_OK;
    }
    *index = map_cursors_.size();
    map_cursors_.push_back(MapCursor{map_.begin(), 0, false});
    *first = map_.empty() ? 0 : map_.begin()->first;
    return map_.empty() ? PROP_E_EMPTY : PROP_S_OK;
}

PropResult PropertyInnerObject::EnumKeysNext(uint64_t index, uint64_t* key) noexcept
{
    if (!key)
        return PROP_E_INVALIDARG;
    if (Fixed()) {
        if (index >= slot_cursors_.size())
            return PROP_E_INVALIDARG;
        const uint64_t next = ++slot_cursors_[index];
        if (next >= slots_.size())
            return PROP_S_NOMORE;
        *key = next;
        return PROP_S_OK;
    }
    if (index >= map_cursors_.size())
        return PROP_E_INVALIDARG;
    MapCursor& c = map_cursors_[index];
    if (c.detached)
        c = MapCursor{map_.upper_bound(c.key), 0, false};
    else if (c.pos != map_.end())
        ++c.pos;
    if (c.pos == map_.end())
        return PROP_S_NOMORE;
    *key = c.pos->first;
    return PROP_S_OK;
}

PropResult PropertyInnerObject::EnumKeysEnd(uint64_t index) noexcept
{
    if (active_enums_ == 0)
        return PROP_S_OK;
    if (--active_enums_ == 0) {
        // Storage stays for the next walk.
        slot_cursors_.clear();
        map_cursors_.clear();
        return PROP_S_OK;
    }
    if (Fixed()) {
        if (index < slot_cursors_.size())
            slot_cursors_[index] = ~uint64_t(0);
    } else if (index < map_cursors_.size()) {
        map_cursors_[index] = MapCursor{map_.end(), 0, false};
    }
    return PROP_S_OK;
}

PropResult PropertyInnerObject::Assign(PropHandle source)
{
    return AssignFrom(*this, source);
}

PropResult PropertyInnerObject::CopyFrom(const PropertyInnerObject& source)
{
    CopyCursor cursor;
    CopyBegin(source, cursor);
    while (PropHandle from = CopyNext(source, cursor))
        CopyAttach(NewCopyOf(from, cursor.lost), cursor);
    return cursor.lost ? PROP_E_OUTOFMEMORY : PROP_S_OK;
}

void PropertyInnerObject::CopyBegin(const PropertyInnerObject& source, CopyCursor& cursor)
{
    // A new record, usually: nothing to give back, no enumeration to carry.
    if (!slots_.empty() || !map_.empty() || !slot_cursors_.empty() || !map_cursors_.empty())
        TakeShapeOf(source);
    SetFixedMode(source.Fixed());
    // A fixed-mode copy leaves the source's map alone: its header is on a
    // line of the record that nothing else of the copy reads.
    cursor.index = 0;
    if (source.Fixed())
        GrowSlots(source.slots_.size(), true);
    else
        cursor.pos = source.map_.begin();
}

void PropertyInnerObject::TakeShapeOf(const PropertyInnerObject& source)
{
    // Open enumerations carry over a change of mode, standing at the end of
    // the new content. The new table is sized first, so that a failure there
    // leaves this record as it was.
    const bool was_fixed = Fixed();
    const bool to_fixed = source.Fixed();
    if (was_fixed && !to_fixed)
        map_cursors_.reserve(slot_cursors_.size());
    else if (!was_fixed && to_fixed)
        slot_cursors_.reserve(map_cursors_.size());

    ClearContents();

    if (was_fixed && !to_fixed) {
        map_cursors_.assign(slot_cursors_.size(), MapCursor{map_.end(), 0, false});
        slot_cursors_.clear();
    } else if (!was_fixed && to_fixed) {
        // One step before the end: the next step answers "no more" and
        // reaches slots added later.
        slot_cursors_.assign(map_cursors_.size(), uint64_t(source.slots_.size()) - 1);
        map_cursors_.clear();
    } else if (!to_fixed) {
        ParkMapCursors();
    }
}

// Fixed mode has its own loop: the slots are null-filled already, so a
// plain value's copy goes straight to its place, with no per-item return to
// the shared step (which map mode takes).
PropHandle PropertyInnerObject::CopyNext(const PropertyInnerObject& source, CopyCursor& cursor)
{
    if (!Fixed())
        return CopyNextNested(*this, source, cursor);
    // The tables are read afresh after each copy, not kept in locals:
    // copying a shared handle runs a foreign object's AddRef hook, which may
    // store into either record.
    uint64_t i = cursor.index;
    for (; i < source.slots_.size(); ++i) {
        const PropHandle from = source.slots_[i];
        if (!from)
            continue;
        PropHandle leaf = NewLeafCopy(from, cursor.lost);
        if (!leaf) {
            cursor.index = i;
            return from;
        }
        slots_[i] = leaf;
        AddRefHandle(leaf);
    }
    cursor.index = i;
    return nullptr;
}

inline PropHandle PropertyInnerObject::NextToCopy(const PropertyInnerObject& source, CopyCursor& cursor)
{
    for (; cursor.pos != source.map_.end(); ++cursor.pos) {
        if (cursor.pos->second)
            return cursor.pos->second;
        map_.emplace_hint(map_.end(), cursor.pos->first, nullptr);
    }
    return nullptr;
}

void PropertyInnerObject::CopyAttachToMap(PropHandle copy, CopyCursor& cursor)
{
    try {
        map_.emplace_hint(map_.end(), cursor.pos->first, copy);
    } catch (...) {
        DiscardCopy(copy);
        throw;
    }
    ++cursor.pos;
    AddRefHandle(copy);
}

} // namespace orvane::variant

namespace orvane::variant {

// Each handle is taken out of its place before it is given back, so the
// destructor finds nothing more to give back; the map's nodes then go in one
// sweep, without the rebalancing of erasing them one by one. The place the
// loop stopped at is stored only when it stops early: the word that keeps it
// is on a line of the record that the usual destruction never touches.
ReferenceCounter* PropertyInnerObject::ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept
{
    if (Fixed()) {
        PropHandle* const slots = slots_.data();
        const uint64_t n = slots_.size();
        uint64_t i = first ? 0 : destroy_slot_;
        if (i < n && IsPendingValue(slots[i])) // only where the loop stopped
            FinishPendingValue(slots[i++]);
        for (; i < n; ++i) {
            if (ReferenceCounter* dying = ReleaseSlotDeep(slots[i], top, depth)) {
                destroy_slot_ = IsPendingValue(slots[i]) ? i : i + 1;
                return dying;
            }
        }
        slots_.clear();
        return nullptr;
    }
    KeyMap::iterator pos = first ? map_.begin() : destroy_pos_;
    if (pos != map_.end() && IsPendingValue(pos->second))
        FinishPendingValue((pos++)->second);
    while (pos != map_.end()) {
        ReferenceCounter* dying = ReleaseSlotDeep(pos->second, top, depth);
        if (!IsPendingValue(pos->second))
            ++pos;
        if (dying) {
            new (&destroy_pos_) KeyMap::iterator(pos);
            return dying;
        }
    }
    map_.clear();
    return nullptr;
}

ReferenceCounter* PropertyInnerObject::TakeItselfApart(ReferenceCounter*& top, int depth) noexcept
{
    return TakeApartHere(*this, top, depth);
}

} // namespace orvane::variant
