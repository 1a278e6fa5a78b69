/*
 * Decodes a byte string into calls on the property library, makes the same calls on a model, and
 * compares the two sides' answers. Step reads one byte to choose an operation, which draws its
 * arguments from the following bytes and works on objects held in a small pool of slots. Model ids
 * stand for objects throughout: H gives the library handle of an id, and Bind ties a handle to
 * one. The order in which bytes are drawn is the input format, so adding, removing or moving a
 * draw changes what existing seeds and stored inputs do.
 */
#include "model/interpreter.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "model/mirror.h"
#include "model/model.h"
#include "proptree.h"

namespace ptmodel {

namespace {

constexpr size_t kPool = 8;
// Preset in the index and key out-parameters of both sides, so that two calls that write nothing
// compare equal and a write by one side alone shows.
constexpr uint64_t kUnwrittenKey = 0x5a5a5a5a5a5a5a5aull;

const int32_t kInlineIds[] = {1, 2, 3, 4, 5, 6, 9, 15, 16, 18};
// ValueSetFromItself picks from this table with a literal 4, so a change of length has to be made
// there too.
const int32_t kHeapIds[] = {7, 12, 13, 14};

// The same through the C interface, inside the ordering function.
int64_t RankFromLibrary(PropHandle item, bool records_only)
{
    // The ranks near INT64_MIN lie below every int32_t, so items without a usable inline value
    // sort before those with one. Sort checks the result with RankFromModel, so both functions
    // must order items alike.
    if (!item)
        return INT64_MIN;
    // The probe for a handle that is no record is needed when wrong-kind calls are on, since
    // containers may then hold other objects.
    if (!records_only && Property_IsFixed(item) == PROP_E_INVALIDHANDLE)
        return INT64_MIN + 1;
    // A null value under key 0 ranks differently by mode: a fixed record gets INT64_MIN + 2, the
    // same as a missing key, and a map record gets INT64_MIN + 3.
    const bool fixed = Property_IsFixed(item) == 1;
    if (Property_IsKeyExists(item, 0) != PROP_S_OK)
        return INT64_MIN + 2; // fixed mode: no slot 0 or a null one
    PropHandle v = nullptr;
    Property_GetValue(item, 0, &v);
    if (!v)
        return fixed ? INT64_MIN + 2 : INT64_MIN + 3;
    int32_t type = 0;
    PropValue_GetType(v, &type);
    // Types that are not inline rank by their id alone, whatever they hold: type 7 gives INT64_MIN
    // + 17, still far below any integer value.
    if (!IsInline(type))
        return INT64_MIN + 10 + type;
    int32_t n = 0;
    PropValue_GetAsInt(v, &n);
    return n;
}

// What the ordering function sees of the sort in progress.
struct SortContext {
    PropHandle container = nullptr;
    bool list = false;
    bool records_only = true;
    bool mutate = false;
    // Limits the change to one attempt per sort, and tells Sort whether the ordering function was
    // called at all with `mutate` set.
    bool tried = false;
    // The library's answer to that attempt. Sort checks it afterwards, outside the callback.
    PropResult mutation = 0;
};
// The ordering function receives two handles and nothing else, so its context travels through this
// global. Sort points it at a local and must reset it before that local goes out of scope.
SortContext* g_sort = nullptr;

PropBool LessByKey0(PropHandle a, PropHandle b)
{
    SortContext* c = g_sort;
    // The first comparison makes the attempt. A sort that needs no comparison, as of an empty
    // container, leaves `tried` false and Sort skips the check.
    if (c && c->mutate && !c->tried) {
        c->tried = true;
        c->mutation = c->list ? PropList_PushBack(c->container, nullptr) : PropArray_PushBack(c->container, nullptr);
    }
    const bool records_only = c ? c->records_only : true;
    return RankFromLibrary(a, records_only) < RankFromLibrary(b, records_only) ? 1 : 0;
}

// Implements the operations behind Interpreter's overrides and owns the pool. An operation draws
// its arguments, names the call with Note, then gives the library's answer and the expected one to
// Answer. Where both calls are arguments of one Answer, C++ leaves their order open, so neither
// may rely on the other having run.
class Runner : public Interpreter {
public:
    using Interpreter::Interpreter;

private:
    // An occupied slot owns between 1 and 4 references to its object; an empty one has kNull and
    // 0. Two slots may name the same object, and each then counts its own references.
    struct Slot {
        Id id = kNull;
        int owned = 0;
    };

    // ---- input ----------------------------------------------------------
    // A cursor index: mostly one of the `open` in the table, sometimes the
    // first one beyond it.
    uint64_t Index(uint64_t open)
    {
        // With 3 open cursors, byte 10 gives 10 % 3 = 1, and byte 16 gives 3, the first index
        // beyond the table. With none open the result is 0 or 1, both out of range.
        const uint8_t b = Byte();
        return b % 8 == 0 || open == 0 ? open + b % 2 : b % open;
    }

    // ---- checks ---------------------------------------------------------
    void CompareAll() override
    {
        // One table serves the whole pass over the slots, so what was recorded for an earlier slot
        // is still there for the later ones.
        std::vector<bool> seen;
        for (size_t i = 0; i < kPool; ++i)
            if (pool_[i].id != kNull)
                CompareObject(pool_[i].id, Path{nullptr, "slot ", i, true}, seen);
    }

