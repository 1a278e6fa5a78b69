// The allocation floor: the bare operator new / malloc / free of exactly the
// blocks proptree's object model forces for these records, with the sizes
// the library really uses (learned by tracing single calls), in the order it
// makes and frees them: per record the record, one value per key, one
// string buffer per string, one slot array of exactly the slot count (fixed
// mode) or one map node per key (map mode), and the nested record the same
// way, twice over when building (the interface stores a record under id 8 as
// a private copy of one the caller built, which is then freed); per array
// the array and one handle buffer of N entries (reserved, or sized by the
// copy). The blocks hold the least that the reads need (a type, a size, the
// content, the links), read inline with no calls: W2 and W4 give what reading
// the same memory costs without an interface.
//
// The -init rows are the same floor with every byte of each record, value,
// slot array and map node written once when it is made, as the library's
// constructors and null fills must (the plain floor writes only the bytes
// its reads need): what building and copying cost in memory traffic alone
// once the object layout is filled in. The arrays' handle buffers are left
// as they are; both write each entry once as the records are stored.
//
// The -layout rows go one step further: the -init floor with each field at
// the offset the library's objects keep it (a value's content 32 bytes in, a
// record's slot table there too and its map root in the map header), and the
// kind byte of each record and value read before its fields, as every export
// and every copy or release step reads the kind behind a handle first. What
// stays between them and proptree is the library's code, not its memory.
#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "alloc_count.h"
#include "peers.h"
#include "proptree.h"
#include "workload.h"

namespace peers {
namespace {

// A value's fields, after what `Head` puts in front of them (nothing in the
// plain floor, which keeps them at the start of the block).
struct NoHead {};
template <class Head, class Rec>
struct ValueBlock : Head {
    int32_t type;
    uint64_t size;
    union {
        int64_t i;
        int32_t i32;
        double d;
        char* s;
        Rec* r;
    };
};

// The plain floor's blocks: the fields its reads need, at the start.
struct PlainBlocks {
    struct Rec;
    using Value = ValueBlock<NoHead, Rec>;
    struct Node {
        uint64_t key;
        Value* v;
        Node* left;
        Node* right;
    };
    struct Rec {
        uint64_t count;
        Value** slots; // fixed mode
        Node* root;    // map mode
        Node* first;   // map mode: the smallest key's node
    };
    static constexpr bool kInit = false;
    static constexpr bool kLayout = false;
};

struct InitBlocks : PlainBlocks {
    static constexpr bool kInit = true;
};

// The same fields where proptree keeps them: a value's type, size and content
// after the 32 bytes of its counter and handle parts; a record's slot table
// (begin, end) there too and its map's root in the map header further on; a
// map node's key and value after its colour and three links. The kind byte
// sits 14 bytes into every object, where each read that follows a handle
// looks first.
struct ObjectHead {
    unsigned char bytes[32];
};
struct LayoutBlocks {
    struct Rec;
    using Value = ValueBlock<ObjectHead, Rec>;
    struct Node {
        unsigned char head[16];
        Node* left;
        Node* right;
        uint64_t key;
        Value* v;
    };
    struct Rec {
        unsigned char head[32];
        Value** slots;  // fixed mode
        uint64_t count; // where the slot table's end is
        unsigned char map_head[72];
        Node* root;  // map mode
        Node* first; // the smallest key's node, beside the root as in the map header
    };
    static constexpr bool kInit = true;
    static constexpr bool kLayout = true;
};
// (A value block derives from its head, so its offsets follow from the sizes.)
static_assert(sizeof(ObjectHead) == 32 && sizeof(LayoutBlocks::Value) == 56, "value layout");
static_assert(sizeof(PlainBlocks::Value) == 24, "the plain value keeps its fields at the start");
static_assert(offsetof(LayoutBlocks::Rec, slots) == 32 && offsetof(LayoutBlocks::Rec, root) == 120 &&
                  offsetof(LayoutBlocks::Rec, first) == 128,
              "record layout");
static_assert(offsetof(LayoutBlocks::Node, key) == 32 && sizeof(LayoutBlocks::Node) == 48, "node layout");

constexpr size_t kKindByte = 14;
constexpr unsigned char kValueKind = 1;
constexpr unsigned char kRecordKind = 2;

// kInit is a template argument, so that the plain floor runs no test for it.
template <class T, bool kInit = false>
T* NewBlock(size_t bytes)
{
    static_assert(std::is_trivially_destructible<T>::value, "plain blocks only");
    const size_t size = std::max(bytes, sizeof(T));
    void* block = ::operator new(size);
    if (kInit)
        std::memset(block, 0, size);
    return static_cast<T*>(block);
}

// Links the nodes of keys lo..hi-1 (made in key order) into a balanced tree.
template <class FNode>
FNode* Link(FNode** nodes, size_t lo, size_t hi)
{
    if (lo >= hi)
        return nullptr;
    const size_t mid = (lo + hi) / 2;
    FNode* n = nodes[mid];
    n->left = Link(nodes, lo, mid);
    n->right = Link(nodes, mid + 1, hi);
    return n;
}

// The nodes in key order, as a walk of the map visits them.
template <class FNode>
void InOrder(FNode* n, FNode** out, size_t& k)
{
    if (!n)
        return;
    InOrder(n->left, out, k);
    out[k++] = n;
    InOrder(n->right, out, k);
}

template <class B>
class Floor : public Backend {
    using FValue = typename B::Value;
    using FRec = typename B::Rec;
    using FNode = typename B::Node;
    static constexpr bool kInit = B::kInit;

