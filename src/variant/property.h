// The record: values under 64-bit keys, in a slot array or an ordered map.
#pragma once

#include <cassert>
#include <map>
#include <new>
#include <vector>

#include "core/object.h"

namespace orvane::variant {

class PropertyInnerObject final : public ReferenceCounter, public PointerHandleObject {
public:
    // What an export or a copy that needs this class tests a handle against.
    static constexpr Kind kKind = Kind::Record;

    explicit PropertyInnerObject(PropBool fixed) noexcept : ReferenceCounter(kKind)
    {
        SetFixedMode(fixed != 0);
        assert(HandleLayoutHolds(this));
    }
    ~PropertyInnerObject() override;

    PropResult GetSize(uint64_t* out) const noexcept;
    PropResult IsFixed() const noexcept { return Fixed() ? 1u : 0u; }
    PropResult IsKeyExists(uint64_t key) const noexcept;
    // Inline: the next key of a fixed-mode record with room is how records
    // fill (nothing to give back, nothing to allocate); every other store
    // takes the general path.
    PropResult SetValue(uint64_t key, PropHandle value)
    {
        if (Fixed() && key == slots_.size() && slots_.size() != slots_.capacity()) {
            AddRefHandle(value);
            slots_.push_back(value);
            return PROP_S_OK;
        }
        return SetValueInGeneral(key, value);
    }
    // Inline: a fixed-mode read is the hot path of lookups and sorts.
    PropResult GetValue(uint64_t key, PropHandle* out)
    {
        if (!out)
            return PROP_E_INVALIDARG;
        // The fixed-mode read stays the straight path, with no jump taken;
        // the map-mode read below takes one, as its call always did.
        if (ORVANE_LIKELY(Fixed())) {
            *out = key < slots_.size() ? slots_[key] : nullptr;
            return PROP_S_OK;
        }
        // Inline: the smallest key (a record's id, the usual sort key) is the
        // first node, which the map's header points to.
        const KeyMap::iterator first = map_.begin();
        if (first != map_.end() && first->first == key) {
            *out = first->second;
            return PROP_S_OK;
        }
        return GetMapValue(key, out);
    }
    // Steps of the read-ahead of a walk over many records (see the array's
    // ReadAhead). For fixed-mode records: the slot table, then the values
    // its first slots hold. For map-mode records: the memory the map's
    // nodes lie in, values and their content with them where they were
    // made between those nodes.
    void PrefetchTable() const noexcept;
    void PrefetchValues() const noexcept;
    void PrefetchMapNodes() const noexcept;
    PropResult DeleteKey(uint64_t key) noexcept;
    PropResult Clear() noexcept;

    PropResult EnumKeysBegin(uint64_t* index, uint64_t* first);
    PropResult EnumKeysNext(uint64_t index, uint64_t* key) noexcept;
    PropResult EnumKeysEnd(uint64_t index) noexcept;

    PropResult Assign(PropHandle source);

    // The record copy: this record takes the source's mode and a new value of
    // its own for each value the source stores. On an exception it keeps what
    // was copied so far. A value whose buffer, at any depth, could not be had
    // is stored empty and the copy goes on to the next key; the answer is then
    // PROP_E_OUTOFMEMORY.
    PropResult CopyFrom(const PropertyInnerObject& source);

    // The record copy in steps, for NewCopyOf: CopyBegin empties this record
    // and gives it the source's shape; CopyNext stores null entries and the
    // copies of plain values itself and answers the next stored handle that
    // holds nested objects (null at the end); CopyAttach stores the copy made
    // of it, and gives the copy back if that fails.
    struct CopyCursor {
        uint64_t index = 0;
        std::map<uint64_t, PropHandle>::const_iterator pos;
        bool lost = false; // a value's buffer could not be had
    };
    void CopyBegin(const PropertyInnerObject& source, CopyCursor& cursor);
    PropHandle CopyNext(const PropertyInnerObject& source, CopyCursor& cursor);
    // The next stored handle to copy, null entries stored on the way (map
    // mode: fixed mode's CopyNext has its own loop).
    PropHandle NextToCopy(const PropertyInnerObject& source, CopyCursor& cursor);
    // Inline: a fixed-mode slot is where most copied items go.
    void CopyAttach(PropHandle copy, CopyCursor& cursor)
    {
        if (!Fixed())
            return CopyAttachToMap(copy, cursor);
        slots_[cursor.index++] = copy;
        AddRefHandle(copy);
    }

    bool Fixed() const noexcept { return FixedMode(); }

    // Destruction in steps (see DestroyGraph): ReleaseUntilDying gives back
    // the held handles in the order Clear gives them back, from the start
    // when `first`, else from where it stopped, taking apart at once, up to
    // `depth` levels down, what dies with them, until one must be taken apart
    // on the work list (`top`), which it answers; null when everything is
    // given back.
    ReferenceCounter* ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept;
    // TakeApart (see destroy.h) for this kind, beside its loop.
    ReferenceCounter* TakeItselfApart(ReferenceCounter*& top, int depth) noexcept;

    // The largest slot count of fixed mode.
    static constexpr uint64_t kMaxSlots = (uint64_t(1) << 61) - 1;

private:
    using KeyMap = std::map<uint64_t, PropHandle>;

    // A map-mode cursor stands on the entry it returned last, or at end().
    // When that entry is erased the cursor is detached and remembers the key,
    // so its next step resumes above it instead of following a freed node.
    struct MapCursor {
        KeyMap::iterator pos;
        uint64_t key;
        bool detached;
    };

    PropResult GetMapValue(uint64_t key, PropHandle* out);
    ORVANE_NOINLINE PropResult GetAbsentMapValue(uint64_t key, PropHandle* out);
    void CopyAttachToMap(PropHandle copy, CopyCursor& cursor);
    // CopyBegin's part for a record that holds or enumerates anything: it
    // empties the record and carries its enumerations over to the new mode.
    void TakeShapeOf(const PropertyInnerObject& source);
    PropResult SetValueInGeneral(uint64_t key, PropHandle value);
    void ClearContents() noexcept;
    void GrowSlots(uint64_t count, bool exact);
    KeyMap::iterator FindOrInsert(uint64_t key, bool storing);
    void ParkMapCursors() noexcept;

    // What every read touches comes first, next to the counter (which also
    // holds the mode).
    std::vector<PropHandle> slots_;
    std::vector<MapCursor> map_cursors_;
    std::vector<uint64_t> slot_cursors_;
    KeyMap map_;
    // A dying record has no enumerations, so the same word keeps how far its
    // destruction has come: a slot index, or a position in the map.
    union {
        uint64_t active_enums_ = 0;
        uint64_t destroy_slot_;
        KeyMap::iterator destroy_pos_;
    };
};

} // namespace orvane::variant