    // ---- the pool -------------------------------------------------------
    // A slot holding an object of `kind` (any kind when `any`), chosen by the
    // input; -1 when there is none.
    int SlotOf(Kind kind, bool any = false)
    {
        // Matching slots are gathered first, so the pick is among them alone: matches in slots 2
        // and 5 make found = {2, 5} and draw from two. An object in two slots counts twice. With
        // no match the function returns before Pick.
        int found[kPool];
        int n = 0;
        for (size_t i = 0; i < kPool; ++i)
            if (pool_[i].id != kNull && (any || KindOf(pool_[i].id) == kind))
                found[n++] = int(i);
        if (n == 0)
            return -1;
        return found[Pick(uint64_t(n))];
    }

    // The object of a slot of `kind`, or null (when the input says so, or
    // there is none).
    Id ObjectOrNull(Kind kind)
    {
        // One byte decides both questions. With wrong-kind calls on, byte 8 allows an object of
        // any kind (8 % 7 = 1), while byte 15 gives null because the test for 5 comes first.
        // Callers therefore have to expect an id of another kind when that option is set.
        const uint8_t b = Byte();
        if (b % 5 == 0)
            return kNull;
        const bool any = options_.wrong_kind_calls && b % 7 == 1;
        const int slot = SlotOf(kind, any);
        return slot < 0 ? kNull : pool_[size_t(slot)].id;
    }

    // Takes a reference for the pool on `id` (already bound), then gives back
    // the slot's former one.
    void Keep(size_t slot, Id id)
    {
        const PropHandle h = H(id);
        Note("AddRef (into the pool)");
        Answer(PropResult(Property_AddRef(h)), PropResult(model_.AddRef(id)));
        // The new reference is taken before the old ones go. Otherwise an object kept alive by the
        // slot's former occupant, as a child picked by Adopt may be, or the occupant itself put
        // back, could die in between.
        const Slot old = pool_[slot];
        pool_[slot] = Slot{id, 1};
        Drop(old);
    }

    // Takes the slot by value, because callers overwrite or empty the pool's entry first. An empty
    // slot has owned = 0 and the loop does nothing.
    void Drop(Slot old)
    {
        for (int i = 0; i < old.owned; ++i) {
            Note("Release (out of the pool)");
            // The handle is looked up before the release, since the object may be gone after it.
            const PropHandle h = H(old.id);
            // The list family's release is used whatever the object's kind; RefCounts mixes the
            // four families in the same way.
            const int64_t lib = PropList_Release(h);
            Answer(PropResult(lib), PropResult(model_.Release(old.id)));
            Settle();
        }
    }

    int SlotOfKind(Kind kind) override { return SlotOf(kind); }

    void Create(Kind kind) override
    {
        const size_t slot = size_t(Pick(kPool));
        PropHandle h = kUnwritten;
        PropResult r = 0;
        bool fixed = false;
        switch (kind) {
        case Kind::Value:
            Note("PropValue_Create");
            r = PropValue_Create(&h);
            break;
        case Kind::Record: {
            // Map mode half the time; fixed mode by 1 or 2 (any non-zero byte).
            const uint8_t mode = uint8_t(std::max(0, int(Pick(4)) - 1));
            // Pick(4) results 0, 1, 2 and 3 become modes 0, 0, 1 and 2.
            fixed = mode != 0;
            Note("Property_Create");
            r = Property_Create(&h, mode);
            break;
        }
        case Kind::List:
            Note("PropList_Create");
            r = PropList_Create(&h);
            break;
        case Kind::Array:
            Note("PropArray_Create");
            r = PropArray_Create(&h);
            break;
        }
        Answer(r, PROP_S_OK);
        const Id id = model_.Create(kind, fixed);
        // Bind has to come before Keep, which looks up the handle by id. The pool's count starts
        // with the one reference Keep takes; none is counted for the creation itself.
        Bind(id, h, "new object");
        Keep(slot, id);
    }

