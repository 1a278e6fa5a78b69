// proptree through its C interface, built top-down: a container is stored
// first, as a private copy (id 8) of an empty record, and then filled
// through the handle PropValue_GetAsVarProp gives of the copy now held, so
// nothing is copied twice. Objects are records in the backend's mode (keys
// the interned ids); arrays are fixed-mode records keyed by position. The
// walk reads a fixed-mode record by position up to its size, a map-mode one
// by its key enumeration and Property_GetValue of each key it gives.
//
// proptree-fixed-enum is proptree-fixed walked as map mode is, by key
// enumeration and a read of each key given (null slots skipped), which sets
// the map-mode walk against the same protocol.
//
// proptree-cpp builds the same tree through the C++ layer, top-down with
// Record::emplace_record (objects in map mode, arrays in fixed mode) and
// Record::set for the scalars; it copies, walks and frees as proptree-map.
// proptree-cpp-set builds bottom-up as set(key, record) invites: each
// container filled first and then stored, which stores a copy of it, so
// every level copies the subtree below it again (for comparison).
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "doc.h"
#include "proptree.h"
#include "proptree.hpp"

namespace docs {
namespace {

void Check(PropResult r, const char* what)
{
    if (!PROP_SUCCEEDED(r)) {
        std::fprintf(stderr, "proptree_docs: %s answered 0x%08x\n", what, unsigned(r));
        std::abort();
    }
}
#define OK(expr) Check((expr), #expr)

class Proptree : public Backend {
public:
    enum class Cpp { No, Emplace, Set };
    explicit Proptree(bool fixed, Cpp cpp = Cpp::No, bool walk_by_enum = false)
        : fixed_(fixed), cpp_(cpp), enum_walk_(walk_by_enum)
    {
        for (PropBool mode : {0, 1}) {
            OK(Property_Create(&empty_[mode], mode));
            Property_AddRef(empty_[mode]);
        }
    }
    ~Proptree() override
    {
        for (PropHandle e : empty_)
            Property_Release(e);
    }

    void Build(const Doc& doc) override
    {
        const Node& root = doc.nodes[doc.root];
        if (cpp_ != Cpp::No) {
            proptree::Record r = ModeOf(root) ? proptree::Record::fixed() : proptree::Record();
            FillCpp(doc, root, r);
            original_ = r.handle();
            Property_AddRef(original_); // kept past r
            return;
        }
        OK(Property_Create(&original_, ModeOf(root)));
        Property_AddRef(original_);
        Fill(doc, root, original_);
    }

    void Copy() override
    {
        OK(Property_Create(&copy_, 1));
        Property_AddRef(copy_);
        OK(Property_Assign(copy_, original_));
    }

    uint64_t Walk(bool copy) override
    {
        Sum s;
        if (enum_walk_)
            WalkRecordByEnum(copy ? copy_ : original_, s);
        else
            WalkRecord(copy ? copy_ : original_, s);
        return s.v;
    }

    void Free() override { Property_Release(original_); }

private:
    PropBool ModeOf(const Node& n) const { return n.kind == Kind::Array || fixed_ ? 1 : 0; }

    void Fill(const Doc& doc, const Node& n, PropHandle record)
    {
        for (uint32_t c = 0; c < n.count; ++c) {
            const uint64_t key = n.kind == Kind::Object ? doc.keys[n.first + c] : c;
            const Node& child = doc.nodes[doc.kids[n.first + c]];
            PropHandle v = nullptr;
            OK(PropValue_Create(&v));
            switch (child.kind) {
            case Kind::Null:
                break;
            case Kind::Bool: {
                const uint8_t b = child.b;
                OK(PropValue_SetValue(v, PROP_TYPE_INLINE1, &b, 0));
                break;
            }
            case Kind::Int:
                OK(PropValue_SetValue(v, PROP_TYPE_INLINE8_5, &child.i, 0));
                break;
            case Kind::Real:
                OK(PropValue_SetValue(v, PROP_TYPE_INLINE8_6, &child.d, 0));
                break;
            case Kind::String: {
                const char* text = doc.strings[child.str].c_str();
                OK(PropValue_SetValue(v, PROP_TYPE_STRING, &text, 0));
                break;
            }
            case Kind::Array:
            case Kind::Object: {
                OK(PropValue_SetValue(v, PROP_TYPE_RECORD_COPY, &empty_[ModeOf(child)], 0));
                PropHandle held = nullptr;
                OK(PropValue_GetAsVarProp(v, &held));
                OK(Property_SetValue(record, key, v));
                Fill(doc, child, held);
                continue;
            }
            }
            OK(Property_SetValue(record, key, v));
        }
    }

