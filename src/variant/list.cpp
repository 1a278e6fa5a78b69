#include "variant/list.h"

#include <cassert>
#include <stdexcept>

#include "variant/copy.h"
#include "variant/destroy.h"

namespace orvane::variant {

namespace {
// The largest item count a list can index with its 64-bit positions while
// its nodes still fit in memory.
constexpr uint64_t kMaxItems = ~uint64_t(0) / 24;
} // namespace

PropertyListInnerObject::PropertyListInnerObject() noexcept
    : ReferenceCounter(kKind), sentinel_{&sentinel_, &sentinel_, nullptr}, cached_(&sentinel_)
{
    assert(HandleLayoutHolds(this));
}

PropertyListInnerObject::~PropertyListInnerObject() { ClearContents(); }

PropResult PropertyListInnerObject::GetSize(uint64_t* out) const noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    *out = count_;
    return PROP_S_OK;
}

void PropertyListInnerObject::ClearContents() noexcept
{
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next)
        ReleaseHandle(n->item);
    cache_valid_ = false;
    Node* n = sentinel_.next;
    sentinel_.next = sentinel_.prev = &sentinel_;
    count_ = 0;
    while (n != &sentinel_) {
        Node* next = n->next;
        delete n;
        n = next;
    }
}

PropResult PropertyListInnerObject::Clear() noexcept
{
    Hold self(this);
    ClearContents();
    for (Node*& c : cursors_)
        c = &sentinel_;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::GetFirstItem(PropHandle* out) const noexcept
{
    if (!out || count_ == 0)
        return PROP_E_INVALIDARG;
    *out = sentinel_.next->item;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::GetLastItem(PropHandle* out) const noexcept
{
    if (!out || count_ == 0)
        return PROP_E_INVALIDARG;
    *out = sentinel_.prev->item;
    return PROP_S_OK;
}

void PropertyListInnerObject::Insert(Node* before, PropHandle item)
{
    if (count_ >= kMaxItems)
        throw std::length_error("list<T> too long");
    Node* n = new Node{before, before->prev, item};
    before->prev->next = n;
    before->prev = n;
    ++count_;
    AddRefHandle(item);
}

PropResult PropertyListInnerObject::PushFront(PropHandle item)
{
    Insert(sentinel_.next, item);
    cache_valid_ = false;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::PushBack(PropHandle item)
{
    Insert(&sentinel_, item);
    return PROP_S_OK;
}

// Walks from the nearest of the cached node, the first item and the sentinel;
// on a tie the ends win, and the front wins over the back.
PropertyListInnerObject::Node* PropertyListInnerObject::Lookup(uint64_t pos) noexcept
{
    if (pos >= count_)
        return &sentinel_;
    const uint64_t after = count_ - 1 - pos;
    Node* n;
    if (cache_valid_) {
        const uint64_t c = cached_index_;
        const uint64_t d = c > pos ? c - pos : pos - c;
        if (d < pos && d < after) {
            n = cached_;
            if (c < pos)
                for (uint64_t i = 0; i < d; ++i)
                    n = n->next;
            else
                for (uint64_t i = 0; i < d; ++i)
                    n = n->prev;
            goto found;
        }
    }
    if (pos <= after) {
        n = sentinel_.next;
        for (uint64_t i = 0; i < pos; ++i)
            n = n->next;
    } else {
        n = &sentinel_;
        for (uint64_t i = 0; i < count_ - pos; ++i)
            n = n->prev;
    }
found:
    cached_ = n;
    cached_index_ = pos;
    cache_valid_ = true;
    return n;
}

PropResult PropertyListInnerObject::GetItemAt(uint64_t pos, PropHandle* out) noexcept
{
    if (!out)
        return PROP_E_INVALIDARG;
    Node* n = Lookup(pos);
    if (n == &sentinel_)
        return PROP_E_INVALIDARG;
    *out = n->item;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::SetItemAt(uint64_t pos, PropHandle item) noexcept
{
    Node* n = Lookup(pos);
    if (n == &sentinel_)
        return PROP_E_INVALIDARG;
    PropHandle old = n->item;
    AddRefHandle(item);
    n->item = item;
    ReleaseHandle(old);
    return PROP_S_OK;
}

// Unlinks and frees a node; cursors standing on it step back to the node
// before it, so their next step gives the item that followed.
void PropertyListInnerObject::Unlink(Node* node) noexcept
{
    for (Node*& c : cursors_)
        if (c == node)
            c = node->prev;
    node->prev->next = node->next;
    node->next->prev = node->prev;
    delete node;
    --count_;
}

// The release comes last and nothing is touched after it: giving back the
// item may end an object graph that includes this list.
PropResult PropertyListInnerObject::EraseAt(uint64_t pos) noexcept
{
    Node* n = Lookup(pos);
    if (n == &sentinel_)
        return PROP_E_INVALIDARG;
    PropHandle item = n->item;
    if (!item)
        return PROP_E_INVALIDHANDLE;
    if (n->next == &sentinel_)
        cache_valid_ = false;
    else
        cached_ = n->next; // the successor now stands at the cached index
    Unlink(n);
    ReleaseHandle(item);
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::EnumItemBegin(uint64_t* index, PropHandle* first)
{
    if (!index || !first)
        return PROP_E_INVALIDARG;
    ++active_enums_;
    *index = cursors_.size();
    if (cursors_.size() >= cursors_.max_size())
        throw std::length_error("vector<T> too long");
    cursors_.push_back(sentinel_.next);
    if (count_ == 0)
        return PROP_E_NOMOREITEMS;
    *first = sentinel_.next->item;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::EnumItemNext(uint64_t index, PropHandle* item) noexcept
{
    if (!item || index >= cursors_.size())
        return PROP_E_INVALIDARG;
    Node* n = cursors_[index] = cursors_[index]->next;
    if (n == &sentinel_)
        return PROP_E_NOMOREITEMS;
    *item = n->item;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::EnumItemEnd(uint64_t index) noexcept
{
    if (active_enums_ == 0)
        return PROP_S_OK;
    if (--active_enums_ == 0)
        cursors_.clear(); // storage stays for the next walk
    else if (index < cursors_.size())
        cursors_[index] = &sentinel_;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::Erase(uint64_t index) noexcept
{
    if (index >= cursors_.size())
        return PROP_E_INVALIDARG;
    Node* n = cursors_[index];
    if (n == &sentinel_)
        return PROP_E_NOMOREITEMS;
    PropHandle item = n->item;
    if (!item)
        return PROP_E_INVALIDHANDLE;
    Node* next = n->next;
    Unlink(n);
    cursors_[index] = next;
    cache_valid_ = false;
    ReleaseHandle(item);
    return PROP_S_OK;
}

// Moves the run of nodes from `first` to `last` from where it stands to just
// before `before`.
void PropertyListInnerObject::MoveBefore(Node* first, Node* last, Node* before) noexcept
{
    first->prev->next = last->next;
    last->next->prev = first->prev;
    first->prev = before->prev;
    last->next = before;
    before->prev->next = first;
    before->prev = last;
    cache_valid_ = false; // positions have changed under the cache
}

// Sorts the n (>= 1) nodes that follow `before` and returns the node after
// them. The first half is sorted, then the second; then each run of the
// second half's nodes that goes before the first half's next candidate is
// moved in front of it in one step. Recursion depth is log2(n).
PropertyListInnerObject::Node* PropertyListInnerObject::SortRange(Node* before, uint64_t n,
                                                                  PropCompareFn less) noexcept
{
    if (n == 1)
        return before->next->next;
    Node* const second = SortRange(before, n / 2, less);
    Node* const last_of_first = second->prev;
    Node* const end = SortRange(last_of_first, n - n / 2, less);
    Node* a = before->next;        // the first half's next candidate
    Node* b = last_of_first->next; // the second half's; [a, b) is what is left of the first half
    while (a != b && b != end) {
        if (!less(b->item, a->item)) {
            a = a->next;
            continue;
        }
        Node* const first = b;
        b = b->next;
        while (b != end && less(b->item, a->item))
            b = b->next;
        MoveBefore(first, b->prev, a);
        if (b != end)
            a = a->next; // b was asked about and does not go before a
    }
    return end;
}

// Stable merge sort that relinks the nodes. Each question asks whether the
// later item goes before the earlier one, and only a yes moves it. Between
// two questions the list is whole: every node is linked in both directions
// exactly once, so reads from the ordering function walk a valid list and,
// whatever the answers, every node stays in the list exactly once.
PropResult PropertyListInnerObject::Sort(PropCompareFn less) noexcept
{
    if (!less)
        return PROP_E_INVALIDARG;
    if (count_ < 2)
        return PROP_S_OK;
    // The ordering function may give back the last reference to this list;
    // it lives until the sort is over. While the mark stands, every call that
    // would change the list is refused (see Change).
    Hold self(this);
    SortingScope sorting(*this);
    SortRange(&sentinel_, count_, less);
    cache_valid_ = false;
    return PROP_S_OK;
}

PropResult PropertyListInnerObject::Assign(PropHandle source)
{
    return AssignFrom(*this, source);
}

PropResult PropertyListInnerObject::CopyFrom(const PropertyListInnerObject& source)
{
    CopyCursor cursor;
    CopyBegin(source, cursor);
    while (PropHandle from = CopyNext(source, cursor))
        CopyAttach(NewCopyOf(from, cursor.lost), cursor);
    return cursor.lost ? PROP_E_OUTOFMEMORY : PROP_S_OK;
}

void PropertyListInnerObject::CopyBegin(const PropertyListInnerObject& source, CopyCursor& cursor) noexcept
{
    ClearContents();
    for (Node*& c : cursors_)
        c = &sentinel_;
    cursor.node = source.sentinel_.next;
}

PropHandle PropertyListInnerObject::CopyNext(const PropertyListInnerObject& source, CopyCursor& cursor)
{
    return CopyNextNested(*this, source, cursor);
}

inline PropHandle PropertyListInnerObject::NextToCopy(const PropertyListInnerObject& source, CopyCursor& cursor)
{
    for (; cursor.node != &source.sentinel_; cursor.node = cursor.node->next) {
        if (cursor.node->item)
            return cursor.node->item;
        Insert(&sentinel_, nullptr);
    }
    return nullptr;
}

void PropertyListInnerObject::CopyAttach(PropHandle copy, CopyCursor& cursor)
{
    try {
        Insert(&sentinel_, copy);
    } catch (...) {
        DiscardCopy(copy);
        throw;
    }
    cursor.node = cursor.node->next;
}

} // namespace orvane::variant

namespace orvane::variant {

ReferenceCounter* PropertyListInnerObject::ReleaseUntilDying(ReferenceCounter*& top, int depth, bool first) noexcept
{
    if (first)
        cache_valid_ = false;
    while (sentinel_.next != &sentinel_) {
        Node* n = sentinel_.next;
        ReferenceCounter* dying = nullptr;
        if (IsPendingValue(n->item)) {
            FinishPendingValue(n->item);
        } else {
            dying = ReleaseSlotDeep(n->item, top, depth);
            if (IsPendingValue(n->item))
                return dying; // the node keeps the value until it goes
        }
        sentinel_.next = n->next;
        n->next->prev = &sentinel_;
        --count_;
        delete n;
        if (dying)
            return dying;
    }
    return nullptr;
}

ReferenceCounter* PropertyListInnerObject::TakeItselfApart(ReferenceCounter*& top, int depth) noexcept
{
    return TakeApartHere(*this, top, depth);
}

} // namespace orvane::variant
