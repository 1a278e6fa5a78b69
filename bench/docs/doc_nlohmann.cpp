// nlohmann::json as its users build a tree: values made and moved into
// their parent (emplace_back, emplace of a key copied from the interned
// name), bottom-up. D2 is the copy constructor; the walk is items() and a
// range-for.
#include <nlohmann/json.hpp>

#include "doc.h"

namespace docs {
namespace {

using json = nlohmann::json;

// Each value is returned by value and moved into its parent, so finished subtrees are not copied
// on the way up.
json Make(const Doc& doc, const Node& n)
{
    switch (n.kind) {
    case Kind::Null: return json(nullptr);
    case Kind::Bool: return json(n.b);
    case Kind::Int: return json(n.i);
    case Kind::Real: return json(n.d);
    case Kind::String: return json(doc.strings[n.str]);
    case Kind::Array: {
        // Made an array explicitly because a default json is null: a node with count 0 would
        // otherwise be walked as Null instead of Children(0), and get_ref below would throw.
        json a = json::array();
        // json has no reserve of its own, so the underlying vector is reached by reference.
        a.get_ref<json::array_t&>().reserve(n.count);
        for (uint32_t c = 0; c < n.count; ++c)
            a.emplace_back(Make(doc, doc.nodes[doc.kids[n.first + c]]));
        return a;
    }
    case Kind::Object: {
        json o = json::object();
        // emplace leaves an existing member alone, so the first of two equal names would win.
        for (uint32_t c = 0; c < n.count; ++c)
            o.emplace(doc.key_names[doc.keys[n.first + c]], Make(doc, doc.nodes[doc.kids[n.first + c]]));
        return o;
    }
    }
    return json();
}

void WalkNode(const json& v, Sum& s)
{
    switch (v.type()) {
    case json::value_t::null: s.Null(); break;
    case json::value_t::boolean: s.Bool(v.get<bool>()); break;
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: s.Int(v.get<int64_t>()); break;
    case json::value_t::number_float: s.Real(v.get<double>()); break;
    case json::value_t::string: {
        // Taken by reference, so the walk times no string copy.
        const std::string& text = v.get_ref<const std::string&>();
        s.Str(text.data(), text.size());
        break;
    }
    case json::value_t::array:
        s.Children(v.size());
        for (const json& item : v)
            WalkNode(item, s);
        break;
    case json::value_t::object:
        s.Children(v.size());
        // The default object type is a sorted map, so members arrive in key order rather than
        // document order.
        for (const auto& item : v.items())
            WalkNode(item.value(), s);
        break;
    default: break;
    }
}

class Nlohmann : public Backend {
public:
    void Build(const Doc& doc) override { original_ = new json(Make(doc, doc.nodes[doc.root])); }
    // Parentheses matter: braces could be taken as an initializer list and wrap the tree in a
    // one-element array.
    void Copy() override { copy_ = new json(*original_); }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkNode(copy ? *copy_ : *original_, s);
        return s.v;
    }
    void Free() override { delete original_; }

private:
    json* original_ = nullptr;
    json* copy_ = nullptr;
};

const Registrar registered("nlohmann", "values moved into their parent bottom-up (emplace_back, emplace); copy constructor",
                           [] { return std::unique_ptr<Backend>(new Nlohmann); });

} // namespace
} // namespace docs
