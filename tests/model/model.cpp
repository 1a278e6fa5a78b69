/*
 * Imitates the library's values, records, lists and arrays in plain containers, so that each call
 * has an expected answer and state. Objects sit in objects_ and an Id is an index into it; when a
 * count falls to zero, Destroy marks the object dead, notes it in deaths_ and releases what it
 * held. Code that replaces contents detaches the old ones before releasing them, because a release
 * can cascade. Deep copies recurse through NewCopyOf, and the copy loops look their target up
 * again after each one, since it appends to objects_. Lists and arrays share one sequence state,
 * whose cursors name nodes by serial number.
 */
#include "model/model.h"

#include <algorithm>
#include <cstring>

namespace ptmodel {

namespace {

// Sizes by type number, used when ValueSet is given size 0. A zero entry means there is no
// default, and the set is then refused; types with a case of their own there do not reach the
// table.
constexpr uint64_t kDefaultSize[17] = {0, 1, 2, 4, 4, 8, 8, 8, 8, 8, 8, 0, 0, 0, 8, 8, 8};

bool HoldsObject(int32_t type)
{
    const Storage s = StorageOf(type);
    return s == Storage::Copied || s == Storage::Shared;
}

} // namespace

Storage StorageOf(int32_t type)
{
    switch (type) {
    case PROP_TYPE_EMPTY:
        return Storage::Empty;
    case PROP_TYPE_BUFFER:
    case PROP_TYPE_STRING:
    case PROP_TYPE_WSTRING:
    case PROP_TYPE_BYTES:
        return Storage::Heap;
    case PROP_TYPE_RECORD_COPY:
    case PROP_TYPE_ARRAY_COPY:
    case PROP_TYPE_LIST_COPY:
        return Storage::Copied;
    case PROP_TYPE_SHARED_17:
    case PROP_TYPE_SHARED_19:
    case PROP_TYPE_SHARED_20:
        return Storage::Shared;
    // Any number not listed counts as inline, even one out of range, so ValueSet checks the range
    // before it asks.
    default:
        return Storage::Inline;
    }
}

Id Model::Create(Kind kind, bool fixed)
{
    Object o;
    o.kind = kind;
    o.r.fixed = fixed;
    objects_.push_back(std::move(o));
    ++live_;
    // No reference is taken here: whoever stores the new object calls AddRef. Entries are not
    // removed on death, so an Id is not given to a second object.
    return Id(objects_.size() - 1);
}

std::vector<Id> Model::TakeDeaths()
{
    std::vector<Id> d;
    // The swap leaves the list empty, so each death is handed out once.
    d.swap(deaths_);
    return d;
}

// Walks everything `from` leads to, with its own stack instead of recursion. The start is tested
// as well, so an object reaches itself, and storing a container in itself counts as a cycle. A
// null `to` is never reached.
bool Model::Reaches(Id from, Id to) const
{
    std::vector<Id> stack{from};
    std::vector<bool> seen(objects_.size(), false);
    while (!stack.empty()) {
        const Id id = stack.back();
        stack.pop_back();
        if (id == kNull || seen[size_t(id)])
            continue;
        if (id == to)
            return true;
        seen[size_t(id)] = true;
        const Object& o = Get(id);
        switch (o.kind) {
        case Kind::Value:
            if (HoldsObject(o.v.type))
                stack.push_back(o.v.held);
            break;
        case Kind::Record:
            for (Id s : o.r.slots)
                stack.push_back(s);
            for (const auto& e : o.r.map)
                stack.push_back(e.second);
            break;
        case Kind::List:
        case Kind::Array:
            for (const Node& n : o.s.nodes)
                stack.push_back(n.item);
            break;
        }
    }
    return false;
}

int64_t Model::AddRef(Id id)
{
    return ++At(id).count;
}

int64_t Model::Release(Id id)
{
    // The new count is kept in a local because it is both the test for destruction and the answer.
    const int64_t c = --At(id).count;
    if (c == 0)
        Destroy(id);
    return c;
}

void Model::AddRefIf(Id id)
{
    if (id != kNull)
        AddRef(id);
}

void Model::ReleaseIf(Id id)
{
    if (id != kNull)
        Release(id);
}

void Model::Destroy(Id id)
{
    Object& o = At(id);
    // The object is marked dead and recorded before its contents go, so a container comes before
    // the children that die with it in the list of deaths.
    o.alive = false;
    --live_;
    deaths_.push_back(id);
    switch (o.kind) {
    case Kind::Value:
        ClearContents(id);
        break;
    case Kind::Record:
        RecordClearContents(id);
        break;
    case Kind::List:
    case Kind::Array:
        SeqClearContents(id);
        break;
    }
}

// ---- Values ----------------------------------------------------------------

void Model::ClearContents(Id v)
{
    ValueState& s = At(v).v;
    if (s.type == PROP_TYPE_EMPTY)
        return; // a size left by a refusal and written bytes stay
    // The held object is noted, the value emptied, and only then the reference dropped, so a
    // cascade of releases finds the value already empty.
    const Id held = HoldsObject(s.type) ? s.held : kNull;
    s = ValueState{};
    ReleaseIf(held);
}

void Model::ClearForNewContent(Id v)
{
    // Unlike ClearContents, this also wipes the size and bytes an empty value may have kept, so
    // they cannot mix with the new content.
    if (At(v).v.type == PROP_TYPE_EMPTY)
        At(v).v = ValueState{};
    else
        ClearContents(v);
}

// The checks that come before the storage switch leave the value as it was. Size 0 asks for the
// size to be worked out from the type or the content; any other size is taken as given, apart from
// the inline limit of 16.
PropResult Model::ValueSet(Id v, int32_t type, const Source& source, uint64_t size)
{
    if (type < 0 || type > PROP_TYPE_LAST)
        return PROP_E_INVALIDARG;
    if (type == PROP_TYPE_EMPTY)
        return ValueClear(v);
    if (source.null_source)
        return PROP_E_INVALIDARG;
    const Storage storage = StorageOf(type);
    if (storage == Storage::Heap && source.null_content)
        return PROP_E_INVALIDARG;
    if (size == 0) {
        switch (type) {
        case PROP_TYPE_STRING: {
            uint64_t n = 0;
            while (source.content[n] != 0)
                ++n;
            // The terminator is counted: "abc" gives n = 3 and size 4. The scan has no bound of
            // its own, so the content must carry its terminator.
            size = n + 1;
            break;
        }
        case PROP_TYPE_WSTRING: {
            uint64_t n = 0;
            while (source.content[2 * n] != 0 || source.content[2 * n + 1] != 0)
                ++n;
            // Units are two bytes wide and end at a unit whose bytes are both zero: two characters
            // give (2 + 1) * 2 = 6.
            size = (n + 1) * 2;
            break;
        }
        case PROP_TYPE_BYTES:
        case PROP_TYPE_INLINE_18:
            return PROP_E_INVALIDSIZE;
        case PROP_TYPE_SHARED_17:
        case PROP_TYPE_SHARED_19:
        case PROP_TYPE_SHARED_20:
            size = 8;
            break;
        default:
            size = kDefaultSize[type];
            break;
        }
        if (size == 0)
            return PROP_E_INVALIDSIZE;
    }
    if (storage == Storage::Inline && size > 16)
        return PROP_E_INVALIDSIZE;

    switch (storage) {
    case Storage::Inline: {
        ClearForNewContent(v);
        ValueState& s = At(v).v;
        s.size = size;
        std::copy(source.inline_bytes.begin(), source.inline_bytes.begin() + std::ptrdiff_t(size), s.data.begin());
        s.type = type;
        return PROP_S_OK;
    }
    case Storage::Heap: {
        // Read before the old content goes: it may be this value's own.
        std::vector<uint8_t> bytes(source.content.begin(), source.content.begin() + std::ptrdiff_t(size));
        ClearForNewContent(v);
        ValueState& s = At(v).v;
        s.size = size;
        s.heap = std::move(bytes);
        s.has_buffer = true;
        s.type = type;
        return PROP_S_OK;
    }
    default:
        SetObject(v, type, source.object, size);
        // SetObject sets the type only when there was an object to store, so an empty type here
        // means a null source. Such a refusal still costs the value its old content and leaves the
        // size behind: with size 8 it ends up empty with size 8.
        return At(v).v.type == PROP_TYPE_EMPTY ? PROP_E_INVALIDHANDLE : PROP_S_OK;
    }
}

void Model::SetObject(Id v, int32_t type, Id source, uint64_t size)
{
    if (StorageOf(type) == Storage::Shared) {
        // The new reference is taken before the old content goes: if the value already shares this
        // object, clearing first could drop its last reference.
        AddRefIf(source);
        ClearForNewContent(v);
        At(v).v.size = size;
        if (source != kNull) {
            At(v).v.held = source;
            At(v).v.type = type;
        }
        return;
    }
    ClearForNewContent(v);
    At(v).v.size = size;
    if (source == kNull)
        return;
    const Id copy = NewCopyOf(source);
    At(v).v.held = copy;
    // The value's own reference to its private copy; NewCopyOf took none.
    AddRef(copy);
    At(v).v.type = type;
}

PropResult Model::ValueClear(Id v)
{
    ClearContents(v);
    return PROP_S_OK;
}

PropResult Model::ValueAllocMem(Id v, uint32_t bytes, const std::vector<uint8_t>& filled_with)
{
    ClearForNewContent(v);
    ValueState& s = At(v).v;
    s.type = PROP_TYPE_BUFFER;
    s.has_buffer = true;
    s.heap = filled_with;
    // Shorter content is padded with zeros and longer content is cut. A request for 0 bytes still
    // counts as having a buffer, unlike a zero-size heap value made by ValueCopyFrom.
    s.heap.resize(bytes);
    s.size = bytes;
    return PROP_S_OK;
}

void Model::ValueWrite(Id v, uint64_t offset, const std::vector<uint8_t>& bytes)
{
    ValueState& s = At(v).v;
    // Writes in place without a range check: the caller keeps offset plus length within the heap
    // content, or within the inline data for other types. Size and type do not change.
    uint8_t* base = StorageOf(s.type) == Storage::Heap ? s.heap.data() : s.data.data();
    std::memcpy(base + offset, bytes.data(), bytes.size());
}

void Model::ValueCopyFrom(Id target, Id source)
{
    // The state is copied whole, so the bytes survive whatever clearing the target brings about.
    const ValueState from = Get(source).v;
    if (from.type == PROP_TYPE_EMPTY) {
        // ClearContents on purpose: a target that is already empty keeps its leftover size and
        // bytes.
        ClearContents(target);
        return;
    }
    ClearForNewContent(target);
    // Has to be settled before ValueSet, which would take size 0 as a request to work the size
    // out.
    if (StorageOf(from.type) == Storage::Heap && from.size == 0) {
        At(target).v.type = from.type; // no buffer
        return;
    }
    // Makes one chosen buffer copy fail: a countdown of 3 lets two copies through and fails the
    // third. At 0 it is off, so later copies succeed again.
    if (StorageOf(from.type) == Storage::Heap && buffer_countdown_ != 0 && --buffer_countdown_ == 0) {
        buffer_copy_failed_ = true;
        At(target).v.size = from.size; // empty, its size set
        return;
    }
    Source s;
    std::copy(from.data.begin(), from.data.end(), s.inline_bytes.begin());
    s.content = from.heap;
    s.object = from.held;
    // ValueSet does the rest by storage: bytes are duplicated, a copied object is copied again in
    // depth, and a shared one only gains a reference.
    ValueSet(target, from.type, s, from.size);
}

PropResult Model::ValueAssign(Id v, Id source)
{
    if (source == kNull)
        return PROP_E_INVALIDHANDLE;
    // Without this, a self-assignment would clear the value and release what it holds before
    // copying it.
    if (source == v)
        return PROP_S_OK;
    ValueCopyFrom(v, source);
    return PROP_S_OK;
}

// Copies in depth, by recursion through the copy routine of each kind, stopping at shared objects.
// The objects copied must not form a cycle, or the recursion would not end. The caller takes the
// copy's first reference.
Id Model::NewCopyOf(Id source)
{
    const Kind kind = Get(source).kind;
    const Id copy = Create(kind, Get(source).r.fixed);
    switch (kind) {
    case Kind::Value:
        ValueCopyFrom(copy, source);
        break;
    case Kind::Record:
        RecordCopyFrom(copy, source);
        break;
    case Kind::List:
    case Kind::Array:
        SeqCopyFrom(copy, source);
        break;
    }
    return copy;
}

// ---- Records ---------------------------------------------------------------

uint64_t Model::RecordSize(Id r) const
{
    const RecordState& s = Get(r).r;
    return s.fixed ? s.slots.size() : s.map.size();
}

std::vector<uint64_t> Model::RecordKeys(Id r) const
{
    const RecordState& s = Get(r).r;
    std::vector<uint64_t> keys;
    if (s.fixed) {
        for (uint64_t i = 0; i < s.slots.size(); ++i)
            keys.push_back(i);
    } else {
        for (const auto& e : s.map)
            keys.push_back(e.first);
    }
    return keys;
}

PropResult Model::RecordSet(Id r, uint64_t key, Id value)
{
    RecordState& s = At(r).r;
    Id* entry;
    if (s.fixed) {
        if (key >= s.slots.size())
            s.slots.resize(key + 1, kNull);
        entry = &s.slots[key];
    } else {
        // emplace leaves a present entry alone, so `old` below is either the stored object or
        // null.
        entry = &s.map.emplace(key, kNull).first->second;
    }
    const Id old = *entry;
    // New reference first, old one last: storing the same object again must not destroy it in
    // between.
    AddRefIf(value);
    *entry = value;
    ReleaseIf(old);
    return PROP_S_OK;
}

PropResult Model::RecordGet(Id r, uint64_t key, Id* out)
{
    // Reading a missing key in map mode inserts it with null, so the size grows and the key exists
    // from then on. Fixed mode answers null and adds no slot.
    RecordState& s = At(r).r;
    if (s.fixed)
        *out = key < s.slots.size() ? s.slots[key] : kNull;
    else
        *out = s.map.emplace(key, kNull).first->second;
    return PROP_S_OK;
}

PropResult Model::RecordDelete(Id r, uint64_t key)
{
    RecordState& s = At(r).r;
    Id old = kNull;
    if (s.fixed) {
        if (key >= s.slots.size())
            return PROP_S_OK;
        old = s.slots[key];
        // The slot is emptied but stays, so the size of a fixed record does not shrink; in map
        // mode the entry goes.
        s.slots[key] = kNull;
    } else {
        auto it = s.map.find(key);
        if (it == s.map.end())
            return PROP_S_OK;
        old = it->second;
        s.map.erase(it); // a cursor on it goes on above the key, as before
    }
    ReleaseIf(old);
    return PROP_S_OK;
}

void Model::RecordClearContents(Id r)
{
    RecordState& s = At(r).r;
    // The children are gathered first and released once the record is empty. Mode and cursors are
    // left to the callers, which treat them differently.
    std::vector<Id> held = s.slots;
    for (const auto& e : s.map)
        held.push_back(e.second);
    s.slots.clear();
    s.map.clear();
    for (Id h : held)
        ReleaseIf(h);
}

PropResult Model::RecordClear(Id r)
{
    RecordClearContents(r);
    // Map cursors go to the end state, the one EnumNext stores when it runs out. Slot cursors keep
    // their positions.
    for (MapCursor& c : At(r).r.map_cursors)
        c = MapCursor{};
    return PROP_S_OK;
}

PropResult Model::RecordIsKeyExists(Id r, uint64_t key) const
{
    const RecordState& s = Get(r).r;
    const bool present = s.fixed ? key < s.slots.size() && s.slots[key] != kNull : s.map.count(key) != 0;
    return present ? PROP_S_OK : PROP_E_INVALIDARG;
}

PropResult Model::RecordEnumBegin(Id r, uint64_t* index, uint64_t* first)
{
    RecordState& s = At(r).r;
    // Counted even when the record is empty and the answer is PROP_E_EMPTY, so that call needs its
    // RecordEnumEnd too. The first key is given out here, and RecordEnumNext goes on from the
    // second.
    ++s.active;
    if (s.fixed) {
        *index = s.slot_cursors.size();
        s.slot_cursors.push_back(0);
        *first = 0;
        return s.slots.empty() ? PROP_E_EMPTY : PROP_S_OK;
    }
    *index = s.map_cursors.size();
    if (s.map.empty()) {
        s.map_cursors.push_back(MapCursor{});
        *first = 0;
        return PROP_E_EMPTY;
    }
    s.map_cursors.push_back(MapCursor{false, s.map.begin()->first});
    *first = s.map.begin()->first;
    return PROP_S_OK;
}

PropResult Model::RecordEnumNext(Id r, uint64_t index, uint64_t* key)
{
    RecordState& s = At(r).r;
    if (s.fixed) {
        if (index >= s.slot_cursors.size())
            return PROP_E_INVALIDARG;
        // The cursor moves even past the end: with 3 slots the calls give 1, 2, then no more, and
        // further calls keep raising it. Null slots are not skipped.
        const uint64_t next = ++s.slot_cursors[index];
        if (next >= s.slots.size())
            return PROP_S_NOMORE;
        *key = next;
        return PROP_S_OK;
    }
    if (index >= s.map_cursors.size())
        return PROP_E_INVALIDARG;
    MapCursor& c = s.map_cursors[index];
    if (c.end)
        return PROP_S_NOMORE;
    // The cursor remembers a key and not an iterator, so it survives deletions: with keys 1, 2 and
    // 7, a cursor on 2 goes on to 7 even after 2 is deleted.
    auto it = s.map.upper_bound(c.key);
    if (it == s.map.end()) {
        c = MapCursor{};
        return PROP_S_NOMORE;
    }
    c.key = it->first;
    *key = it->first;
    return PROP_S_OK;
}

PropResult Model::RecordEnumEnd(Id r, uint64_t index)
{
    RecordState& s = At(r).r;
    if (s.active == 0)
        return PROP_S_OK;
    // Cursors are dropped only when the last enumeration ends, since removing one earlier would
    // shift the indexes others still use. After that, indexes start from 0 again.
    if (--s.active == 0) {
        s.slot_cursors.clear();
        s.map_cursors.clear();
        return PROP_S_OK;
    }
    if (s.fixed) {
        // The largest value wraps to 0 at the next step, so a fixed cursor ended while others are
        // open would start over at key 0.
        if (index < s.slot_cursors.size())
            s.slot_cursors[index] = ~uint64_t(0);
    } else if (index < s.map_cursors.size()) {
        s.map_cursors[index] = MapCursor{};
    }
    return PROP_S_OK;
}

// The target takes over the source's mode. Its open cursors are converted in number, so the
// indexes already given out stay valid; between two fixed records they also keep their positions.
void Model::RecordCopyFrom(Id target, Id source)
{
    const bool was_fixed = Get(target).r.fixed;
    const bool to_fixed = Get(source).r.fixed;
    RecordClearContents(target);
    RecordState& t = At(target).r;
    t.fixed = to_fixed;
    if (was_fixed && !to_fixed) {
        t.map_cursors.assign(t.slot_cursors.size(), MapCursor{});
        t.slot_cursors.clear();
    } else if (!was_fixed && to_fixed) {
        // Puts each cursor on the last slot, so the next step finds no more: with 3 slots it
        // stands on 2 and moves to 3. With no slots the subtraction wraps, and the step lands on
        // 0, which is also past the end.
        t.slot_cursors.assign(t.map_cursors.size(), uint64_t(Get(source).r.slots.size()) - 1);
        t.map_cursors.clear();
    } else if (!to_fixed) {
        for (MapCursor& c : t.map_cursors)
            c = MapCursor{};
    }
    if (to_fixed) {
        const std::vector<Id> from = Get(source).r.slots;
        // The slots get their full number first, as nulls, so null slots of the source need no
        // work and a copy goes straight to its place.
        At(target).r.slots.assign(from.size(), kNull);
        for (size_t i = 0; i < from.size(); ++i) {
            if (from[i] != kNull) {
                const Id copy = NewCopyOf(from[i]);
                At(target).r.slots[i] = copy;
                AddRef(copy);
            }
        }
        return;
    }
    const std::map<uint64_t, Id> from = Get(source).r.map;
    for (const auto& e : from) {
        // Keys holding null are copied as keys holding null, so the sizes agree.
        const Id copy = e.second != kNull ? NewCopyOf(e.second) : kNull;
        At(target).r.map.emplace(e.first, copy);
        AddRefIf(copy);
    }
}

PropResult Model::RecordAssign(Id r, Id source)
{
    if (source == kNull)
        return PROP_E_INVALIDHANDLE;
    // Copying begins by clearing the target, which for the same record would lose the contents.
    if (source == r)
        return PROP_S_OK;
    RecordCopyFrom(r, source);
    return PROP_S_OK;
}

// ---- Lists and arrays --------------------------------------------------------

std::vector<Id> Model::Items(Id seq) const
{
    std::vector<Id> items;
    for (const Node& n : Get(seq).s.nodes)
        items.push_back(n.item);
    return items;
}

void Model::SeqClearContents(Id seq)
{
    std::vector<Id> held = Items(seq);
    At(seq).s.nodes.clear();
    for (Id h : held)
        ReleaseIf(h);
}

PropResult Model::ListClear(Id l)
{
    SeqClearContents(l);
    // 0 stands for the sentinel before the first node, so an open cursor goes on with the first
    // item pushed after the clear.
    for (uint64_t& c : At(l).s.cursors)
        c = 0;
    return PROP_S_OK;
}

PropResult Model::ListPush(Id l, bool front, Id item)
{
    SeqState& s = At(l).s;
    // The serial identifies the node for cursors whatever its position, so pushing in front does
    // not disturb an enumeration.
    const Node n{s.next_serial++, item};
    if (front)
        s.nodes.insert(s.nodes.begin(), n);
    else
        s.nodes.push_back(n);
    AddRefIf(item);
    return PROP_S_OK;
}

PropResult Model::ListGetAt(Id l, uint64_t pos, Id* out) const
{
    const SeqState& s = Get(l).s;
    if (pos >= s.nodes.size())
        return PROP_E_INVALIDARG;
    *out = s.nodes[pos].item;
    return PROP_S_OK;
}

PropResult Model::ListSetAt(Id l, uint64_t pos, Id item)
{
    SeqState& s = At(l).s;
    if (pos >= s.nodes.size())
        return PROP_E_INVALIDARG;
    const Id old = s.nodes[pos].item;
    AddRefIf(item);
    // Only the item changes; the node keeps its serial, so cursors standing on it stay there.
    s.nodes[pos].item = item;
    ReleaseIf(old);
    return PROP_S_OK;
}

// Cursors on the node step back to the node before it (the sentinel for the
// first).
void Model::Unlink(Id l, size_t at)
{
    SeqState& s = At(l).s;
    const uint64_t serial = s.nodes[at].serial;
    const uint64_t before = at == 0 ? 0 : s.nodes[at - 1].serial;
    // With serials 4, 5 and 6, erasing 5 moves its cursors to 4, and their next step gives 6. The
    // item's reference is left for the caller to release.
    for (uint64_t& c : s.cursors)
        if (c == serial)
            c = before;
    s.nodes.erase(s.nodes.begin() + std::ptrdiff_t(at));
}

PropResult Model::ListEraseAt(Id l, uint64_t pos)
{
    SeqState& s = At(l).s;
    if (pos >= s.nodes.size())
        return PROP_E_INVALIDARG;
    const Id item = s.nodes[pos].item;
    // A null item is refused and its node stays in the list; ArrayEraseAt has no such refusal.
    if (item == kNull)
        return PROP_E_INVALIDHANDLE;
    Unlink(l, size_t(pos));
    Release(item);
    return PROP_S_OK;
}

PropResult Model::ListEnumBegin(Id l, uint64_t* index, Id* first)
{
    SeqState& s = At(l).s;
    ++s.active;
    *index = s.cursors.size();
    // An empty list still gets a cursor, on the sentinel, and counts as an open enumeration, but
    // `first` is not written.
    s.cursors.push_back(s.nodes.empty() ? 0 : s.nodes.front().serial);
    if (s.nodes.empty())
        return PROP_E_NOMOREITEMS;
    *first = s.nodes.front().item;
    return PROP_S_OK;
}

namespace {

// The position of the node after the one `serial` names (the sentinel is
// before the first), or nodes.size() for the sentinel.
size_t After(const SeqState& s, uint64_t serial)
{
    if (serial == 0)
        return 0;
    for (size_t i = 0; i < s.nodes.size(); ++i)
        if (s.nodes[i].serial == serial)
            return i + 1;
    return s.nodes.size(); // not reached: cursors never stand on a freed node
}

} // namespace

PropResult Model::ListEnumNext(Id l, uint64_t index, Id* item)
{
    SeqState& s = At(l).s;
    if (index >= s.cursors.size())
        return PROP_E_INVALIDARG;
    const size_t next = After(s, s.cursors[index]);
    if (next >= s.nodes.size()) {
        // Running out puts the cursor back on the sentinel, so another call starts again from the
        // first item. A map cursor of a record stays at its end instead.
        s.cursors[index] = 0;
        return PROP_E_NOMOREITEMS;
    }
    s.cursors[index] = s.nodes[next].serial;
    *item = s.nodes[next].item;
    return PROP_S_OK;
}

PropResult Model::ListEnumEnd(Id l, uint64_t index)
{
    SeqState& s = At(l).s;
    if (s.active == 0)
        return PROP_S_OK;
    // As with records, cursors go only with the last enumeration, which keeps the other indexes
    // valid; until then an ended one rests on the sentinel.
    if (--s.active == 0)
        s.cursors.clear();
    else if (index < s.cursors.size())
        s.cursors[index] = 0;
    return PROP_S_OK;
}

PropResult Model::ListErase(Id l, uint64_t index)
{
    SeqState& s = At(l).s;
    if (index >= s.cursors.size())
        return PROP_E_INVALIDARG;
    const uint64_t serial = s.cursors[index];
    if (serial == 0)
        return PROP_E_NOMOREITEMS;
    // After gives the position behind the node, so one less is the node itself; the sentinel was
    // ruled out above.
    const size_t at = After(s, serial) - 1;
    const Id item = s.nodes[at].item;
    if (item == kNull)
        return PROP_E_INVALIDHANDLE;
    // Read before the node is unlinked, as the positions shift then.
    const uint64_t next = at + 1 < s.nodes.size() ? s.nodes[at + 1].serial : 0;
    Unlink(l, at);
    // Must follow Unlink, which has just moved this cursor back like the others. It stands on the
    // following node instead: with serials 4, 5 and 6, erasing at 4 leaves it on 5, and the next
    // step gives 6.
    At(l).s.cursors[index] = next;
    Release(item);
    return PROP_S_OK;
}

void Model::SeqCopyFrom(Id target, Id source)
{
    SeqClearContents(target);
    for (uint64_t& c : At(target).s.cursors)
        c = 0;
    for (Id item : Items(source)) {
        const Id copy = item != kNull ? NewCopyOf(item) : kNull;
        SeqState& t = At(target).s;
        // Copied nodes take fresh serials from the target, and the source's serials play no part.
        t.nodes.push_back(Node{t.next_serial++, copy});
        AddRefIf(copy);
    }
}

PropResult Model::ListAssign(Id l, Id source)
{
    if (source == kNull)
        return PROP_E_INVALIDHANDLE;
    if (source == l)
        return PROP_S_OK;
    SeqCopyFrom(l, source);
    return PROP_S_OK;
}

void Model::SeqReorder(Id seq, const std::vector<Id>& order)
{
    // Nodes move with their items; equal items (nulls, or one record stored
    // twice) are told apart by taking the earliest unused node.
    std::vector<Node> old = At(seq).s.nodes;
    std::vector<bool> used(old.size(), false);
    std::vector<Node> nodes;
    // `order` must hold the same items as the sequence, each as often: an item left out would lose
    // its node without its reference being released. Counts do not change, and cursors follow
    // their nodes through the serials.
    for (Id item : order) {
        for (size_t i = 0; i < old.size(); ++i) {
            if (!used[i] && old[i].item == item) {
                used[i] = true;
                nodes.push_back(old[i]);
                break;
            }
        }
    }
    At(seq).s.nodes = nodes;
}

PropResult Model::ArrayResize(Id a, uint64_t size)
{
    SeqState& s = At(a).s;
    if (size > s.nodes.size()) {
        while (s.nodes.size() < size)
            s.nodes.push_back(Node{s.next_serial++, kNull});
        return PROP_S_OK;
    }
    // From 5 items to 3, those at 3 and 4 are noted, cut off and only then released, so a release
    // does not run while they are still in the array.
    std::vector<Id> dropped;
    for (size_t i = size_t(size); i < s.nodes.size(); ++i)
        dropped.push_back(s.nodes[i].item);
    s.nodes.resize(size_t(size));
    for (Id h : dropped)
        ReleaseIf(h);
    return PROP_S_OK;
}

PropResult Model::ArrayPush(Id a, Id item)
{
    // Arrays use the same nodes and reference rules as lists, so the list code serves for both.
    return ListPush(a, false, item);
}

PropResult Model::ArraySetAt(Id a, uint64_t index, Id item)
{
    return ListSetAt(a, index, item);
}

PropResult Model::ArrayEraseAt(Id a, uint64_t index)
{
    SeqState& s = At(a).s;
    if (index >= s.nodes.size())
        return PROP_E_INVALIDARG;
    const Id old = s.nodes[index].item;
    // The node is erased directly, without the cursor handling of Unlink, and a null item may be
    // erased too.
    s.nodes.erase(s.nodes.begin() + std::ptrdiff_t(index));
    ReleaseIf(old);
    return PROP_S_OK;
}

PropResult Model::ArrayClear(Id a)
{
    // Unlike ListClear, this leaves the sequence's cursors untouched.
    SeqClearContents(a);
    return PROP_S_OK;
}

PropResult Model::ArrayAssign(Id a, Id source)
{
    // Brings along the null and self checks and the deep copy of each item.
    return ListAssign(a, source);
}

} // namespace ptmodel