    // ---- values ---------------------------------------------------------
    void ValueSet(size_t slot)
    {
        const Id v = pool_[slot].id;
        const PropHandle h = H(v);
        Source src;
        int32_t type;
        uint64_t size = 0;
        const uint8_t how = Byte();
        std::array<uint8_t, 16> bytes{};
        std::vector<uint8_t> content(48, 0);
        const void* content_ptr = nullptr;
        PropHandle object = nullptr;
        // What the call receives as its source: the address of the bytes for inline types, but the
        // address of a pointer or handle for heap and object types. The variables it may point to
        // are declared outside the switch so that they still exist at the call.
        const void* source = nullptr;
        switch (how % 4) {
        case 0: { // inline
            type = kInlineIds[Pick(std::size(kInlineIds))];
            const uint8_t s = Byte();
            // Byte 20 gives size 0 because it divides by 4, byte 5 gives 5, and byte 37 gives 37 %
            // 19 = 18.
            size = s % 4 == 0 ? 0 : s % 19; // 17 and 18 are too large
            for (auto& b : bytes)
                b = Byte();
            src.inline_bytes = bytes;
            source = bytes.data();
            break;
        }
        case 1: { // heap
            type = kHeapIds[Pick(std::size(kHeapIds))];
            const uint8_t s = Byte();
            // Sizes reach at most 39, within the 48 bytes of `content`.
            size = s % 3 == 0 ? 0 : s % 40;
            // At most 19 bytes of text, so zeros remain at the end of `content` for strings whose
            // length is found by their terminator.
            const size_t text = size_t(Pick(20));
            for (size_t i = 0; i < text; ++i)
                content[i] = uint8_t(Byte() | 1); // no terminator inside
            // content[text..] stays 0: a terminator for 8- and 16-bit strings
            src.content = content;
            content_ptr = content.data();
            // A null content pointer is a different case from a null source: `source` still points
            // at content_ptr, which holds null.
            if (Byte() % 16 == 0) {
                src.null_content = true;
                content_ptr = nullptr;
            }
            source = &content_ptr;
            break;
        }
        case 2: { // objects
            static const int32_t ids[] = {8, 10, 11, 17, 19, 20};
            type = ids[Pick(6)];
            size = Byte() % 4 == 0 ? 0 : 8;
            Kind want = Kind::Record;
            if (type == PROP_TYPE_ARRAY_COPY)
                want = Kind::Array;
            else if (type == PROP_TYPE_LIST_COPY)
                want = Kind::List;
            // A copied type needs a source of the matching kind, so another kind is offered just
            // when wrong-kind calls are on. The remaining types here take an object of any kind.
            const bool copy = StorageOf(type) == Storage::Copied;
            const bool any = !copy || options_.wrong_kind_calls;
            Id target = kNull;
            if (Byte() % 6 != 0) {
                const int s = SlotOf(want, any);
                target = s < 0 ? kNull : pool_[size_t(s)].id;
            }
            // A copy keeps sharing what the source shares, so it closes a
            // cycle as storing the source itself would.
            if ((copy && Crowded()) || Cycles(target, v))
                return;
            // The model is not asked in this branch. The refusal is written out as the expected
            // answer, and the model's unchanged state then stands for the library's.
            if (copy && target != kNull && KindOf(target) != want) {
                // A copy source of another kind: refused, nothing changed.
                object = H(target);
                Note("PropValue_SetValue (copy source of another kind)");
                Answer(PropValue_SetValue(h, type, &object, 8), PROP_E_INVALIDHANDLE);
                return;
            }
            src.object = target;
            object = H(target);
            source = &object;
            break;
        }
        default: { // refusals: an id out of range, a null source, type 0
            const uint8_t k = Byte() % 4;
            // With k = 2 the id runs from 1 to 20, which spans the inline, heap and object ids
            // used above, so the null source is tried against each of those groups.
            type = k == 0 ? -1 : k == 1 ? PROP_TYPE_LAST + 1 : k == 2 ? int32_t(1 + Pick(20)) : 0;
            src.null_source = k == 2;
            source = k == 2 ? nullptr : bytes.data();
            break;
        }
        }
        Note("PropValue_SetValue");
        const PropResult lib = PropValue_SetValue(h, type, source, size);
        Answer(lib, model_.ValueSet(v, type, src, size));
    }

    // SetValue from the value's own content (its buffer or data area).
    void ValueSetFromItself(size_t slot)
    {
        const Id v = pool_[slot].id;
        const PropHandle h = H(v);
        // A copy, not a reference: the model's source is built from the content as it was before
        // the call, and that same value is about to be overwritten.
        const ValueState s = model_.Get(v).v;
        const Storage st = StorageOf(s.type);
        // Values that hold objects are left out, as their content is a handle and not plain bytes.
        if (st == Storage::Copied || st == Storage::Shared)
            return;
        void* own = nullptr;
        PropValue_GetBuffer(h, &own);
        // The number of bytes that may be read through `own`: the size of a heap buffer, or the 16
        // bytes of the data area.
        const uint64_t available = st == Storage::Heap ? (s.has_buffer ? s.size : 0) : 16;
        if (!own || available == 0)
            return;
        const bool to_heap = Byte() % 2 == 0;
        const int32_t type = to_heap ? kHeapIds[Pick(4)] : kInlineIds[Pick(std::size(kInlineIds))];
        // From 1 to 16 bytes and within what is there: 5 available bytes allow 1 to 5, and 39
        // allow 1 to 16. The upper limit also fits an inline type's data area.
        const uint64_t size = 1 + Pick(std::min<uint64_t>(available, 16));
        Source src;
        if (st == Storage::Heap)
            src.content = s.heap;
        else
            src.content.assign(s.data.begin(), s.data.end());
        // The new type may be inline or heap, so the model gets the old content in both forms. A
        // heap buffer shorter than 16 bytes fills just the front of inline_bytes.
        std::copy(src.content.begin(), src.content.begin() + std::ptrdiff_t(std::min<size_t>(16, src.content.size())),
                  src.inline_bytes.begin());
        const void* content = own;
        Note("PropValue_SetValue (from its own content)");
        // A heap type expects the address of a pointer to the content, an inline type the address
        // of the content itself. In both cases the library reads from storage that belongs to the
        // value being set.
        const PropResult lib = PropValue_SetValue(h, type, to_heap ? static_cast<const void*>(&content) : own, size);
        Answer(lib, model_.ValueSet(v, type, src, size));
    }