    struct FArray {
        FRec** items;
        uint64_t size;
    };

public:
    // The sizes are learned before any timing and kept here: asking the
    // harness for them on every block would charge its bookkeeping to the
    // floor's steps.
    explicit Floor(bool fixed) : fixed_(fixed), sizes_(bench::Sizes()) {}

    void Build(const std::vector<Rec>& data) override
    {
        original_ = NewArray(data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            const Rec& d = data[i];
            Maker m(*this, 8);
            m.Int(0, 5, d.k0);
            m.Int(1, 3, d.k1);
            m.Int(2, 3, d.k2);
            m.Int(3, 3, d.k3);
            m.Str(4, d.s4, kStringLength + 1);
            m.Str(5, d.s5, kStringLength + 1);
            FValue* dv = m.Value(6);
            dv->type = 6;
            dv->size = 8;
            dv->d = d.d6;
            m.Store(6, dv);
            FValue* nv = m.Value(7);
            // The caller's nested record, its private copy, then the caller's freed.
            Maker t(*this, 2);
            t.Int(0, 3, d.n0);
            t.Int(1, 3, d.n1);
            FRec* temp = t.Done();
            nv->type = 8;
            nv->size = 8;
            nv->r = CopyRec(temp);
            FreeRec(temp);
            m.Store(7, nv);
            original_->items[i] = m.Done();
        }
        original_->size = data.size();
    }

    uint64_t Read() override { return ReadAll(original_); }

    void Copy() override
    {
        copy_ = NewArray(original_->size);
        for (size_t i = 0; i < original_->size; ++i)
            copy_->items[i] = CopyRec(original_->items[i]);
        copy_->size = original_->size;
    }

    uint64_t ReadCopy() override { return ReadAll(copy_); }

    void Sort() override
    {
        std::sort(original_->items, original_->items + original_->size,
                  [this](const FRec* a, const FRec* b) { return Get(a, 0)->i < Get(b, 0)->i; });
    }

    int64_t Key0At(size_t i) override { return Get(original_->items[i], 0)->i; }

