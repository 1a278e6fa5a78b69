/*
 * Walks everything reachable from given handles, checks each object's answers against one another,
 * and compares a copied structure with its source. Walk enters a root in seen_ and descends; Visit
 * adds one holder for each place an object is stored in, but descends only on the first meeting,
 * so shared objects and cycles do not repeat the walk. CheckCounts then compares those tallies
 * with the real counts, so it belongs after the last Walk. CopyDifferences uses no such table: it
 * steps through both structures in parallel and returns each difference with its path.
 */
#include "support/graph_check.h"

#include <cstring>
#include <sstream>

namespace proptest {

namespace {

// Never a handle: preset into out-places to see whether they were written.
const PropHandle kNotWritten = reinterpret_cast<PropHandle>(uintptr_t(0x5a5a5a50));

// Ids whose content is read through PropValue_GetBuffer instead of out of the record's data, so
// their size may exceed the inline space.
bool IsHeap(int32_t type)
{
    return type == PROP_TYPE_BUFFER || type == PROP_TYPE_STRING || type == PROP_TYPE_WSTRING ||
           type == PROP_TYPE_BYTES;
}

// Ids for which a copy must hold an object of its own: CompareValues reports equal handles here,
// and for the ids of IsShared it reports different ones.
bool IsCopied(int32_t type)
{
    return type == PROP_TYPE_RECORD_COPY || type == PROP_TYPE_ARRAY_COPY || type == PROP_TYPE_LIST_COPY;
}

bool IsShared(int32_t type)
{
    return type == PROP_TYPE_SHARED_17 || type == PROP_TYPE_SHARED_19 || type == PROP_TYPE_SHARED_20;
}

// The kind an object-holding value holds (see the header for shared ids).
Kind HeldKind(int32_t type)
{
    // Call this only after IsCopied or IsShared has said yes: the default takes in every other id,
    // not just the two list ids.
    switch (type) {
    case PROP_TYPE_RECORD_COPY:
    case PROP_TYPE_SHARED_20:
        return Kind::Record;
    case PROP_TYPE_ARRAY_COPY:
    case PROP_TYPE_SHARED_19:
        return Kind::Array;
    default:
        return Kind::List;
    }
}

PropHandle HandleIn(const PropValueRecord& r)
{
    PropHandle h;
    // The handle's bytes sit at the start of data; memcpy reads them without relying on the
    // alignment or type of that storage.
    std::memcpy(&h, r.data, sizeof h);
    return h;
}

// Adds one step to a path: At("root/key7", "/id", 20) gives "root/key7/id20".
std::string At(const std::string& where, const char* step, uint64_t n)
{
    std::ostringstream s;
    s << where << step << n;
    return s.str();
}

// Keys in enumeration order; false when the walk itself misbehaved.
bool RecordKeys(PropHandle r, std::vector<uint64_t>* keys)
{
    // Preset to all ones, so that a place the walk left unwritten does not pass for index or key
    // 0.
    uint64_t index = ~uint64_t(0), key = ~uint64_t(0);
    PropResult first = Property_EnumKeysBegin(r, &index, &key);
    bool ok = true;
    if (first == PROP_S_OK) {
        keys->push_back(key);
        for (;;) {
            PropResult next = Property_EnumKeysNext(r, index, &key);
            if (next == PROP_S_NOMORE)
                break;
            // Any answer but these two must end the loop, since an error that repeats would
            // otherwise keep it running for good.
            if (next != PROP_S_OK) {
                ok = false;
                break;
            }
            keys->push_back(key);
        }
    } else if (first != PROP_E_EMPTY) {
        ok = false;
    }
    // The walk is closed whatever Begin answered, and End must succeed even after PROP_E_EMPTY.
    if (Property_EnumKeysEnd(r, index) != PROP_S_OK)
        ok = false;
    return ok;
}

// Reads by position into places preset to null, so the result has one entry per position, null
// items included. Any kind but List is read as an array.
std::vector<PropHandle> Items(PropHandle seq, Kind kind)
{
    uint64_t n = 0;
    std::vector<PropHandle> items;
    if (kind == Kind::List) {
        PropList_GetSize(seq, &n);
        items.assign(n, nullptr);
        for (uint64_t i = 0; i < n; ++i)
            PropList_GetItemAt(seq, i, &items[i]);
    } else {
        PropArray_GetSize(seq, &n);
        items.assign(n, nullptr);
        for (uint64_t i = 0; i < n; ++i)
            PropArray_GetItemAt(seq, i, &items[i]);
    }
    return items;
}

} // namespace

int64_t CountOf(PropHandle h)
{
    // AddRef then Release: safe on any object with a holder, and it names
    // the count as it stands.
    const int64_t up = Property_AddRef(h);
    // Gives back the reference just taken, so the count ends as it was: with 3 holders AddRef
    // answers 4 and the result is 3.
    Property_Release(h);
    return up - 1;
}

// Only records the fault; the caller decides whether to go on, so one walk can report several.
void GraphCheck::Fault(const std::string& where, const std::string& what)
{
    faults_.push_back(where + ": " + what);
}

// `own_refs` is the number of references the caller itself holds on the root. If an earlier walk
// already reached the object, they are added to its tally: stored in two lists and held once by
// the test, it ends with 3 holders.
void GraphCheck::Walk(PropHandle root, Kind kind, int64_t own_refs)
{
    if (!root) {
        Fault("root", "null");
        return;
    }
    auto it = seen_.find(root);
    if (it != seen_.end()) {
        it->second.holders += own_refs;
        return;
    }
    // Entered before the descent, so that a path leading back to the root finds it and adds a
    // holder instead of recursing without end.
    seen_[root] = Seen{kind, own_refs};
    Descend(root, kind, "root");
}

// Called once for each place that stores `h`, which must not be null. An item stored twice in one
// list therefore counts as two holders.
void GraphCheck::Visit(PropHandle h, Kind kind, const std::string& where)
{
    auto it = seen_.find(h);
    if (it != seen_.end()) {
        // A second kind is reported but the holder still counts, and the object is not walked
        // again as the other kind.
        if (it->second.kind != kind)
            Fault(where, "one object reached as two kinds");
        ++it->second.holders;
        return;
    }
    seen_[h] = Seen{kind, 1};
    if (CountOf(h) < 1)
        Fault(where, "stored handle with no reference");
    Descend(h, kind, where);
}

void GraphCheck::Descend(PropHandle h, Kind kind, const std::string& where)
{
    switch (kind) {
    case Kind::Value:
        WalkValue(h, where);
        break;
    case Kind::Record:
        WalkRecord(h, where);
        break;
    case Kind::List:
        WalkList(h, where);
        break;
    case Kind::Array:
        WalkArray(h, where);
        break;
    }
}

void GraphCheck::WalkValue(PropHandle v, const std::string& where)
{
    PropValueRecord r;
    if (PropValue_GetValue(v, &r) != PROP_S_OK) {
        Fault(where, "GetValue refused");
        return;
    }
    // Neither preset is a valid answer, so a call that writes nothing shows up as a difference
    // below.
    int32_t type = -1;
    uint64_t size = ~uint64_t(0);
    PropValue_GetType(v, &type);
    PropValue_SizeOf(v, &size);
    if (type != r.type)
        Fault(where, "GetType differs from the record");
    if (r.type < 0 || r.type > PROP_TYPE_LAST)
        Fault(where, "type id out of range");
    if (r.reserved != 0)
        Fault(where, "reserved field not 0");
    if (PropValue_IsEmpty(v) != (r.type == PROP_TYPE_EMPTY ? 1u : 0u))
        Fault(where, "IsEmpty differs from the type id");
    // An empty value may still carry a size in its record, as an emptied copy does, yet SizeOf
    // must answer 0 for it.
    if (size != (r.type == PROP_TYPE_EMPTY ? 0 : r.size))
        Fault(where, "SizeOf differs from the record");
    if (IsHeap(r.type)) {
        void* buffer = nullptr;
        PropValue_GetBuffer(v, &buffer);
        if (r.size > 0 && !buffer)
            Fault(where, "heap content without a buffer");
        // Touch every byte, so that a memory checker sees a short buffer.
        volatile unsigned char sink = 0;
        // The volatile sink keeps the compiler from dropping these reads. A null buffer is
        // skipped, which is no fault when the size is 0.
        for (uint64_t i = 0; buffer && i < r.size; ++i)
            sink = sink ^ static_cast<unsigned char*>(buffer)[i];
    } else if (IsCopied(r.type) || IsShared(r.type)) {
        PropHandle held = HandleIn(r);
        if (!held)
            Fault(where, "object id with a null handle");
        else
            Visit(held, HeldKind(r.type), At(where, "/id", uint64_t(r.type)));
    } else if (r.type != PROP_TYPE_EMPTY && r.size > sizeof r.data) {
        Fault(where, "inline content above 16 bytes");
    }
}

void GraphCheck::WalkRecord(PropHandle r, const std::string& where)
{
    uint64_t size = ~uint64_t(0);
    Property_GetSize(r, &size);
    const bool fixed = Property_IsFixed(r) == 1;
    std::vector<uint64_t> keys;
    if (!RecordKeys(r, &keys))
        Fault(where, "key walk misbehaved");
    if (fixed) {
        // Every slot index in turn, null slots included.
        for (uint64_t i = 0; i < keys.size() && i < size; ++i)
            if (keys[i] != i)
                Fault(At(where, "/slot", i), "walk skipped a slot");
    }
    // Strictly ascending, so a key walked twice is caught as well.
    for (size_t i = 1; i < keys.size(); ++i)
        if (keys[i] <= keys[i - 1])
            Fault(where, "keys not ascending");
    // An empty record still walks key 0 first.
    const uint64_t walked = size == 0 ? 0 : keys.size();
    if (walked != size)
        Fault(where, "size differs from the key walk");
    for (uint64_t i = 0; i < walked; ++i) {
        const uint64_t key = keys[i];
        PropHandle v = nullptr;
        if (Property_GetValue(r, key, &v) != PROP_S_OK) {
            Fault(At(where, "/key", key), "GetValue refused");
            continue;
        }
        // In a fixed record a slot exists only while it holds a value; in the other mode each
        // walked key must exist, even with a null value.
        const bool exists = Property_IsKeyExists(r, key) == PROP_S_OK;
        if (exists != (fixed ? v != nullptr : true))
            Fault(At(where, "/key", key), "IsKeyExists differs from the content");
        if (v)
            Visit(v, Kind::Value, At(where, "/key", key));
    }
    uint64_t after = ~uint64_t(0);
    Property_GetSize(r, &after);
    if (after != size)
        Fault(where, "reading present keys changed the size");
}

void GraphCheck::WalkList(PropHandle l, const std::string& where)
{
    const std::vector<PropHandle> items = Items(l, Kind::List);
    // The same items by a cursor and from the back.
    std::vector<PropHandle> walked;
    uint64_t index = 0;
    PropHandle item = nullptr;
    PropResult r = PropList_EnumItemBegin(l, &index, &item);
    // Unlike the key walk, this one ends with PROP_E_NOMOREITEMS, and an empty list must give that
    // answer from Begin already.
    while (r == PROP_S_OK) {
        walked.push_back(item);
        r = PropList_EnumItemNext(l, index, &item);
    }
    if (r != PROP_E_NOMOREITEMS)
        Fault(where, "item walk misbehaved");
    PropList_EnumItemEnd(l, index);
    if (walked != items)
        Fault(where, "item walk differs from the positions");
    if (!items.empty()) {
        PropHandle first = nullptr, last = nullptr;
        PropList_GetFirstItem(l, &first);
        PropList_GetLastItem(l, &last);
        if (first != items.front() || last != items.back())
            Fault(where, "first or last item differs from the positions");
        // The test comes before the decrement, so the unsigned index runs from size - 1 down to 0
        // without wrapping: 2, 1, 0 for three items.
        for (uint64_t i = items.size(); i-- > 0;) {
            PropHandle back = nullptr;
            PropList_GetItemAt(l, i, &back);
            if (back != items[i])
                Fault(At(where, "/pos", i), "read from the back differs");
        }
    }
    for (uint64_t i = 0; i < items.size(); ++i)
        if (items[i])
            Visit(items[i], Kind::Record, At(where, "/pos", i));
}

void GraphCheck::WalkArray(PropHandle a, const std::string& where)
{
    const std::vector<PropHandle> items = Items(a, Kind::Array);
    // Null would not do as the preset, because null is a legitimate item and could not be told
    // from a write.
    PropHandle past = kNotWritten;
    if (PropArray_GetItemAt(a, items.size(), &past) != PROP_E_INVALIDARG || past != kNotWritten)
        Fault(where, "index at the size not refused");
    for (uint64_t i = 0; i < items.size(); ++i)
        if (items[i])
            Visit(items[i], Kind::Record, At(where, "/index", i));
}

// Every reference must be accounted for by a stored place or by `own_refs`. An object in two lists
// that the test also holds has count 3 against 2 holders, a fault unless Walk was told of the
// extra one.
void GraphCheck::CheckCounts()
{
    for (const auto& [h, seen] : seen_) {
        const int64_t count = CountOf(h);
        if (count != seen.holders) {
            std::ostringstream s;
            s << "count " << count << ", holders " << seen.holders;
            Fault("object", s.str());
        }
    }
}

namespace {

void Differ(std::vector<std::string>& out, const std::string& where, const char* what)
{
    out.push_back(where + ": " + what);
}

// Declared ahead because values, records and containers compare one another recursively. An object
// held in several places is compared again at each of them.
void Compare(PropHandle copy, PropHandle source, Kind kind, const std::string& where, int* emptied,
             std::vector<std::string>& out);

void CompareValues(PropHandle copy, PropHandle source, const std::string& where, int* emptied,
                   std::vector<std::string>& out)
{
    PropValueRecord c, s;
    PropValue_GetValue(copy, &c);
    PropValue_GetValue(source, &s);
    if (c.type != s.type) {
        // Accepted only when the caller passes `emptied`; with null, the same state is reported as
        // differing type ids.
        if (emptied && c.type == PROP_TYPE_EMPTY && IsHeap(s.type)) {
            // Left as a failed SetValue leaves it: empty, the size settled.
            if (c.size != s.size)
                Differ(out, where, "an emptied copy lost the source's size");
            ++*emptied;
            return;
        }
        Differ(out, where, "type ids differ");
        return;
    }
    // Two empty values match whatever sizes their records carry.
    if (s.type == PROP_TYPE_EMPTY)
        return;
    if (c.size != s.size) {
        Differ(out, where, "sizes differ");
        return;
    }
    if (IsHeap(s.type)) {
        void* cb = nullptr;
        void* sb = nullptr;
        PropValue_GetBuffer(copy, &cb);
        PropValue_GetBuffer(source, &sb);
        // Identical addresses are tested first, since comparing a buffer with itself would find no
        // difference. At size 0 neither equal nor null buffers matter.
        if (s.size > 0 && cb == sb)
            Differ(out, where, "a heap buffer is shared");
        else if (s.size > 0 && (!cb || !sb || std::memcmp(cb, sb, s.size) != 0))
            Differ(out, where, "heap bytes differ");
    } else if (IsShared(s.type)) {
        // Sharing the handle is the right outcome here, so the object behind it is not compared.
        if (HandleIn(c) != HandleIn(s))
            Differ(out, where, "a shared handle differs");
    } else if (IsCopied(s.type)) {
        if (HandleIn(c) == HandleIn(s))
            Differ(out, where, "a private copy is shared");
        else
            Compare(HandleIn(c), HandleIn(s), HeldKind(s.type), At(where, "/id", uint64_t(s.type)),
                    emptied, out);
    } else if (std::memcmp(c.data, s.data, s.size) != 0) {
        Differ(out, where, "inline bytes differ");
    }
}

void CompareRecords(PropHandle copy, PropHandle source, const std::string& where, int* emptied,
                    std::vector<std::string>& out)
{
    if (Property_IsFixed(copy) != Property_IsFixed(source)) {
        Differ(out, where, "modes differ");
        return;
    }
    std::vector<uint64_t> ck, sk;
    RecordKeys(copy, &ck);
    RecordKeys(source, &sk);
    uint64_t cn = 0, sn = 0;
    Property_GetSize(copy, &cn);
    Property_GetSize(source, &sn);
    // The key lists count only when there are entries, because the walk of an empty record may
    // still yield a key.
    if (cn != sn || (sn > 0 && ck != sk)) {
        Differ(out, where, "keys differ");
        return;
    }
    for (uint64_t i = 0; i < sn; ++i) {
        PropHandle cv = nullptr, sv = nullptr;
        Property_GetValue(copy, sk[i], &cv);
        Property_GetValue(source, sk[i], &sv);
        // The negations reduce both handles to null or not null; past this test a non-null `cv`
        // means `sv` is non-null too.
        if (!cv != !sv)
            Differ(out, At(where, "/key", sk[i]), "null in one only");
        else if (cv && cv == sv)
            Differ(out, At(where, "/key", sk[i]), "a value is shared");
        else if (cv)
            CompareValues(cv, sv, At(where, "/key", sk[i]), emptied, out);
    }
}

void Compare(PropHandle copy, PropHandle source, Kind kind, const std::string& where, int* emptied,
             std::vector<std::string>& out)
{
    switch (kind) {
    case Kind::Value:
        CompareValues(copy, source, where, emptied, out);
        return;
    case Kind::Record:
        CompareRecords(copy, source, where, emptied, out);
        return;
    case Kind::List:
    case Kind::Array: {
        const std::vector<PropHandle> c = Items(copy, kind);
        const std::vector<PropHandle> s = Items(source, kind);
        if (c.size() != s.size()) {
            Differ(out, where, "sizes differ");
            return;
        }
        // Items of lists and arrays are records, so they go straight to CompareRecords.
        for (uint64_t i = 0; i < s.size(); ++i) {
            if (!c[i] != !s[i])
                Differ(out, At(where, "/item", i), "null in one only");
            else if (c[i] && c[i] == s[i])
                Differ(out, At(where, "/item", i), "an item is shared");
            else if (c[i])
                CompareRecords(c[i], s[i], At(where, "/item", i), emptied, out);
        }
        return;
    }
    }
}

} // namespace

// An empty result means no difference was found. `emptied` may be null; otherwise it is added to
// and not reset, so the caller sets it to 0 first.
std::vector<std::string> CopyDifferences(PropHandle copy, PropHandle source, Kind kind, int* emptied)
{
    std::vector<std::string> out;
    Compare(copy, source, kind, "root", emptied, out);
    return out;
}

} // namespace proptest