    void ValueAllocMem(size_t slot)
    {
        const Id v = pool_[slot].id;
        const PropHandle h = H(v);
        // From 0 to 23 bytes. A buffer is expected for 0 as well, though nothing is then copied
        // into it.
        const uint32_t bytes = uint32_t(Pick(24));
        Note("PropValue_AllocMem");
        Answer(PropValue_AllocMem(h, bytes), PROP_S_OK);
        // The caller fills what it asked for, as callers do.
        std::vector<uint8_t> fill(bytes);
        for (auto& b : fill)
            b = Byte();
        void* buffer = nullptr;
        PropValue_GetBuffer(h, &buffer);
        PT_EXPECT(buffer != nullptr, "AllocMem left no buffer");
        if (bytes)
            std::memcpy(buffer, fill.data(), bytes);
        // The model is given the bytes just written, so later comparisons do not depend on what a
        // fresh buffer contained.
        model_.ValueAllocMem(v, bytes, fill);
    }

    // Writes through GetBuffer: into a heap buffer within its size, or into
    // the data area of an empty or inline value.
    void ValueWrite(size_t slot)
    {
        const Id v = pool_[slot].id;
        const PropHandle h = H(v);
        const ValueState& s = model_.Get(v).v;
        const Storage st = StorageOf(s.type);
        uint64_t room = 0;
        if (st == Storage::Heap)
            room = s.has_buffer ? s.size : 0;
        else if (st == Storage::Empty || st == Storage::Inline)
            room = 16;
        // No room covers a heap value without a buffer or of size 0, and values that hold objects,
        // whose handles must not be overwritten by raw bytes.
        if (room == 0)
            return;
        const uint64_t offset = Pick(room);
        // The write stays inside the room: with 16 bytes and offset 10, the length is 1 to 6.
        std::vector<uint8_t> bytes(size_t(1 + Pick(room - offset)));
        for (auto& b : bytes)
            b = Byte();
        void* buffer = nullptr;
        Note("PropValue_GetBuffer (and a write)");
        Answer(PropValue_GetBuffer(h, &buffer), PROP_S_OK);
        // The bytes go in behind the library's back, so the model has to be told of the same write
        // separately.
        std::memcpy(static_cast<uint8_t*>(buffer) + offset, bytes.data(), bytes.size());
        model_.ValueWrite(v, offset, bytes);
    }

    void ValueReads(size_t slot)
    {
        const Id v = pool_[slot].id;
        const PropHandle h = H(v);
        const ValueState& s = model_.Get(v).v;
        Note("PropValue_GetAs*");
        if (StorageOf(s.type) == Storage::Empty || StorageOf(s.type) == Storage::Inline) {
            int64_t wide = 0;
            int16_t narrow = 0;
            Answer(PropValue_GetAsInt64(h, &wide), PROP_S_OK);
            Answer(PropValue_GetAsShort(h, &narrow), PROP_S_OK);
            // Both sides are compared as raw bytes, 8 for the wide getter and the first 2 for the
            // narrow one, so the check does not depend on byte order.
            PT_EXPECT(std::memcmp(&wide, s.data.data(), 8) == 0 && std::memcmp(&narrow, s.data.data(), 2) == 0,
                   "typed getters differ from the data area");
        }
        // A null out pointer is expected to be refused whatever the value's type, so this runs
        // outside the storage check.
        int32_t* null_out = nullptr;
        Answer(PropValue_GetAsInt(h, null_out), PROP_E_INVALIDARG);
    }

    void ValueAssign(size_t slot)
    {
        const Id v = pool_[slot].id;
        const Id from = ObjectOrNull(Kind::Value);
        // Skipped operations return before Note and before either side is called, so library and
        // model stay in step.
        if (Crowded() || Cycles(from, v))
            return;
        if (from != kNull && KindOf(from) != Kind::Value) {
            Note("PropValue_Assign (source of another kind)");
            Answer(PropValue_Assign(H(v), H(from)), PROP_E_INVALIDHANDLE);
            return;
        }
        Note("PropValue_Assign");
        Answer(PropValue_Assign(H(v), H(from)), model_.ValueAssign(v, from));
    }

    // ---- records ---------------------------------------------------------
    uint64_t Key(Id r) { return Interpreter::Key(r, 12); }

    void RecordSet(size_t slot)
    {
        const Id r = pool_[slot].id;
        const uint64_t key = Key(r);
        const Id value = ObjectOrNull(Kind::Value);
        // The value is stored, not copied, so the cycle check is enough here; the assign
        // operations also ask Crowded.
        if (Cycles(value, r))
            return;
        Note("Property_SetValue");
        Answer(Property_SetValue(H(r), key, H(value)), model_.RecordSet(r, key, value));
    }

    void RecordGet(size_t slot)
    {
        const Id r = pool_[slot].id;
        // One byte value in eight asks for a key from 1000 to 1003 instead of one from Key.
        const uint64_t key = Byte() % 8 == 0 ? 1000 + Pick(4) : Key(r);
        PropHandle out = kUnwritten;
        Id want = kNull;
        Note("Property_GetValue");
        Answer(Property_GetValue(H(r), key, &out), model_.RecordGet(r, key, &want));
        // Bind runs whatever the answer was, unlike in the list and array reads, so after a
        // refusal the handle is still held against the model's `want`.
        Bind(want, out, "the value read");
        PropHandle* null_out = nullptr;
        Answer(Property_GetValue(H(r), key, null_out), PROP_E_INVALIDARG);
    }

