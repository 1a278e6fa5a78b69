// The layout floors: proptree's own memory for these documents, with no
// code around it. Each object is a block of the library's size with its
// fields where the library keeps them (a 32-byte counter and handle part
// with the kind byte 14 bytes in and the mode flag beside it; a value's
// state after it; a record's slot table, cursor tables and std::map after
// it), made in the order proptree-fixed and proptree-map make them: per
// child the value, then its string buffer or its record, then the record's
// slot growth (the library's policy: at least 8, then by half again) or the
// map node, then the child's own children. The walk reads what the
// library's walk must reach, inline: the kind byte behind each handle, the
// mode, and then the slots by position (fixed mode) or the map's nodes in
// key order with the in-order step written out (map mode), each value's
// state and content. floor-map-layout against floor-fixed-layout is what
// the two modes' memory alone costs; proptree-map against floor-map-layout
// is what the enumeration and the calls add.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "doc.h"
#include "proptree.h"

namespace docs {
namespace {

constexpr size_t kKindByte = 14;
constexpr size_t kFlagsByte = 15;
constexpr unsigned char kValueKind = 1;
constexpr unsigned char kRecordKind = 2;
constexpr unsigned char kFixedFlag = 2;

struct Head {
    unsigned char bytes[32];
};

struct LValue {
    Head head;
    PropValueRecord rec;
};

struct LRecord;
using LMap = std::map<uint64_t, LValue*>;

// A map-mode cursor's size, for the cursor table's element.
struct LCursor {
    LMap::iterator pos;
    uint64_t key;
    bool detached;
};

struct LRecord {
    Head head;
    std::vector<LValue*> slots;
    std::vector<LCursor> map_cursors;
    std::vector<uint64_t> slot_cursors;
    LMap map;
    uint64_t active_enums;

    bool Fixed() const { return (head.bytes[kFlagsByte] & kFixedFlag) != 0; }
};
static_assert(sizeof(LValue) == 64, "the library's value is 64 bytes");
static_assert(sizeof(LRecord) == 160, "the library's record is 160 bytes");

LValue* NewValue()
{
    LValue* v = new LValue{};
    v->head.bytes[kKindByte] = kValueKind;
    return v;
}

LRecord* NewRecord(bool fixed)
{
    LRecord* r = new LRecord{};
    r->head.bytes[kKindByte] = kRecordKind;
    r->head.bytes[kFlagsByte] = fixed ? kFixedFlag : 0;
    return r;
}

void SetHeld(LValue* v, int32_t type, const void* content, uint64_t size)
{
    v->rec.type = type;
    v->rec.size = size;
    std::memcpy(v->rec.data, content, sizeof(void*));
}

char* NewText(const char* text, size_t bytes)
{
    char* s = static_cast<char*>(std::malloc(bytes));
    if (!s)
        throw std::bad_alloc();
    std::memcpy(s, text, bytes);
    return s;
}

// The library's store: the next key into room goes straight in; otherwise
// the table grows to at least 8 slots, or by half again.
void Store(LRecord* r, uint64_t key, LValue* v)
{
    if (!r->Fixed()) {
        r->map.insert(r->map.end(), LMap::value_type(key, v));
        return;
    }
    std::vector<LValue*>& s = r->slots;
    if (key == s.size() && s.size() != s.capacity()) {
        s.push_back(v);
        return;
    }
    if (key >= s.size()) {
        const uint64_t count = key + 1;
        const uint64_t capacity = s.capacity();
        if (count > capacity)
            s.reserve(std::max<uint64_t>({count, capacity + capacity / 2, 8}));
        s.resize(count);
    }
    s[key] = v;
}

const LRecord* HeldRecord(const LValue* v)
{
    const LRecord* r;
    std::memcpy(&r, v->rec.data, sizeof r);
    return r;
}

class LayoutFloor : public Backend {
public:
    explicit LayoutFloor(bool fixed) : fixed_(fixed) {}

    void Build(const Doc& doc) override
    {
        const Node& root = doc.nodes[doc.root];
        original_ = NewRecord(ModeOf(root));
        Fill(doc, root, original_);
    }
    void Copy() override { copy_ = CopyRecord(*original_); }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkRecord(copy ? copy_ : original_, s);
        return s.v;
    }
    void Free() override { FreeRecord(original_); }

private:
    bool ModeOf(const Node& n) const { return n.kind == Kind::Array || fixed_; }

    void Fill(const Doc& doc, const Node& n, LRecord* record)
    {
        for (uint32_t c = 0; c < n.count; ++c) {
            const uint64_t key = n.kind == Kind::Object ? doc.keys[n.first + c] : c;
            const Node& child = doc.nodes[doc.kids[n.first + c]];
            LValue* v = NewValue();
            switch (child.kind) {
            case Kind::Null: break;
            case Kind::Bool:
                v->rec.type = PROP_TYPE_INLINE1;
                v->rec.size = 1;
                v->rec.data[0] = child.b;
                break;
            case Kind::Int:
                v->rec.type = PROP_TYPE_INLINE8_5;
                v->rec.size = 8;
                std::memcpy(v->rec.data, &child.i, 8);
                break;
            case Kind::Real:
                v->rec.type = PROP_TYPE_INLINE8_6;
                v->rec.size = 8;
                std::memcpy(v->rec.data, &child.d, 8);
                break;
            case Kind::String: {
                const std::string& text = doc.strings[child.str];
                char* s = NewText(text.c_str(), text.size() + 1);
                SetHeld(v, PROP_TYPE_STRING, &s, text.size() + 1);
                break;
            }
            case Kind::Array:
            case Kind::Object: {
                LRecord* held = NewRecord(ModeOf(child));
                SetHeld(v, PROP_TYPE_RECORD_COPY, &held, sizeof held);
                Store(record, key, v);
                Fill(doc, child, held);
                continue;
            }
            }
            Store(record, key, v);
        }
    }

