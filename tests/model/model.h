// A reference model of the object model, in plain C++ and independent of the
// library's code: what each call answers and what it leaves behind, for
// values, records (fixed and map mode), lists and arrays, their cursors and
// their reference counts. Objects are named by small ids; the interpreter
// (interpreter.h) maps them to the library's handles.
//
// It models what a caller can see: no allocation failures, no dead or
// foreign handles, no cycles of references (the interpreter never builds
// one). Sorting is left to the interpreter, which knows the ordering.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <vector>

#include "proptree.h"

namespace ptmodel {

using Id = int32_t;
constexpr Id kNull = -1;

enum class Kind : uint8_t { Value, Record, List, Array };

enum class Storage { Empty, Inline, Heap, Copied, Shared };
Storage StorageOf(int32_t type);

struct ValueState {
    int32_t type = 0;
    uint64_t size = 0;
    // The data area for inline and empty values (an empty one may carry bytes
    // a caller wrote through GetBuffer, and a size a refusal settled).
    std::array<uint8_t, 16> data{};
    bool has_buffer = false; // heap ids: a buffer exists (a copied 0-byte one has none)
    std::vector<uint8_t> heap;
    Id held = kNull; // copied and shared ids
};

// A map-mode cursor: at the end, or on (or, once erased, just after) `key`.
// Both give the first key above `key` next.
struct MapCursor {
    bool end = true;
    uint64_t key = 0;
};

struct RecordState {
    bool fixed = false;
    std::vector<Id> slots;
    std::map<uint64_t, Id> map;
    std::vector<uint64_t> slot_cursors;
    std::vector<MapCursor> map_cursors;
    uint64_t active = 0;
};

// Lists and arrays. Nodes carry serial numbers so that list cursors can name
// the node they stand on; serial 0 is the sentinel.
struct Node {
    uint64_t serial;
    Id item;
};

struct SeqState {
    std::vector<Node> nodes;
    std::vector<uint64_t> cursors;
    uint64_t active = 0;
    uint64_t next_serial = 1;
};

struct Object {
    Kind kind;
    bool alive = true;
    int64_t count = 0;
    ValueState v;
    RecordState r;
    SeqState s;
};

// What a SetValue is given: the bytes behind `source`, as the library reads
// them for the type at hand.
struct Source {
    bool null_source = false;
    std::array<uint8_t, 16> inline_bytes{};
    bool null_content = false;       // heap ids: a null content pointer
    std::vector<uint8_t> content;    // heap ids: what the pointer points to
    Id object = kNull;               // object ids: the handle under `source`
};

class Model {
public:
    Id Create(Kind kind, bool fixed = false);
    bool Alive(Id id) const { return id >= 0 && size_t(id) < objects_.size() && objects_[id].alive; }
    const Object& Get(Id id) const { return objects_[size_t(id)]; }
    size_t LiveObjects() const { return live_; }
    // Ids that died since the last call.
    std::vector<Id> TakeDeaths();
    // True when `to` can be reached from `from` through what objects hold.
    bool Reaches(Id from, Id to) const;

    int64_t AddRef(Id id);
    int64_t Release(Id id);

    // Values.
    PropResult ValueSet(Id v, int32_t type, const Source& source, uint64_t size);
    PropResult ValueClear(Id v);
    PropResult ValueAllocMem(Id v, uint32_t bytes, const std::vector<uint8_t>& filled_with);
    PropResult ValueAssign(Id v, Id source);
    // Bytes a caller wrote through GetBuffer at `offset`.
    void ValueWrite(Id v, uint64_t offset, const std::vector<uint8_t>& bytes);
    // The nth string or buffer a copy makes from now (1 = the next) cannot
    // be had: the value that would hold it is left empty with its size set
    // and the copy goes on, as the library's copies do when a malloc fails.
    // 0 disarms. The calls still answer success; BufferCopyFailed() says
    // whether the failure was handed out.
    void FailNthBufferCopy(uint64_t n)
    {
        buffer_countdown_ = n;
        buffer_copy_failed_ = false;
    }
    bool BufferCopyFailed() const { return buffer_copy_failed_; }

    // Records.
    PropResult RecordSet(Id r, uint64_t key, Id value);
    PropResult RecordGet(Id r, uint64_t key, Id* out);
    PropResult RecordDelete(Id r, uint64_t key);
    PropResult RecordClear(Id r);
    PropResult RecordIsKeyExists(Id r, uint64_t key) const;
    PropResult RecordEnumBegin(Id r, uint64_t* index, uint64_t* first);
    PropResult RecordEnumNext(Id r, uint64_t index, uint64_t* key);
    PropResult RecordEnumEnd(Id r, uint64_t index);
    PropResult RecordAssign(Id r, Id source);
    uint64_t RecordSize(Id r) const;
    // The keys present, ascending (fixed mode: every slot index).
    std::vector<uint64_t> RecordKeys(Id r) const;

    // Lists.
    PropResult ListClear(Id l);
    PropResult ListPush(Id l, bool front, Id item);
    PropResult ListGetAt(Id l, uint64_t pos, Id* out) const;
    PropResult ListSetAt(Id l, uint64_t pos, Id item);
    PropResult ListEraseAt(Id l, uint64_t pos);
    PropResult ListEnumBegin(Id l, uint64_t* index, Id* first);
    PropResult ListEnumNext(Id l, uint64_t index, Id* item);
    PropResult ListEnumEnd(Id l, uint64_t index);
    PropResult ListErase(Id l, uint64_t index);
    PropResult ListAssign(Id l, Id source);
    // Puts the items in `order` (a permutation of the current items, as a
    // sort left them); cursors keep their nodes.
    void SeqReorder(Id seq, const std::vector<Id>& order);

    // Arrays.
    PropResult ArrayResize(Id a, uint64_t size);
    PropResult ArrayPush(Id a, Id item);
    PropResult ArraySetAt(Id a, uint64_t index, Id item);
    PropResult ArrayEraseAt(Id a, uint64_t index);
    PropResult ArrayClear(Id a);
    PropResult ArrayAssign(Id a, Id source);

    std::vector<Id> Items(Id seq) const;

private:
    Object& At(Id id) { return objects_[size_t(id)]; }
    void AddRefIf(Id id);
    void ReleaseIf(Id id);
    void Destroy(Id id);
    void ClearContents(Id v);
    void ClearForNewContent(Id v);
    void SetObject(Id v, int32_t type, Id source, uint64_t size);
    void ValueCopyFrom(Id target, Id source);
    void RecordCopyFrom(Id target, Id source);
    void SeqCopyFrom(Id target, Id source);
    Id NewCopyOf(Id source);
    void RecordClearContents(Id r);
    void SeqClearContents(Id seq);
    void Unlink(Id l, size_t at);

    std::vector<Object> objects_;
    std::vector<Id> deaths_;
    size_t live_ = 0;
    uint64_t buffer_countdown_ = 0;
    bool buffer_copy_failed_ = false;
};

} // namespace ptmodel