    void RecordDelete(size_t slot)
    {
        const Id r = pool_[slot].id;
        const uint64_t key = Key(r);
        Note("Property_DeleteKey");
        Answer(Property_DeleteKey(H(r), key), model_.RecordDelete(r, key));
    }

    void RecordExists(size_t slot)
    {
        const Id r = pool_[slot].id;
        const uint64_t key = Byte() % 4 == 0 ? 20 + Pick(3) : Key(r);
        Note("Property_IsKeyExists");
        Answer(Property_IsKeyExists(H(r), key), model_.RecordIsKeyExists(r, key));
    }

    void RecordEnum(size_t slot)
    {
        const Id r = pool_[slot].id;
        const PropHandle h = H(r);
        const uint8_t what = Byte() % 3;
        const RecordState& rs = model_.Get(r).r;
        // The two modes keep separate cursor tables. The index is drawn for a begin call too,
        // which does not use it, so the three variants read the same input up to here.
        const uint64_t index = Index(rs.fixed ? rs.slot_cursors.size() : rs.map_cursors.size());
        if (what == 0) {
            uint64_t li = kUnwrittenKey, lk = kUnwrittenKey, mi = kUnwrittenKey, mk = kUnwrittenKey;
            Note("Property_EnumKeysBegin");
            Answer(Property_EnumKeysBegin(h, &li, &lk), model_.RecordEnumBegin(r, &mi, &mk));
            // Compared after a refusal as well: both pairs started from the same preset, so a
            // stray write by the library is noticed.
            PT_EXPECT(li == mi && lk == mk, "index or first key");
        } else if (what == 1) {
            uint64_t lk = kUnwrittenKey, mk = kUnwrittenKey;
            Note("Property_EnumKeysNext");
            Answer(Property_EnumKeysNext(h, index, &lk), model_.RecordEnumNext(r, index, &mk));
            PT_EXPECT(lk == mk, "key " + Hex(lk) + ", the model " + Hex(mk));
        } else {
            Note("Property_EnumKeysEnd");
            Answer(Property_EnumKeysEnd(h, index), model_.RecordEnumEnd(r, index));
        }
    }

    void RecordAssign(size_t slot)
    {
        const Id r = pool_[slot].id;
        const Id from = ObjectOrNull(Kind::Record);
        if (Crowded() || Cycles(from, r))
            return;
        // The expected refusal leaves the record unchanged, so the model is not called.
        if (from != kNull && KindOf(from) != Kind::Record) {
            Note("Property_Assign (source of another kind)");
            Answer(Property_Assign(H(r), H(from)), PROP_E_INVALIDHANDLE);
            return;
        }
        Note("Property_Assign");
        Answer(Property_Assign(H(r), H(from)), model_.RecordAssign(r, from));
    }

    // ---- lists and arrays --------------------------------------------------
    void ListOp(size_t slot)
    {
        const Id l = pool_[slot].id;
        const PropHandle h = H(l);
        const uint64_t n = model_.Items(l).size();
        const uint64_t pos = Pick(n + 1); // one past the end too
        // Twelve cases share the byte: pushing, starting a walk and advancing one take two each,
        // so cursors are often open while other operations change the list.
        switch (Byte() % 12) {
        case 0:
        case 1: {
            const bool front = Byte() % 2 == 0;
            const Id item = ObjectOrNull(Kind::Record);
            if (Cycles(item, l))
                return;
            Note(front ? "PropList_PushFront" : "PropList_PushBack");
            Answer((front ? PropList_PushFront : PropList_PushBack)(h, H(item)), model_.ListPush(l, front, item));
            return;
        }
        case 2: {
            const Id item = ObjectOrNull(Kind::Record);
            if (Cycles(item, l))
                return;
            Note("PropList_SetItemAt");
            Answer(PropList_SetItemAt(h, pos, H(item)), model_.ListSetAt(l, pos, item));
            return;
        }
        case 3:
            Note("PropList_EraseAt");
            Answer(PropList_EraseAt(h, pos), model_.ListEraseAt(l, pos));
            return;
        case 4: {
            PropHandle out = kUnwritten;
            Id want = kNull;
            Note("PropList_GetItemAt");
            // The model's answer decides how the out handle is judged: bound to the expected item
            // on success, still kUnwritten after a refusal.
            const PropResult r = model_.ListGetAt(l, pos, &want);
            Answer(PropList_GetItemAt(h, pos, &out), r);
            if (r == PROP_S_OK)
                Bind(want, out, "the item read");
            else
                PT_EXPECT(out == kUnwritten, "a refused read wrote");
            PropHandle first = kUnwritten, last = kUnwritten;
            Note("PropList_GetFirstItem/GetLastItem");
            // `n` was read before the switch and nothing in this case changes the list, so it
            // still tells whether there is a first and a last item.
            Answer(PropList_GetFirstItem(h, &first), n ? PROP_S_OK : PROP_E_INVALIDARG);
            Answer(PropList_GetLastItem(h, &last), n ? PROP_S_OK : PROP_E_INVALIDARG);
            if (n) {
                Bind(model_.Items(l).front(), first, "the first item");
                Bind(model_.Items(l).back(), last, "the last item");
            } else {
                PT_EXPECT(first == kUnwritten && last == kUnwritten, "a refused read wrote");
            }
            return;
        }
        case 5:
            Note("PropList_Clear");
            Answer(PropList_Clear(h), model_.ListClear(l));
            return;
        case 6:
        case 7: {
            uint64_t li = kUnwrittenKey, mi = kUnwrittenKey;
            PropHandle out = kUnwritten;
            Id want = kNull;
            Note("PropList_EnumItemBegin");
            const PropResult r = model_.ListEnumBegin(l, &mi, &want);
            Answer(PropList_EnumItemBegin(h, &li, &out), r);
            PT_EXPECT(li == mi, "enumeration index");
            if (r == PROP_S_OK)
                Bind(want, out, "the first item");
            else
                PT_EXPECT(out == kUnwritten, "an empty walk wrote its first item");
            return;
        }
        case 8:
        case 9: {
            // The index may lie one past the cursor table, which tests the refusal as well as the
            // walk.
            const uint64_t index = Index(model_.Get(l).s.cursors.size());
            PropHandle out = kUnwritten;
            Id want = kNull;
            Note("PropList_EnumItemNext");
            const PropResult r = model_.ListEnumNext(l, index, &want);
            Answer(PropList_EnumItemNext(h, index, &out), r);
            if (r == PROP_S_OK)
                Bind(want, out, "the next item");
            return;
        }
        case 10: {
            const uint64_t index = Index(model_.Get(l).s.cursors.size());
            Note("PropList_EnumItemEnd");
            Answer(PropList_EnumItemEnd(h, index), model_.ListEnumEnd(l, index));
            return;
        }
        default: {
            // PropList_Erase is given a cursor index, whereas PropList_EraseAt above is given a
            // position.
            const uint64_t index = Index(model_.Get(l).s.cursors.size());
            Note("PropList_Erase");
            Answer(PropList_Erase(h, index), model_.ListErase(l, index));
            return;
        }
        }
    }

