// jansson as its users build a tree: json_object_set_new / json_array_append_new
// of new values, bottom-up, which steals the reference (no copy). Keys come
// from the interned names (jansson copies them into its table). D2 is
// json_deep_copy; the walk is json_object_foreach and json_array_get.
#include <jansson.h>

#include "doc.h"

namespace docs {
namespace {

// Recurses depth-first: a child is complete before its parent takes it over, so call depth follows
// document depth. The caller owns the reference returned.
json_t* Make(const Doc& doc, const Node& n)
{
    switch (n.kind) {
    case Kind::Null: return json_null();
    case Kind::Bool: return json_boolean(n.b);
    case Kind::Int: return json_integer(n.i);
    case Kind::Real: return json_real(n.d);
    case Kind::String: {
        const std::string& s = doc.strings[n.str];
        // The explicit length keeps a zero byte inside the text from cutting it short.
        return json_stringn(s.data(), s.size());
    }
    case Kind::Array: {
        json_t* a = json_array();
        for (uint32_t c = 0; c < n.count; ++c)
            json_array_append_new(a, Make(doc, doc.nodes[doc.kids[n.first + c]]));
        return a;
    }
    case Kind::Object: {
        json_t* o = json_object();
        // Keys and children share one index: with first 5 and count 2, the members pair keys[5]
        // with kids[5] and keys[6] with kids[6]. The entries are themselves indexes, into
        // key_names and nodes.
        for (uint32_t c = 0; c < n.count; ++c)
            json_object_set_new(o, doc.key_names[doc.keys[n.first + c]].c_str(),
                                Make(doc, doc.nodes[doc.kids[n.first + c]]));
        return o;
    }
    }
    return nullptr;
}

void WalkNode(const json_t* v, Sum& s)
{
    switch (json_typeof(v)) {
    case JSON_NULL: s.Null(); break;
    case JSON_TRUE: s.Bool(true); break;
    case JSON_FALSE: s.Bool(false); break;
    case JSON_INTEGER: s.Int(json_integer_value(v)); break;
    case JSON_REAL: s.Real(json_real_value(v)); break;
    case JSON_STRING: s.Str(json_string_value(v), json_string_length(v)); break;
    case JSON_ARRAY: {
        const size_t n = json_array_size(v);
        s.Children(n);
        for (size_t i = 0; i < n; ++i)
            WalkNode(json_array_get(v, i), s);
        break;
    }
    case JSON_OBJECT: {
        // Counted during the iteration, so Children comes after the members here. The nlohmann
        // walk reports it before them against the same checksum, so Sum must not depend on that
        // order.
        size_t n = 0;
        const char* key;
        json_t* item;
        // The macro iterates through a non-const pointer; the walk itself changes nothing.
        json_object_foreach(const_cast<json_t*>(v), key, item)
        {
            ++n;
            WalkNode(item, s);
        }
        s.Children(n);
        break;
    }
    }
}

class Jansson : public Backend {
public:
    void Build(const Doc& doc) override { original_ = Make(doc, doc.nodes[doc.root]); }
    void Copy() override { copy_ = json_deep_copy(original_); }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkNode(copy ? copy_ : original_, s);
        return s.v;
    }
    // Drops the tree's only reference, and each container releases its children in turn. original_
    // keeps its old value, so no Walk(false) or Copy may follow.
    void Free() override { json_decref(original_); }

private:
    json_t* original_ = nullptr;
    json_t* copy_ = nullptr;
};

const Registrar registered("jansson", "json_object_set_new / json_array_append_new bottom-up; json_deep_copy",
                           [] { return std::unique_ptr<Backend>(new Jansson); });

} // namespace
} // namespace docs
