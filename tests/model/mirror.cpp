/*
 * Checks the library's objects against the reference model and drives the loop that does so after
 * each step. Go lets the derived interpreter make its calls, settles the deaths the model
 * recorded, then has the whole state compared. CompareObject walks down from one object, and the
 * comparers for values, records and sequences bind a child's handle before descending into it. The
 * maps handle_of_ and id_of_ are kept as inverses of each other. The first PT_EXPECT that fails
 * throws, and Go turns that into the outcome's text.
 */
#include "model/mirror.h"

#include <cstdint>
#include <cstring>
#include <sstream>

namespace ptmodel {

const PropHandle kUnwritten = reinterpret_cast<PropHandle>(uintptr_t(0x5a5a5a50));

// Renders the parents first, so the text reads from the outermost step inwards: a step "/key "
// numbered 7 under "root" gives "root/key 7". The parents are Path objects in the callers' frames,
// so a Path must not outlive the comparison that built it.
std::string Path::Str() const
{
    std::string s = up ? up->Str() : std::string();
    s += step;
    if (numbered) {
        std::ostringstream o;
        o << n;
        s += o.str();
    }
    return s;
}

std::string Hex(uint64_t v)
{
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

bool IsInline(int32_t type)
{
    return StorageOf(type) == Storage::Inline;
}

// The sort key both sides use: an item's key 0, read as an integer from an
// inline value; null items, missing keys, null values and other contents
// order before every integer, each in a fixed way.
int64_t RankFromModel(const Model& m, Id item)
{
    if (item == kNull)
        return INT64_MIN;
    const Object& o = m.Get(item);
    if (o.kind != Kind::Record)
        return INT64_MIN + 1;
    const RecordState& r = o.r;
    Id v = kNull;
    // Fixed mode ranks an absent slot 0 and a null one alike; map mode ranks a missing key just
    // below a key that holds null.
    if (r.fixed) {
        if (r.slots.empty() || r.slots[0] == kNull)
            return INT64_MIN + 2;
        v = r.slots[0];
    } else {
        auto it = r.map.find(0);
        if (it == r.map.end())
            return INT64_MIN + 2;
        v = it->second;
        if (v == kNull)
            return INT64_MIN + 3;
    }
    const ValueState& s = m.Get(v).v;
    // The offset keeps these ranks above the four fixed ones, yet far below any 32-bit integer.
    if (!IsInline(s.type))
        return INT64_MIN + 10 + s.type;
    int32_t n;
    std::memcpy(&n, s.data.data(), sizeof n);
    return n;
}

PropHandle Mirror::H(Id id) const
{
    if (id == kNull)
        return nullptr;
    auto it = handle_of_.find(id);
    return it == handle_of_.end() ? kUnwritten : it->second;
}

void Mirror::Bind(Id id, PropHandle h, const Path& where)
{
    Settle(); // a handle freed by this call may already name a new object
    if (id == kNull) {
        PT_EXPECT(h == nullptr, where.Str() + ": a handle where the model has none");
        return;
    }
    PT_EXPECT(h != nullptr, where.Str() + ": null where the model has an object");
    auto it = handle_of_.find(id);
    if (it != handle_of_.end()) {
        PT_EXPECT(it->second == h, where.Str() + ": another object than the model's");
        return;
    }
    // The reverse lookup catches a library that shares one object where the model made two, as a
    // copy that was not really copied would show.
    auto other = id_of_.find(h);
    PT_EXPECT(other == id_of_.end(), where.Str() + ": one handle for two of the model's objects");
    handle_of_[id] = h;
    id_of_[h] = id;
}

void Mirror::Settle()
{
    for (Id id : model_.TakeDeaths()) {
        auto it = handle_of_.find(id);
        if (it != handle_of_.end()) {
            // The handle is read through the iterator, so the reverse entry has to go before the
            // iterator is erased.
            id_of_.erase(it->second);
            handle_of_.erase(it);
        }
    }
}

int64_t Mirror::LibraryCount(PropHandle h)
{
    // The count is read off AddRef's answer and put back at once. The caller must know the object
    // to be alive, with a reference held somewhere.
    const int64_t up = PropArray_AddRef(h);
    PropArray_Release(h);
    return up - 1;
}

void Mirror::CompareObject(Id id, const Path& where, std::vector<bool>& seen)
{
    if (seen.size() <= size_t(id))
        seen.resize(size_t(id) + 1, false);
    if (seen[size_t(id)])
        return;
    // Marked before descending, so an object reached by several paths is compared once; its handle
    // is still checked on each path, by Bind. The id must not be kNull, since it serves as an
    // index here.
    seen[size_t(id)] = true;
    PT_EXPECT(model_.Alive(id), where.Str() + ": reached an object the model has destroyed");
    const PropHandle h = H(id);
    PT_EXPECT(h != kUnwritten, where.Str() + ": an object never shown");
    const Object& o = model_.Get(id);
    PT_EXPECT(LibraryCount(h) == o.count,
           where.Str() + ": count " + std::to_string(LibraryCount(h)) + ", the model " + std::to_string(o.count));
    switch (o.kind) {
    case Kind::Value:
        CompareValue(id, h, where, seen);
        break;
    case Kind::Record:
        CompareRecord(id, h, where, seen);
        break;
    case Kind::List:
    case Kind::Array:
        CompareSeq(id, h, o.kind == Kind::List, where, seen);
        break;
    }
}

void Mirror::CompareValue(Id id, PropHandle h, const Path& where, std::vector<bool>& seen)
{
    const ValueState s = model_.Get(id).v;
    PropValueRecord r;
    // A fill that is not zero makes a field the library leaves unwritten show up as a difference.
    std::memset(&r, 0x5c, sizeof r);
    PT_EXPECT(PropValue_GetValue(h, &r) == PROP_S_OK, where.Str() + ": GetValue refused");
    PT_EXPECT(r.type == s.type, where.Str() + ": type " + std::to_string(r.type) + ", the model " + std::to_string(s.type));
    PT_EXPECT(r.reserved == 0, where.Str() + ": reserved field");
    PT_EXPECT(r.size == s.size, where.Str() + ": record size " + std::to_string(r.size) + ", the model " +
                                 std::to_string(s.size));
    uint64_t size = ~uint64_t(0);
    PropValue_SizeOf(h, &size);
    // An empty value can still carry a size in its record, left by a refused set, while SizeOf
    // answers 0 for it.
    PT_EXPECT(size == (s.type == 0 ? 0 : s.size), where.Str() + ": SizeOf");
    PT_EXPECT(PropValue_IsEmpty(h) == (s.type == 0 ? 1u : 0u), where.Str() + ": IsEmpty");
    static const uint8_t zeros[8] = {};
    switch (StorageOf(s.type)) {
    case Storage::Empty:
    case Storage::Inline:
        PT_EXPECT(std::memcmp(r.data, s.data.data(), 16) == 0, where.Str() + ": data bytes");
        break;
    case Storage::Heap: {
        void* buffer = kUnwritten;
        PropValue_GetBuffer(h, &buffer);
        PT_EXPECT((buffer != nullptr) == s.has_buffer, where.Str() + ": buffer present or not");
        // The first eight bytes are an address the model cannot foretell, so only the bytes after
        // it are compared here and the buffer's content below.
        PT_EXPECT(std::memcmp(r.data + 8, zeros, 8) == 0, where.Str() + ": data after the buffer address");
        if (s.has_buffer && s.size > 0)
            PT_EXPECT(std::memcmp(buffer, s.heap.data(), s.size) == 0, where.Str() + ": heap bytes");
        break;
    }
    case Storage::Copied:
    case Storage::Shared: {
        PropHandle held;
        std::memcpy(&held, r.data, sizeof held);
        PT_EXPECT(std::memcmp(r.data + 8, zeros, 8) == 0, where.Str() + ": data after the handle");
        // Binding comes first because CompareObject looks the handle up and rejects an object
        // never shown.
        Bind(s.held, held, Path{&where, "/held"});
        PropHandle got = kUnwritten;
        PropValue_GetAsVarProp(h, &got);
        PT_EXPECT(got == held, where.Str() + ": GetAsVarProp");
        CompareObject(s.held, Path{&where, "/id", uint64_t(s.type), true}, seen);
        break;
    }
    }
}

void Mirror::CompareRecord(Id id, PropHandle h, const Path& where, std::vector<bool>& seen)
{
    const RecordState& s = model_.Get(id).r;
    PT_EXPECT(Property_IsFixed(h) == (s.fixed ? 1u : 0u), where.Str() + ": mode");
    uint64_t n = ~uint64_t(0);
    Property_GetSize(h, &n);
    PT_EXPECT(n == model_.RecordSize(id),
           where.Str() + ": size " + std::to_string(n) + ", the model " + std::to_string(model_.RecordSize(id)));
    // Reads that change nothing: a map-mode read only of keys present.
    std::vector<std::pair<uint64_t, Id>> entries;
    if (s.fixed) {
        for (uint64_t k = 0; k < s.slots.size(); ++k)
            entries.push_back({k, s.slots[k]});
    } else {
        for (const auto& e : s.map)
            entries.push_back(e);
    }
    for (const auto& [key, value] : entries) {
        const Path at{&where, "/key ", key, true};
        // A fixed slot holding null is among the entries yet does not count as existing, while a
        // map key holding null does.
        PT_EXPECT(Property_IsKeyExists(h, key) == model_.RecordIsKeyExists(id, key), at.Str() + ": IsKeyExists");
        PropHandle v = kUnwritten;
        PT_EXPECT(Property_GetValue(h, key, &v) == PROP_S_OK, at.Str() + ": GetValue refused");
        Bind(value, v, at);
        if (value != kNull)
            CompareObject(value, at, seen);
    }
}

void Mirror::CompareSeq(Id id, PropHandle h, bool list, const Path& where, std::vector<bool>& seen)
{
    const std::vector<Id> items = model_.Items(id);
    uint64_t n = ~uint64_t(0);
    (list ? PropList_GetSize : PropArray_GetSize)(h, &n);
    PT_EXPECT(n == items.size(), where.Str() + ": size " + std::to_string(n) + ", the model " + std::to_string(items.size()));
    for (uint64_t i = 0; i < items.size(); ++i) {
        const Path at{&where, "/item ", i, true};
        PropHandle item = kUnwritten;
        PT_EXPECT((list ? PropList_GetItemAt : PropArray_GetItemAt)(h, i, &item) == PROP_S_OK, at.Str() + ": refused");
        Bind(items[i], item, at);
        // For a null item Bind has already checked that the library shows null too, and there is
        // nothing to descend into.
        if (items[i] != kNull)
            CompareObject(items[i], at, seen);
    }
}

namespace {

// Map-mode keys: small ones, and a few from all over the 64-bit range.
constexpr uint64_t kMapKeys[8] = {0, 1, 2, 7, 1ull << 32, 1ull << 63, ~uint64_t(0) - 1, ~uint64_t(0)};

} // namespace

Outcome Interpreter::Go()
{
    Outcome out;
    try {
        while (pos_ < size_ && calls_ < options_.max_calls) {
            Step();
            Settle();
            CompareAll();
        }
        DropPool();
        Settle();
        // Reached only without a difference. An object still alive in the model here means a
        // reference was taken and not given back.
        out.all_released = model_.LiveObjects() == 0;
        PT_EXPECT(out.all_released, std::to_string(model_.LiveObjects()) + " objects outlive the pool in the model");
    } catch (const Mismatch& m) {
        std::ostringstream s;
        s << "after " << calls_ << " calls (input byte " << pos_ << "), " << last_ << ": " << m.what;
        out.difference = s.str();
    }
    out.calls = calls_;
    out.made = made_;
    return out;
}

uint64_t Interpreter::Key(Id r, uint64_t fixed_keys)
{
    // Fixed keys stay within a small range because storing to a key grows the slots to key + 1;
    // the huge map keys would ask for an impossible vector.
    if (model_.Get(r).r.fixed)
        return Pick(fixed_keys);
    const uint8_t b = Byte();
    // Three quarters of the byte values choose among 0, 1, 2 and 7. The other 64 spread over all
    // eight keys: 197 % 8 is 5, which gives 1 << 63.
    return kMapKeys[b < 192 ? b % 4 : b % 8];
}

} // namespace ptmodel