    void FillCpp(const Doc& doc, const Node& n, proptree::Record& record)
    {
        for (uint32_t c = 0; c < n.count; ++c) {
            const uint64_t key = n.kind == Kind::Object ? doc.keys[n.first + c] : c;
            const Node& child = doc.nodes[doc.kids[n.first + c]];
            switch (child.kind) {
            case Kind::Null: record.set(key, nullptr); break;
            case Kind::Bool: record.set(key, child.b); break;
            case Kind::Int: record.set(key, child.i); break;
            case Kind::Real: record.set(key, child.d); break;
            case Kind::String: record.set(key, std::string_view(doc.strings[child.str])); break;
            case Kind::Array:
            case Kind::Object:
                if (cpp_ == Cpp::Emplace) {
                    proptree::Record held = record.emplace_record(key, ModeOf(child) != 0);
                    FillCpp(doc, child, held);
                } else {
                    proptree::Record sub = ModeOf(child) ? proptree::Record::fixed() : proptree::Record();
                    FillCpp(doc, child, sub);
                    record.set(key, sub); // a copy of all of sub
                }
                break;
            }
        }
    }

    static void WalkValue(PropHandle v, Sum& s, bool by_enum = false)
    {
        PropValueRecord rec;
        OK(PropValue_GetValue(v, &rec));
        switch (rec.type) {
        case PROP_TYPE_EMPTY:
            s.Null();
            break;
        case PROP_TYPE_INLINE1:
            s.Bool(rec.data[0] != 0);
            break;
        case PROP_TYPE_INLINE8_5: {
            int64_t i;
            std::memcpy(&i, rec.data, sizeof i);
            s.Int(i);
            break;
        }
        case PROP_TYPE_INLINE8_6:
        case PROP_TYPE_INLINE8_9: { // the C++ layer's double
            double d;
            std::memcpy(&d, rec.data, sizeof d);
            s.Real(d);
            break;
        }
        case PROP_TYPE_STRING: {
            const char* text;
            std::memcpy(&text, rec.data, sizeof text);
            s.Str(text, size_t(rec.size) - 1); // the size counts the terminating 0
            break;
        }
        case PROP_TYPE_RECORD_COPY: {
            PropHandle r;
            std::memcpy(&r, rec.data, sizeof r);
            if (by_enum)
                WalkRecordByEnum(r, s);
            else
                WalkRecord(r, s);
            break;
        }
        default:
            std::fprintf(stderr, "proptree_docs: unexpected type id %d\n", int(rec.type));
            std::abort();
        }
    }

    static void WalkRecord(PropHandle r, Sum& s)
    {
        size_t children = 0;
        if (Property_IsFixed(r)) {
            uint64_t n = 0;
            OK(Property_GetSize(r, &n));
            for (uint64_t key = 0; key < n; ++key) {
                PropHandle v = nullptr;
                OK(Property_GetValue(r, key, &v));
                if (v) {
                    ++children;
                    WalkValue(v, s);
                }
            }
        } else {
            uint64_t index = 0, key = 0;
            PropResult rc = Property_EnumKeysBegin(r, &index, &key);
            while (rc == PROP_S_OK) {
                PropHandle v = nullptr;
                OK(Property_GetValue(r, key, &v));
                ++children;
                WalkValue(v, s);
                rc = Property_EnumKeysNext(r, index, &key);
            }
            OK(Property_EnumKeysEnd(r, index));
        }
        s.Children(children);
    }

    // Every record, either mode, by key enumeration and a read of each key.
    static void WalkRecordByEnum(PropHandle r, Sum& s)
    {
        size_t children = 0;
        uint64_t index = 0, key = 0;
        PropResult rc = Property_EnumKeysBegin(r, &index, &key);
        while (rc == PROP_S_OK) {
            PropHandle v = nullptr;
            OK(Property_GetValue(r, key, &v));
            if (v) {
                ++children;
                WalkValue(v, s, true);
            }
            rc = Property_EnumKeysNext(r, index, &key);
        }
        OK(Property_EnumKeysEnd(r, index));
        s.Children(children);
    }

    const bool fixed_;
    const Cpp cpp_;
    const bool enum_walk_;
    PropHandle empty_[2] = {};
    PropHandle original_ = nullptr;
    PropHandle copy_ = nullptr;
};

const Registrar fixed_mode("proptree-fixed",
                           "C interface; objects and arrays fixed-mode records (slot = key id); walk by position",
                           [] { return std::unique_ptr<Backend>(new Proptree(true)); });
const Registrar fixed_enum("proptree-fixed-enum",
                           "as proptree-fixed; walk by key enumeration + GetValue, as map mode walks",
                           [] { return std::unique_ptr<Backend>(new Proptree(true, Proptree::Cpp::No, true)); });
const Registrar map_mode("proptree-map",
                         "C interface; objects map-mode records, arrays fixed-mode; walk by key enumeration + GetValue",
                         [] { return std::unique_ptr<Backend>(new Proptree(false)); });
const Registrar cpp_layer("proptree-cpp",
                          "C++ layer; Record::emplace_record top-down (objects map mode, arrays fixed), set for scalars",
                          [] { return std::unique_ptr<Backend>(new Proptree(false, Proptree::Cpp::Emplace)); });
const Registrar cpp_set("proptree-cpp-set",
                        "C++ layer; bottom-up, each filled container stored with set(key, record), a copy",
                        [] { return std::unique_ptr<Backend>(new Proptree(false, Proptree::Cpp::Set)); });

} // namespace
} // namespace docs
