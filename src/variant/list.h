// The list: a ring of nodes through a sentinel, with a position cache and
// enumeration cursors.
#pragma once

#include <vector>

#include "core/object.h"

namespace orvane::variant {

class PropertyListInnerObject final : public ReferenceCounter, public PointerHandleObject {
public:
    // What an export or a copy that needs this class tests a handle against.
    static constexpr Kind kKind = Kind::List;

    PropertyListInnerObject() noexcept;
    ~PropertyListInnerObject() override;

    PropResult GetSize(uint64_t* out) const noexcept;
    PropResult Clear() noexcept;
    PropResult GetFirstItem(PropHandle* out) const noexcept;
    PropResult GetLastItem(PropHandle* out) const noexcept;
    PropResult PushFront(PropHandle item);
    PropResult PushBack(PropHandle item);
    PropResult GetItemAt(uint64_t pos, PropHandle* out) noexcept;
    PropResult SetItemAt(uint64_t pos, PropHandle item) noexcept;
    PropResult EraseAt(uint64_t pos) noexcept;

    PropResult EnumItemBegin(uint64_t* index, PropHandle* first);
    PropResult EnumItemNext(uint64_t index, PropHandle* item) noexcept;
    PropResult EnumItemEnd(uint64_t index) noexcept;
    PropResult Erase(uint64_t index) noexcept;

    PropResult Sort(PropCompareFn less) noexcept;
    PropResult Assign(PropHandle source);

    // The list copy: a new record per non-null source item, nulls kept.
    // PROP_E_OUTOFMEMORY when a value's buffer at any depth could not be had
    // (that value is stored empty, the copy goes on).
    PropResult CopyFrom(const PropertyListInnerObject& source);

private:
    struct Node;

public:
    // The list copy in steps, for NewCopyOf (as the record's).
    struct CopyCursor {
        const Node* node = nullptr;
        bool lost = false; // a value's buffer could not be had
    };
    void CopyBegin(const PropertyListInnerObject& source, CopyCursor& cursor) noexcept;
    PropHandle CopyNext(const PropertyListInnerObject& source, CopyCursor& cursor);
    // The next stored handle to copy, null entries stored on the way.
    PropHandle NextToCopy(const PropertyListInnerObject& source, CopyCursor& cursor);
    void CopyAttach(PropHandle copy, CopyCursor& cursor);

    // Destruction in steps (see DestroyGraph): ReleaseUntilDying gives back
    // the held handles in the order Clear gives them back, from the start
    // when `first`, else from where it stopped, taking apart at once, up to
    // `depth` levels down, what dies with them, until one must be taken apart
    // on the work list (`top`), which it answers; null when everything is
    // given back.
    ReferenceCounter* ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept;
    // TakeApart (see destroy.h) for this kind, beside its loop.
    ReferenceCounter* TakeItselfApart(ReferenceCounter*& top, int depth) noexcept;

private:
    struct Node {
        Node* next;
        Node* prev;
        PropHandle item;
    };

    void ClearContents() noexcept;
    void Insert(Node* before, PropHandle item);
    Node* Lookup(uint64_t pos) noexcept;
    void Unlink(Node* node) noexcept;
    void MoveBefore(Node* first, Node* last, Node* before) noexcept;
    Node* SortRange(Node* before, uint64_t n, PropCompareFn less) noexcept;

    std::vector<Node*> cursors_;
    Node sentinel_;
    uint64_t count_ = 0;
    Node* cached_;
    uint64_t cached_index_ = 0;
    bool cache_valid_ = false;
    uint64_t active_enums_ = 0;
};

} // namespace orvane::variant