    void ArrayOp(size_t slot)
    {
        const Id a = pool_[slot].id;
        const PropHandle h = H(a);
        const uint64_t n = model_.Items(a).size();
        // From 0 to n, so an empty array still yields index 0, which is out of range.
        const uint64_t index = Pick(n + 1);
        switch (Byte() % 7) {
        case 0: {
            // Sizes 0 to 9 are chosen without regard to the current one, so the array may shrink,
            // grow or stay.
            const uint64_t size = Pick(10);
            Note("PropArray_Resize");
            Answer(PropArray_Resize(h, size), model_.ArrayResize(a, size));
            return;
        }
        case 1:
        case 2: {
            const Id item = ObjectOrNull(Kind::Record);
            if (Cycles(item, a))
                return;
            Note("PropArray_PushBack");
            Answer(PropArray_PushBack(h, H(item)), model_.ArrayPush(a, item));
            return;
        }
        case 3: {
            const Id item = ObjectOrNull(Kind::Record);
            if (Cycles(item, a))
                return;
            Note("PropArray_SetItemAt");
            Answer(PropArray_SetItemAt(h, index, H(item)), model_.ArraySetAt(a, index, item));
            return;
        }
        case 4:
            Note("PropArray_EraseAt");
            Answer(PropArray_EraseAt(h, index), model_.ArrayEraseAt(a, index));
            return;
        case 5:
            Note("PropArray_Clear");
            Answer(PropArray_Clear(h), model_.ArrayClear(a));
            return;
        default: {
            PropHandle out = kUnwritten;
            Note("PropArray_GetItemAt");
            // The expectation follows from the index alone. It also guards the lookup in the
            // model's items below, since index may equal n.
            const PropResult want = index < n ? PROP_S_OK : PROP_E_INVALIDARG;
            Answer(PropArray_GetItemAt(h, index, &out), want);
            if (want == PROP_S_OK)
                Bind(model_.Items(a)[index], out, "the item read");
            else
                PT_EXPECT(out == kUnwritten, "a refused read wrote");
            return;
        }
        }
    }

    void SeqAssign(size_t slot)
    {
        const Id s = pool_[slot].id;
        const Kind kind = KindOf(s);
        const Id from = ObjectOrNull(kind);
        if (Crowded() || Cycles(from, s))
            return;
        const PropHandle h = H(s);
        // Both assign functions have the same signature, so one pointer serves the wrong-kind call
        // and the regular one.
        auto assign = kind == Kind::List ? PropList_Assign : PropArray_Assign;
        if (from != kNull && KindOf(from) != kind) {
            Note("Assign (source of another kind)");
            Answer(assign(h, H(from)), PROP_E_INVALIDHANDLE);
            return;
        }
        Note(kind == Kind::List ? "PropList_Assign" : "PropArray_Assign");
        Answer(assign(h, H(from)), kind == Kind::List ? model_.ListAssign(s, from) : model_.ArrayAssign(s, from));
    }