    static LValue* CopyValue(const LValue& from)
    {
        LValue* v = NewValue();
        v->rec = from.rec;
        if (from.rec.type == PROP_TYPE_STRING) {
            const char* text;
            std::memcpy(&text, from.rec.data, sizeof text);
            char* s = NewText(text, from.rec.size);
            std::memcpy(v->rec.data, &s, sizeof s);
        } else if (from.rec.type == PROP_TYPE_RECORD_COPY) {
            LRecord* r = CopyRecord(*HeldRecord(&from));
            std::memcpy(v->rec.data, &r, sizeof r);
        }
        return v;
    }

    static LRecord* CopyRecord(const LRecord& from)
    {
        LRecord* r = NewRecord(from.Fixed());
        if (from.Fixed()) {
            r->slots.reserve(from.slots.size());
            r->slots.resize(from.slots.size());
            for (size_t i = 0; i < from.slots.size(); ++i)
                if (from.slots[i])
                    r->slots[i] = CopyValue(*from.slots[i]);
        } else {
            for (const auto& e : from.map)
                r->map.emplace_hint(r->map.end(), e.first, e.second ? CopyValue(*e.second) : nullptr);
        }
        return r;
    }

    static void FreeValue(LValue* v)
    {
        if (v->rec.type == PROP_TYPE_STRING) {
            char* s;
            std::memcpy(&s, v->rec.data, sizeof s);
            std::free(s);
        } else if (v->rec.type == PROP_TYPE_RECORD_COPY) {
            FreeRecord(const_cast<LRecord*>(HeldRecord(v)));
        }
        delete v;
    }

    static void FreeRecord(LRecord* r)
    {
        for (LValue* v : r->slots)
            if (v)
                FreeValue(v);
        for (auto& e : r->map)
            if (e.second)
                FreeValue(e.second);
        delete r;
    }

    // Every object behind a handle is checked for its kind first, as each
    // call of the library's walk does.
    [[noreturn]] static void WrongKind() { std::abort(); }

    // Both walk functions stay out of line, one frame per level as the
    // library's walk has: GCC's inlining of the recursion into itself made
    // the fixed-mode walk of the same memory 2.4 times slower on nest4
    // (13 ns per node against 5.5).
    [[gnu::noinline]] static void WalkValue(const LValue* v, Sum& s)
    {
        if (v->head.bytes[kKindByte] != kValueKind)
            WrongKind();
        const PropValueRecord& rec = v->rec;
        switch (rec.type) {
        case PROP_TYPE_EMPTY: s.Null(); break;
        case PROP_TYPE_INLINE1: s.Bool(rec.data[0] != 0); break;
        case PROP_TYPE_INLINE8_5: {
            int64_t i;
            std::memcpy(&i, rec.data, sizeof i);
            s.Int(i);
            break;
        }
        case PROP_TYPE_INLINE8_6: {
            double d;
            std::memcpy(&d, rec.data, sizeof d);
            s.Real(d);
            break;
        }
        case PROP_TYPE_STRING: {
            const char* text;
            std::memcpy(&text, rec.data, sizeof text);
            s.Str(text, size_t(rec.size) - 1);
            break;
        }
        case PROP_TYPE_RECORD_COPY: WalkRecord(HeldRecord(v), s); break;
        default: std::abort();
        }
    }

    [[gnu::noinline]] static void WalkRecord(const LRecord* r, Sum& s)
    {
        if (r->head.bytes[kKindByte] != kRecordKind)
            WrongKind();
        size_t children = 0;
        if (r->Fixed()) {
            for (const LValue* v : r->slots) {
                if (v) {
                    ++children;
                    WalkValue(v, s);
                }
            }
        } else {
#if defined(__GLIBCXX__)
            // libstdc++'s in-order step, inline: no call per node.
            using Base = std::_Rb_tree_node_base;
            const Base* const end = r->map.end()._M_node;
            for (const Base* n = r->map.begin()._M_node; n != end;) {
                const LValue* v = static_cast<const std::_Rb_tree_node<LMap::value_type>*>(n)->_M_valptr()->second;
                ++children;
                WalkValue(v, s);
                if (n->_M_right) {
                    n = n->_M_right;
                    while (n->_M_left)
                        n = n->_M_left;
                } else {
                    const Base* p = n->_M_parent;
                    while (n == p->_M_right) {
                        n = p;
                        p = p->_M_parent;
                    }
                    if (n->_M_right != p)
                        n = p;
                }
            }
#else
            for (const auto& e : r->map) {
                ++children;
                WalkValue(e.second, s);
            }
#endif
        }
        s.Children(children);
    }

    const bool fixed_;
    LRecord* original_ = nullptr;
    LRecord* copy_ = nullptr;
};

const Registrar fixed_layout("floor-fixed-layout",
                             "proptree-fixed's blocks (library sizes, fields, allocation order), read inline by position",
                             [] { return std::unique_ptr<Backend>(new LayoutFloor(true)); });
const Registrar map_layout("floor-map-layout",
                           "proptree-map's blocks and std::map nodes (library sizes, fields, allocation order), read inline in key order",
                           [] { return std::unique_ptr<Backend>(new LayoutFloor(false)); });

} // namespace
} // namespace docs
