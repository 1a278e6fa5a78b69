// json-c as its users build a tree: json_object_object_add_ex with the
// interned names as constant keys (JSON_C_OBJECT_KEY_IS_CONSTANT, no copy;
// JSON_C_OBJECT_ADD_KEY_IS_NEW, no search) and json_object_array_add,
// bottom-up. A JSON null is json-c's null pointer. D2 is
// json_object_deep_copy; the walk is json_object_object_foreach and
// json_object_array_get_idx.
#include <cstdio>
#include <cstdlib>

#include <json-c/json.h>

#include "doc.h"

namespace docs {
namespace {

// Returns a tree the caller owns. A null pointer is a valid result here, standing for a JSON null,
// so it can't be read as a failure.
json_object* Make(const Doc& doc, const Node& n)
{
    switch (n.kind) {
    case Kind::Null: return nullptr;
    case Kind::Bool: return json_object_new_boolean(n.b);
    case Kind::Int: return json_object_new_int64(n.i);
    case Kind::Real: return json_object_new_double(n.d);
    case Kind::String: {
        const std::string& s = doc.strings[n.str];
        return json_object_new_string_len(s.data(), int(s.size()));
    }
    case Kind::Array: {
        // Sized for all its children up front, so that adding them need not grow the array.
        json_object* a = json_object_new_array_ext(int(n.count));
        for (uint32_t c = 0; c < n.count; ++c)
            json_object_array_add(a, Make(doc, doc.nodes[doc.kids[n.first + c]]));
        return a;
    }
    case Kind::Object: {
        json_object* o = json_object_new_object();
        // The two flags put conditions on the document. The object keeps the pointer to each name,
        // so doc.key_names must stay alive and unmoved as long as this tree. No search is made for
        // an existing key, so a name repeated within one node would be added twice instead of
        // replacing the first.
        for (uint32_t c = 0; c < n.count; ++c)
            json_object_object_add_ex(o, doc.key_names[doc.keys[n.first + c]].c_str(),
                                      Make(doc, doc.nodes[doc.kids[n.first + c]]),
                                      JSON_C_OBJECT_ADD_KEY_IS_NEW | JSON_C_OBJECT_KEY_IS_CONSTANT);
        return o;
    }
    }
    return nullptr;
}

void WalkNode(json_object* v, Sum& s)
{
    // A null pointer is accepted and answers json_type_null, so null children need no test before
    // the recursive calls.
    switch (json_object_get_type(v)) {
    case json_type_null: s.Null(); break;
    case json_type_boolean: s.Bool(json_object_get_boolean(v) != 0); break;
    case json_type_int: s.Int(json_object_get_int64(v)); break;
    case json_type_double: s.Real(json_object_get_double(v)); break;
    case json_type_string: s.Str(json_object_get_string(v), size_t(json_object_get_string_len(v))); break;
    case json_type_array: {
        const size_t n = json_object_array_length(v);
        s.Children(n);
        for (size_t i = 0; i < n; ++i)
            WalkNode(json_object_array_get_idx(v, i), s);
        break;
    }
    case json_type_object: {
        size_t n = 0;
        // The macro declares key and item itself; key is cast to void below because only the
        // values enter the sum.
        json_object_object_foreach(v, key, item)
        {
            (void)key;
            ++n;
            WalkNode(item, s);
        }
        s.Children(n);
        break;
    }
    }
}

class JsonC : public Backend {
public:
    void Build(const Doc& doc) override { original_ = Make(doc, doc.nodes[doc.root]); }
    void Copy() override
    {
        // The destination must hold null on entry, so copy_ relies on its initializer and a second
        // Copy on the same object would end in the abort. The null third argument selects the
        // library's default copying of each node.
        if (json_object_deep_copy(original_, &copy_, nullptr) != 0) {
            std::fprintf(stderr, "proptree_docs: json_object_deep_copy failed\n");
            std::abort();
        }
    }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkNode(copy ? copy_ : original_, s);
        return s.v;
    }
    // Gives up the only reference, which frees the children with their containers; original_ must
    // not be used after this.
    void Free() override { json_object_put(original_); }

private:
    json_object* original_ = nullptr;
    json_object* copy_ = nullptr;
};

const Registrar registered("json-c",
                           "json_object_object_add_ex (constant, new keys) / json_object_array_add bottom-up; "
                           "json_object_deep_copy",
                           [] { return std::unique_ptr<Backend>(new JsonC); });

} // namespace
} // namespace docs