    void Sort(size_t slot)
    {
        const Id s = pool_[slot].id;
        const bool list = KindOf(s) == Kind::List;
        const PropHandle h = H(s);
        // The order before the sort, copied from the model: the list branch sorts it to predict
        // the result, the array branch compares its items with those found afterwards.
        const std::vector<Id> before = model_.Items(s);
        SortContext context;
        context.container = h;
        context.list = list;
        context.records_only = !options_.wrong_kind_calls;
        // The byte is read just when the option is on, so the same input decodes differently under
        // other options.
        context.mutate = options_.mutate_during_sort && Byte() % 2 == 0;
        g_sort = &context;
        Note(list ? "PropList_Sort" : "PropArray_Sort");
        const PropResult r = list ? PropList_Sort(h, LessByKey0) : PropArray_Sort(h, LessByKey0);
        // Cleared right after the call, with no return in between, because `context` lives on this
        // stack frame.
        g_sort = nullptr;
        Answer(r, PROP_S_OK);
        if (context.tried) {
            Note("a change during the sort");
            PT_EXPECT(context.mutation == PROP_E_INVALIDARG, "a change during the sort answered " + Hex(context.mutation));
        }
        auto less = [&](Id a, Id b) { return RankFromModel(model_, a) < RankFromModel(model_, b); };
        if (list) {
            std::vector<Id> sorted = before;
            // The list's sort must be stable, so equal ranks keep their former order and a single
            // result is right. The model takes it, and a later comparison shows whether the
            // library agrees.
            std::stable_sort(sorted.begin(), sorted.end(), less);
            model_.SeqReorder(s, sorted);
            return;
        }
        // The array sort is not stable: take its order once it is a sorted
        // permutation of the items.
        std::vector<Id> after;
        for (uint64_t i = 0; i < before.size(); ++i) {
            PropHandle item = kUnwritten;
            PropArray_GetItemAt(h, i, &item);
            auto it = id_of_.find(item);
            PT_EXPECT(item == nullptr || it != id_of_.end(), "the sort left an unknown item");
            after.push_back(item ? it->second : kNull);
        }
        // Sorting copies of both id lists compares them with their duplicates: {3, 5, 5} against
        // {5, 3, 3} becomes {3, 5, 5} against {3, 3, 5} and fails.
        std::vector<Id> a = before, b = after;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        PT_EXPECT(a == b, "the sort lost or duplicated an item");
        PT_EXPECT(std::is_sorted(after.begin(), after.end(), less), "the array is not sorted");
        // Several orders are valid when ranks are equal, so the model adopts the one the library
        // chose; without this, later comparisons by position would differ.
        model_.SeqReorder(s, after);
        PropResult null_less = PropArray_Sort(h, nullptr);
        Answer(null_less, PROP_E_INVALIDARG);
    }

    // A call on a handle of another kind than the family's.
    void WrongKind(size_t slot)
    {
        const Id id = pool_[slot].id;
        const PropHandle h = H(id);
        const Kind kind = KindOf(id);
        uint64_t size = 0;
        // Starts as the expected answer. When the drawn family is the object's own kind, no call
        // is made and the check below passes on this value.
        PropResult r = PROP_E_INVALIDHANDLE;
        Note("a call on a handle of another kind");
        switch (Byte() % 4) {
        case 0:
            if (kind != Kind::Value)
                r = PropValue_SizeOf(h, &size);
            break;
        case 1:
            if (kind != Kind::Record)
                r = Property_GetSize(h, &size);
            break;
        case 2:
            if (kind != Kind::List)
                r = PropList_GetSize(h, &size);
            break;
        default:
            if (kind != Kind::Array)
                r = PropArray_GetSize(h, &size);
            break;
        }
        Answer(r, PROP_E_INVALIDHANDLE);
    }

    // Puts an object the pool reaches into a slot of its own.
    void Adopt()
    {
        const int from = SlotOf(Kind::Value, true);
        if (from < 0)
            return;
        const Id id = pool_[size_t(from)].id;
        // What is collected depends on the kind: the held object of a value, slots and map values
        // of a record, or the items of a container. For a copied type it is the copy itself, which
        // the pool can then use directly.
        const Object& o = model_.Get(id);
        std::vector<Id> inner;
        switch (o.kind) {
        case Kind::Value:
            if (StorageOf(o.v.type) == Storage::Copied || StorageOf(o.v.type) == Storage::Shared)
                inner.push_back(o.v.held);
            break;
        case Kind::Record:
            for (Id s : o.r.slots)
                inner.push_back(s);
            for (const auto& e : o.r.map)
                inner.push_back(e.second);
            break;
        default:
            inner = model_.Items(id);
            break;
        }
        // Null entries are dropped before the pick, so a container of nulls ends here like an
        // empty one.
        inner.erase(std::remove(inner.begin(), inner.end(), kNull), inner.end());
        if (inner.empty())
            return;
        const Id child = inner[Pick(inner.size())];
        // The chosen slot may be the parent's own. Keep takes its reference on the child first, so
        // the child survives even if the parent dies.
        Keep(size_t(Pick(kPool)), child);
    }