    void FreeOriginal() override { FreeArray(original_); }
    void FreeCopy() override { FreeArray(copy_); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            Maker m(*this, 8);
            for (int k = 0; k < 8; ++k)
                m.Int(uint64_t(k), 3, ChurnValue(j, k));
            FRec* r = m.Done();
            benchmark::DoNotOptimize(r);
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(int64_t(Get(r, uint64_t(k))->i32));
            FreeRec(r);
        }
        return sum;
    }

protected:
    // Builds one record key by key, in the library's order: the value is
    // made and set, then stored (the first key stored makes the slot
    // array in fixed mode, each key a node in map mode).
    class Maker {
    public:
        Maker(Floor& f, uint64_t keys) : f_(f), keys_(keys)
        {
            r_ = f_.NewRec();
            r_->count = keys;
            r_->slots = nullptr;
            r_->root = nullptr;
            r_->first = nullptr;
        }
        FValue* Value(uint64_t) { return f_.NewValue(); }
        void Int(uint64_t key, int32_t type, int64_t x)
        {
            FValue* v = Value(key);
            v->type = type;
            v->size = type == 5 ? 8 : 4;
            v->i = x;
            Store(key, v);
        }
        void Str(uint64_t key, const char* s, size_t size)
        {
            FValue* v = Value(key);
            v->type = 12;
            v->size = size;
            v->s = static_cast<char*>(std::malloc(size));
            std::memcpy(v->s, s, size);
            Store(key, v);
        }
        void Store(uint64_t key, FValue* v)
        {
            if (f_.fixed_) {
                if (!r_->slots)
                    r_->slots = NewBlock<FValue*, kInit>(keys_ * sizeof(FValue*));
                r_->slots[key] = v;
            } else {
                FNode* n = NewBlock<FNode, kInit>(f_.sizes_.map_node);
                n->key = key;
                n->v = v;
                nodes_[key] = n;
            }
        }
        FRec* Done()
        {
            if (!f_.fixed_) {
                r_->root = Link(nodes_, 0, keys_);
                r_->first = nodes_[0];
            }
            return r_;
        }

    private:
        Floor& f_;
        uint64_t keys_;
        FRec* r_;
        FNode* nodes_[8] = {};
    };

    // Map mode reads as the library's map does: the smallest key's node at
    // hand (a record's key 0, the sort key, needs no descent), else the
    // lower bound's descent, one branch per level as the map's own loop
    // compiles. (A descent written as `n = key < n->key ? n->left : n->right`
    // compiles to a conditional move, which waits for each node's key before
    // the next load can even start: slower out of cache than the library, so
    // no floor.)
    FValue* Get(const FRec* r, uint64_t key) const
    {
        Look(r, kRecordKind);
        if (fixed_)
            return Look(r->slots[key], kValueKind);
        const FNode* n = r->first;
        if (key > n->key) {
            const FNode* x = r->root;
            while (x) {
                if (!(x->key < key)) {
                    n = x;
                    x = x->left;
                } else {
                    x = x->right;
                }
            }
        }
        return Look(n->v, kValueKind);
    }

    FRec* NewRec() const { return Kinded(NewBlock<FRec, kInit>(sizes_.record), kRecordKind); }
    FValue* NewValue() const { return Kinded(NewBlock<FValue, kInit>(sizes_.value), kValueKind); }

    // The layout blocks carry their kind, as the library's objects do ...
    template <class T>
    static T* Kinded(T* block, unsigned char kind)
    {
        if constexpr (B::kLayout)
            reinterpret_cast<unsigned char*>(block)[kKindByte] = kind;
        return block;
    }

    // ... and each read that follows a pointer to one tests it first, as an
    // export tests the kind behind a handle.
    template <class T>
    static T* Look(T* block, unsigned char kind)
    {
        if constexpr (B::kLayout) {
            if (reinterpret_cast<const unsigned char*>(block)[kKindByte] != kind)
                std::abort();
        }
        return block;
    }

    FArray* NewArray(size_t n)
    {
        FArray* a = NewBlock<FArray>(sizes_.array);
        a->items = NewBlock<FRec*>(n * sizeof(FRec*));
        a->size = 0;
        return a;
    }

