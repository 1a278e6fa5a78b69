// RapidJSON with CrtAllocator (malloc/free per block, as the other
// libraries allocate): keys are constant string references to the interned
// names (no copy), strings are copied; arrays are Reserve'd. Built
// bottom-up with moves (PushBack, AddMember). D2 is the allocator copy
// constructor; the walk is MemberBegin/End and the array's values.
#include <memory>

#include <rapidjson/document.h>

#include "doc.h"

namespace docs {
namespace {

using Alloc = rapidjson::CrtAllocator;
using Val = rapidjson::GenericValue<rapidjson::UTF8<>, Alloc>;

Val Make(const Doc& doc, const Node& n, Alloc& a)
{
    switch (n.kind) {
    case Kind::Null: return Val();
    case Kind::Bool: return Val(n.b);
    case Kind::Int: return Val(n.i);
    case Kind::Real: return Val(n.d);
    case Kind::String: {
        const std::string& s = doc.strings[n.str];
        return Val(s.data(), rapidjson::SizeType(s.size()), a);
    }
    case Kind::Array: {
        Val v(rapidjson::kArrayType);
        v.Reserve(n.count, a);
        for (uint32_t c = 0; c < n.count; ++c) {
            Val item = Make(doc, doc.nodes[doc.kids[n.first + c]], a);
            v.PushBack(item, a);
        }
        return v;
    }
    case Kind::Object: {
        Val v(rapidjson::kObjectType);
        for (uint32_t c = 0; c < n.count; ++c) {
            const std::string& name = doc.key_names[doc.keys[n.first + c]];
            Val key(rapidjson::StringRef(name.data(), rapidjson::SizeType(name.size())));
            Val item = Make(doc, doc.nodes[doc.kids[n.first + c]], a);
            v.AddMember(key, item, a);
        }
        return v;
    }
    }
    return Val();
}

void WalkNode(const Val& v, Sum& s)
{
    switch (v.GetType()) {
    case rapidjson::kNullType: s.Null(); break;
    case rapidjson::kFalseType: s.Bool(false); break;
    case rapidjson::kTrueType: s.Bool(true); break;
    case rapidjson::kNumberType:
        if (v.IsInt64())
            s.Int(v.GetInt64());
        else
            s.Real(v.GetDouble());
        break;
    case rapidjson::kStringType: s.Str(v.GetString(), v.GetStringLength()); break;
    case rapidjson::kArrayType:
        s.Children(v.Size());
        for (const Val& item : v.GetArray())
            WalkNode(item, s);
        break;
    case rapidjson::kObjectType:
        s.Children(v.MemberCount());
        for (auto m = v.MemberBegin(); m != v.MemberEnd(); ++m)
            WalkNode(m->value, s);
        break;
    }
}

class RapidJson : public Backend {
public:
    void Build(const Doc& doc) override
    {
        original_ = std::make_unique<Val>(Make(doc, doc.nodes[doc.root], alloc_));
    }
    void Copy() override { copy_ = std::make_unique<Val>(*original_, alloc_); }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkNode(copy ? *copy_ : *original_, s);
        return s.v;
    }
    // A value with CrtAllocator frees its members and elements itself.
    void Free() override { original_.reset(); }

private:
    Alloc alloc_;
    std::unique_ptr<Val> original_;
    std::unique_ptr<Val> copy_;
};

const Registrar registered("rapidjson-crt",
                           "CrtAllocator; constant key references, copied strings, Reserve'd arrays, bottom-up moves",
                           [] { return std::unique_ptr<Backend>(new RapidJson); });

} // namespace
} // namespace docs