    void RefCounts()
    {
        const int slot = SlotOf(Kind::Value, true);
        if (slot < 0)
            return;
        Slot& s = pool_[size_t(slot)];
        const PropHandle h = H(s.id);
        // The tables pair up by index, and the drawn entry need not match the object's kind. Byte
        // 6 is even and picks entry 6 / 2 % 4 = 3, PropArray_AddRef; byte 7 picks the same entry
        // for a release.
        static int64_t (*const add[])(PropHandle) = {PropValue_AddRef, Property_AddRef, PropList_AddRef, PropArray_AddRef};
        static int64_t (*const rel[])(PropHandle) = {PropValue_Release, Property_Release, PropList_Release,
                                                     PropArray_Release};
        const uint8_t b = Byte();
        // At 4 owned references an even byte falls through to the release, which keeps the count
        // bounded.
        if (b % 2 == 0 && s.owned < 4) {
            Note("AddRef");
            Answer(PropResult(add[b / 2 % 4](h)), PropResult(model_.AddRef(s.id)));
            ++s.owned;
        } else if (s.owned > 1) {
            Note("Release");
            Answer(PropResult(rel[b / 2 % 4](h)), PropResult(model_.Release(s.id)));
            --s.owned;
        } else {
            // The slot's last reference: the object may die with it.
            const Slot old = s;
            // `s` refers to the pool's entry, so it is copied first and emptied before Drop. The
            // pool then does not name an object that may be gone.
            s = Slot{};
            Drop(old);
        }
        Note("AddRef(null)/Release(null)");
        // These calls use no object, so they are valid even when the release above ended the
        // slot's one. Both must answer 0.
        Answer(PropResult(add[b % 4](nullptr)), 0);
        Answer(PropResult(rel[b % 4](nullptr)), 0);
    }

    void Step() override
    {
        // Eight byte values lead to each of the 32 cases, and the number of cases an operation
        // takes sets its weight: ValueSet has 6, 7 and 8. Renumbering them changes the meaning of
        // stored inputs.
        const uint8_t op = Byte();
        int slot = -1;
        switch (op % 32) {
        case 0:
            Create(Kind::Value);
            break;
        case 1:
            Create(Kind::Record);
            break;
        case 2:
            Create(Kind::List);
            break;
        case 3:
            Create(Kind::Array);
            break;
        case 4:
            Adopt();
            break;
        case 5:
            RefCounts();
            break;
        case 6:
        case 7:
        case 8:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueSet(size_t(slot));
            break;
        case 9:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueSetFromItself(size_t(slot));
            break;
        case 10:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueAllocMem(size_t(slot));
            break;
        case 11:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueWrite(size_t(slot));
            break;
        case 12:
            if ((slot = Need(Kind::Value)) >= 0) {
                Note("PropValue_Clear");
                Answer(PropValue_Clear(H(pool_[size_t(slot)].id)), model_.ValueClear(pool_[size_t(slot)].id));
            }
            break;
        case 13:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueAssign(size_t(slot));
            break;
        case 14:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueReads(size_t(slot));
            break;
        case 15:
        case 16:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordSet(size_t(slot));
            break;
        case 17:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordGet(size_t(slot));
            break;
        case 18:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordDelete(size_t(slot));
            break;
        case 19:
            if ((slot = Need(Kind::Record)) >= 0) {
                Note("Property_Clear");
                Answer(Property_Clear(H(pool_[size_t(slot)].id)), model_.RecordClear(pool_[size_t(slot)].id));
            }
            break;
        case 20:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordExists(size_t(slot));
            break;
        case 21:
        case 22:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordEnum(size_t(slot));
            break;
        case 23:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordAssign(size_t(slot));
            break;
        case 24:
        case 25:
        case 26:
            if ((slot = Need(Kind::List)) >= 0)
                ListOp(size_t(slot));
            break;
        case 27:
        case 28:
            if ((slot = Need(Kind::Array)) >= 0)
                ArrayOp(size_t(slot));
            break;
        case 29:
            // Draws the container kind first and uses SlotOf: when the pool has no such container,
            // the step ends without a call.
            if ((slot = SlotOf(Byte() % 2 ? Kind::List : Kind::Array)) >= 0)
                SeqAssign(size_t(slot));
            break;
        case 30:
            if ((slot = SlotOf(Byte() % 2 ? Kind::List : Kind::Array)) >= 0)
                Sort(size_t(slot));
            break;
        default:
            // Without wrong-kind calls, or with an empty pool, this case becomes one more attempt
            // at ValueSet.
            if (options_.wrong_kind_calls && (slot = SlotOf(Kind::Value, true)) >= 0)
                WrongKind(size_t(slot));
            else if ((slot = Need(Kind::Value)) >= 0)
                ValueSet(size_t(slot));
            break;
        }
    }

    void DropPool() override
    {
        for (size_t i = 0; i < kPool; ++i) {
            // The entry is emptied before its references are released, as in RefCounts, and one
            // slot is finished before the next is touched.
            const Slot old = pool_[i];
            pool_[i] = Slot{};
            Drop(old);
        }
    }

    std::array<Slot, kPool> pool_{};
};

} // namespace

Outcome Run(const uint8_t* data, size_t size, const Options& options)
{
    // Each input gets a fresh Runner with an empty pool, so a run does not depend on the inputs
    // before it.
    return Runner(data, size, options).Go();
}

std::vector<uint8_t> SeedBytes(uint32_t seed, size_t length)
{
    // xorshift32: the same bytes on every platform and standard library.
    uint32_t x = seed * 2654435761u + 1;
    std::vector<uint8_t> bytes(length);
    for (auto& b : bytes) {
        // A state of 0 would stay 0, hence the + 1 above: seed 0 starts from 1. One round takes
        // that to 0x2001, leaves it there, then makes it 0x42021.
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        // The output is the top byte of the state, so 0x42021 yields 0 as the first byte for seed
        // 0.
        b = uint8_t(x >> 24);
    }
    return bytes;
}

} // namespace ptmodel