    // A copy sizes the slot array first, then copies and stores each value.
    FRec* CopyRec(const FRec* from)
    {
        FRec* r = NewRec();
        Look(from, kRecordKind);
        r->count = from->count;
        r->slots = fixed_ ? NewBlock<FValue*, kInit>(from->count * sizeof(FValue*)) : nullptr;
        FNode* nodes[8];
        FNode* from_nodes[8];
        if (!fixed_) {
            size_t visited = 0;
            InOrder(from->root, from_nodes, visited);
        }
        for (uint64_t k = 0; k < from->count; ++k) {
            const FValue* src = Look(fixed_ ? from->slots[k] : from_nodes[k]->v, kValueKind);
            FValue* v = NewValue();
            if constexpr (B::kLayout) { // the content, not the other object's head
                v->type = src->type;
                v->size = src->size;
                v->i = src->i;
            } else {
                *v = *src;
            }
            if (src->type == 12) {
                v->s = static_cast<char*>(std::malloc(src->size));
                std::memcpy(v->s, src->s, src->size);
            } else if (src->type == 8) {
                v->r = CopyRec(src->r);
            }
            if (fixed_) {
                r->slots[k] = v;
            } else {
                nodes[k] = NewBlock<FNode, kInit>(sizes_.map_node);
                nodes[k]->key = k;
                nodes[k]->v = v;
            }
        }
        r->root = fixed_ ? nullptr : Link(nodes, 0, r->count);
        r->first = fixed_ ? nullptr : nodes[0];
        return r;
    }

    // Each value's content then the value, in key order; then the slot
    // array or the nodes; then the record.
    void FreeRec(FRec* r)
    {
        Look(r, kRecordKind);
        FNode* nodes[8];
        if (!fixed_) {
            size_t visited = 0;
            InOrder(r->root, nodes, visited);
        }
        for (uint64_t k = 0; k < r->count; ++k) {
            FValue* v = Look(fixed_ ? r->slots[k] : nodes[k]->v, kValueKind);
            if (v->type == 12)
                std::free(v->s);
            else if (v->type == 8)
                FreeRec(v->r);
            ::operator delete(v);
        }
        if (fixed_)
            ::operator delete(r->slots);
        else
            for (uint64_t k = 0; k < r->count; ++k)
                ::operator delete(nodes[k]);
        ::operator delete(r);
    }

    void FreeArray(FArray* a)
    {
        for (size_t i = 0; i < a->size; ++i)
            FreeRec(a->items[i]);
        ::operator delete(a->items);
        ::operator delete(a);
    }

    uint64_t ReadAll(const FArray* a) const
    {
        Sum s;
        for (size_t i = 0; i < a->size; ++i) {
            const FRec* r = a->items[i];
            s.Int(Get(r, 0)->i);
            s.Int(Get(r, 1)->i32);
            s.Int(Get(r, 2)->i32);
            s.Int(Get(r, 3)->i32);
            for (uint64_t key : {4, 5}) {
                const FValue* v = Get(r, key);
                s.Str(v->s, size_t(v->size) - 1);
            }
            s.Real(Get(r, 6)->d);
            const FRec* nested = Get(r, 7)->r;
            s.Int(Get(nested, 0)->i32);
            s.Int(Get(nested, 1)->i32);
        }
        return s.v;
    }

    const bool fixed_;
    const bench::ObjectSizes sizes_;
    FArray* original_ = nullptr;
    FArray* copy_ = nullptr;
};

// The replay floor: W1 makes exactly the allocations and releases the
// library made for a record of W1, recorded from the library itself (sizes,
// order, which block each release gives back, including the caller's nested
// record that the private copy leaves behind), so every block lands where
// the library's lands; the blocks are then filled with floor-layout's
// fields at the library's offsets and read as floor-layout reads. Beside
// proptree, the distance is the read path's alone; beside floor-layout, it
// is what the library's exact trace does to placement.
class ReplayFloor : public Floor<LayoutBlocks> {
    using Base = Floor<LayoutBlocks>;
    using FValue = LayoutBlocks::Value;
    using FRec = LayoutBlocks::Rec;
    using FNode = LayoutBlocks::Node;

    static constexpr int kNone = -1;

    struct Step {
        bench::AllocEvent::Op op;
        size_t size;
        int block; // the block a release gives back: the index of its allocation
    };
    // The live blocks of one record once its steps have run, by the
    // allocation that made them.
    struct Roles {
        int rec = kNone, slots = kNone, nrec = kNone, nslots = kNone;
        int values[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
        int nodes[8] = {kNone, kNone, kNone, kNone, kNone, kNone, kNone, kNone};
        int nvalues[2] = {kNone, kNone};
        int nnodes[2] = {kNone, kNone};
        int strings[2] = {kNone, kNone};
        // Map mode: the tree the library's map made, node by node (key
        // positions; kNone for no child), and its root.
        int left[10], right[10];
        int root = kNone, nroot = kNone;
    };

public:
    // `balanced`: map mode's nodes linked as a balanced tree instead of the
    // library's own tree, the blocks where the library's are.
    ReplayFloor(bool fixed, bool balanced) : Base(fixed), balanced_(balanced) { Learn(); }

    void Build(const std::vector<Rec>& data) override
    {
        original_ = NewArray(data.size());
        std::vector<void*> blocks(allocs_);
        for (size_t i = 0; i < data.size(); ++i) {
            int made = 0;
            for (const Step& s : steps_) {
                switch (s.op) {
                case bench::AllocEvent::New:
                    blocks[made] = ::operator new(s.size);
                    std::memset(blocks[made++], 0, s.size);
                    break;
                case bench::AllocEvent::Malloc:
                    blocks[made] = std::malloc(s.size);
                    std::memset(blocks[made++], 0, s.size);
                    break;
                case bench::AllocEvent::Delete:
                    ::operator delete(blocks[s.block]);
                    break;
                default:
                    std::free(blocks[s.block]);
                    break;
                }
            }
            original_->items[i] = Fill(blocks, data[i]);
        }
        original_->size = data.size();
    }

private:
    template <class T>
    static T* At(const std::vector<void*>& blocks, int role)
    {
        return static_cast<T*>(blocks[size_t(role)]);
    }

    FValue* FillValue(const std::vector<void*>& blocks, int role, int32_t type, uint64_t size, int64_t bits) const
    {
        FValue* v = At<FValue>(blocks, role);
        reinterpret_cast<unsigned char*>(v)[kKindByte] = kValueKind;
        v->type = type;
        v->size = size;
        v->i = bits;
        return v;
    }

    FRec* FillRec(const std::vector<void*>& blocks, int rec, int slots, const int* values, const int* nodes,
                  const int* left, const int* right, int root, uint64_t count) const
    {
        FRec* r = At<FRec>(blocks, rec);
        reinterpret_cast<unsigned char*>(r)[kKindByte] = kRecordKind;
        r->count = count;
        if (fixed_) {
            r->slots = At<FValue*>(blocks, slots);
            for (uint64_t k = 0; k < count; ++k)
                r->slots[k] = At<FValue>(blocks, values[k]);
            return r;
        }
        for (uint64_t k = 0; k < count; ++k) {
            FNode* n = At<FNode>(blocks, nodes[k]);
            n->key = k;
            n->v = At<FValue>(blocks, values[k]);
            n->left = left[k] == kNone ? nullptr : At<FNode>(blocks, nodes[left[k]]);
            n->right = right[k] == kNone ? nullptr : At<FNode>(blocks, nodes[right[k]]);
        }
        r->root = At<FNode>(blocks, nodes[root]);
        r->first = At<FNode>(blocks, nodes[0]);
        if (balanced_) {
            FNode* in_order[8];
            for (uint64_t k = 0; k < count; ++k)
                in_order[k] = At<FNode>(blocks, nodes[k]);
            r->root = Link(in_order, 0, count);
        }
        return r;
    }

    FRec* Fill(const std::vector<void*>& blocks, const Rec& d) const
    {
        const Roles& o = roles_;
        int64_t bits = 0;
        FillValue(blocks, o.values[0], 5, 8, d.k0);
        FillValue(blocks, o.values[1], 3, 4, d.k1);
        FillValue(blocks, o.values[2], 3, 4, d.k2);
        FillValue(blocks, o.values[3], 3, 4, d.k3);
        for (int s = 0; s < 2; ++s) {
            char* text = At<char>(blocks, o.strings[s]);
            std::memcpy(text, s == 0 ? d.s4 : d.s5, kStringLength + 1);
            std::memcpy(&bits, &text, sizeof text);
            FillValue(blocks, o.values[4 + s], 12, kStringLength + 1, bits);
        }
        std::memcpy(&bits, &d.d6, sizeof bits);
        FillValue(blocks, o.values[6], 6, 8, bits);
        FillValue(blocks, o.nvalues[0], 3, 4, d.n0);
        FillValue(blocks, o.nvalues[1], 3, 4, d.n1);
        FRec* nested = FillRec(blocks, o.nrec, o.nslots, o.nvalues, o.nnodes, o.left + 8, o.right + 8, o.nroot, 2);
        FValue* nv = FillValue(blocks, o.values[7], 8, 8, 0);
        nv->r = nested;
        return FillRec(blocks, o.rec, o.slots, o.values, o.nodes, o.left, o.right, o.root, 8);
    }

    [[noreturn]] static void Fail(const char* why)
    {
        std::fprintf(stderr, "proptree_peers: replay floor: %s\n", why);
        std::abort();
    }

    // Records three records of W1 made by the library, checks that the
    // second and third make the same steps, and keeps the second's, with the
    // block each object of the record lives in.
    void Learn()
    {
        constexpr size_t kLearned = 3;
        const std::vector<Rec> data = MakeData(kLearned);
        PropHandle array = nullptr;
        if (PropArray_Create(&array) != PROP_S_OK)
            Fail("no array");
        PropArray_AddRef(array);
        PropArray_Reserve(array, kLearned);
        std::vector<bench::AllocEvent> traces[kLearned];
        for (size_t i = 0; i < kLearned; ++i) {
            bench::EventTrace t;
            BuildProptreeRecord(array, data[i], fixed_);
            traces[i] = t.Events();
        }
        std::vector<Step> steps[kLearned];
        std::vector<const void*> live;
        for (size_t i = 1; i < kLearned; ++i) {
            std::vector<const void*> made;
            for (const bench::AllocEvent& e : traces[i]) {
                if (e.op == bench::AllocEvent::New || e.op == bench::AllocEvent::Malloc) {
                    steps[i].push_back(Step{e.op, e.size, kNone});
                    made.push_back(e.ptr);
                } else if (e.op == bench::AllocEvent::Delete || e.op == bench::AllocEvent::Free) {
                    const auto at = std::find(made.begin(), made.end(), e.ptr);
                    if (at == made.end())
                        Fail("a record released a block it did not make");
                    steps[i].push_back(Step{e.op, 0, int(at - made.begin())});
                    *at = nullptr; // given back: no object of the record lives there
                } else {
                    Fail("calloc or realloc in a record's build");
                }
            }
            if (i == 1)
                live = made;
        }
        auto same = [](const std::vector<Step>& a, const std::vector<Step>& b) {
            return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const Step& x, const Step& y) {
                       return x.op == y.op && x.size == y.size && x.block == y.block;
                   });
        };
        if (!same(steps[1], steps[2]))
            Fail("two records of W1 made different steps");
        steps_ = steps[1];
        allocs_ = live.size();

        auto role = [&](const void* p) {
            const auto at = std::find(live.begin(), live.end(), p);
            if (p == nullptr || at == live.end())
                Fail("an object of the record is in no block the record made");
            return int(at - live.begin());
        };
        auto object = [](PropHandle h) { return static_cast<const void*>(reinterpret_cast<const char*>(h) - 16); };
        auto word = [](const void* base, size_t offset) {
            const void* w;
            std::memcpy(&w, static_cast<const char*>(base) + offset, sizeof w);
            return w;
        };
        // The map's nodes in key order, with each one's children as positions.
        auto tree = [&](const void* rec, int* nodes, int* left, int* right, int& root, int count) {
            const void* order[8];
            int n = 0;
            for (const void* x = word(rec, 128); x && n < count; ++n) { // the leftmost, then successors
                order[n] = x;
                const void* next = word(x, 24);
                if (next) {
                    while (word(next, 16))
                        next = word(next, 16);
                } else {
                    const void* child = x;
                    next = word(x, 8);
                    while (next && word(next, 24) == child) {
                        child = next;
                        next = word(next, 8);
                    }
                    if (next == static_cast<const char*>(rec) + 112) // the header
                        next = nullptr;
                }
                x = next;
            }
            if (n != count)
                Fail("the map holds another number of nodes");
            auto pos = [&](const void* x) {
                for (int k = 0; k < count; ++k)
                    if (order[k] == x)
                        return k;
                return int(kNone);
            };
            for (int k = 0; k < count; ++k) {
                nodes[k] = role(order[k]);
                left[k] = pos(word(order[k], 16));
                right[k] = pos(word(order[k], 24));
            }
            root = pos(word(rec, 120));
        };
        PropHandle r = nullptr;
        PropArray_GetItemAt(array, 1, &r);
        Roles& o = roles_;
        o.rec = role(object(r));
        PropHandle v[8] = {};
        for (uint64_t k = 0; k < 8; ++k) {
            Property_GetValue(r, k, &v[k]);
            o.values[k] = role(object(v[k]));
        }
        for (int s = 0; s < 2; ++s) {
            PropValueRecord rec;
            PropValue_GetValue(v[4 + s], &rec);
            o.strings[s] = role(word(rec.data, 0));
        }
        PropHandle nested = nullptr;
        PropValue_GetAsVarProp(v[7], &nested);
        o.nrec = role(object(nested));
        for (uint64_t k = 0; k < 2; ++k) {
            PropHandle nv = nullptr;
            Property_GetValue(nested, k, &nv);
            o.nvalues[k] = role(object(nv));
        }
        if (fixed_) {
            o.slots = role(word(object(r), 32));
            o.nslots = role(word(object(nested), 32));
        } else {
            tree(object(r), o.nodes, o.left, o.right, o.root, 8);
            tree(object(nested), o.nnodes, o.left + 8, o.right + 8, o.nroot, 2);
        }
        PropArray_Release(array);
    }

    const bool balanced_;
    std::vector<Step> steps_;
    size_t allocs_ = 0;
    Roles roles_;
};

const Registrar fixed_mode("floor-fixed",
                           "bare new/malloc/free of the blocks fixed-mode records force (library sizes), read inline",
                           [] { return std::unique_ptr<Backend>(new Floor<PlainBlocks>(true)); });
const Registrar map_mode("floor-map",
                         "bare new/malloc/free of the blocks map-mode records force (library sizes), read inline",
                         [] { return std::unique_ptr<Backend>(new Floor<PlainBlocks>(false)); });
const Registrar fixed_init("floor-fixed-init",
                           "floor-fixed with every byte of each record, value, slot array written when made",
                           [] { return std::unique_ptr<Backend>(new Floor<InitBlocks>(true)); });
const Registrar map_init("floor-map-init",
                         "floor-map with every byte of each record, value, map node written when made",
                         [] { return std::unique_ptr<Backend>(new Floor<InitBlocks>(false)); });
const Registrar fixed_layout("floor-fixed-layout",
                             "floor-fixed-init with proptree's field offsets, each object's kind byte read before its fields",
                             [] { return std::unique_ptr<Backend>(new Floor<LayoutBlocks>(true)); });
const Registrar map_layout("floor-map-layout",
                           "floor-map-init with proptree's field offsets, each object's kind byte read before its fields",
                           [] { return std::unique_ptr<Backend>(new Floor<LayoutBlocks>(false)); });
const Registrar fixed_replay("floor-fixed-replay",
                             "the library's own W1 allocation trace (sizes, order, releases) replayed, read as floor-fixed-layout",
                             [] { return std::unique_ptr<Backend>(new ReplayFloor(true, false)); });
const Registrar map_replay("floor-map-replay",
                           "the library's own W1 allocation trace (sizes, order, releases) replayed, read as floor-map-layout",
                           [] { return std::unique_ptr<Backend>(new ReplayFloor(false, false)); });
const Registrar map_replay_balanced("floor-map-replay-balanced",
                                    "floor-map-replay with each record's nodes linked as a balanced tree, not as the library's map links them",
                                    [] { return std::unique_ptr<Backend>(new ReplayFloor(false, true)); });

} // namespace
} // namespace peers
