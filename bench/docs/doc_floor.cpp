// The floor: the least a tree of these documents needs. A node is 16 bytes
// (kind, count, content); an array is one block of nodes, an object one
// block of (key id, node) members, a string one block with its terminator,
// each of exactly its size. Copying, walking and freeing are plain loops
// over those blocks, with no calls between.
#include <cstdlib>
#include <cstring>
#include <new>

#include "doc.h"

namespace docs {
namespace {

// Make turns the document's index-linked nodes into blocks owned by their parent node. CopyNode,
// WalkNode and FreeNode then recurse over that result by kind alone and no longer need the
// document. Floor holds both root nodes by value and passes them to these functions, so Build has
// to come before Copy, and Copy before a walk of the copy. The Registrar at the end enters the
// backend in the registry during static initialisation.
struct Member;

// The kind says which union member is live; Null uses none. A string, array or object node owns
// the block it points to, and count is the only record of that block's length.
struct FNode {
    Kind kind;
    uint32_t count; // children, or a string's length
    union {
        bool b;
        int64_t i;
        double d;
        char* s;
        FNode* items;
        Member* members;
    };
};

struct Member {
    uint64_t key;
    FNode value;
};

void* Alloc(size_t n)
{
    // malloc(0) may return null, so an empty array asks for 1 byte and a null result means failure
    // alone.
    void* p = std::malloc(n ? n : 1);
    if (!p)
        throw std::bad_alloc();
    return p;
}

char* NewString(const char* text, size_t len)
{
    char* s = static_cast<char*>(Alloc(len + 1));
    // Takes the terminator along, so text[len] must be readable; std::string::data() and an
    // earlier NewString block both provide it.
    std::memcpy(s, text, len + 1);
    return s;
}

void Make(const Doc& doc, const Node& n, FNode& out)
{
    out.kind = n.kind;
    out.count = 0;
    // Clears the union first, since out may lie in a fresh malloc block with indeterminate bytes.
    out.i = 0;
    switch (n.kind) {
    case Kind::Null: break;
    case Kind::Bool: out.b = n.b; break;
    case Kind::Int: out.i = n.i; break;
    case Kind::Real: out.d = n.d; break;
    case Kind::String: {
        const std::string& text = doc.strings[n.str];
        out.count = uint32_t(text.size());
        out.s = NewString(text.data(), text.size());
        break;
    }
    case Kind::Array:
        out.count = n.count;
        out.items = static_cast<FNode*>(Alloc(n.count * sizeof(FNode)));
        for (uint32_t c = 0; c < n.count; ++c)
            Make(doc, doc.nodes[doc.kids[n.first + c]], out.items[c]);
        break;
    case Kind::Object:
        out.count = n.count;
        out.members = static_cast<Member*>(Alloc(n.count * sizeof(Member)));
        for (uint32_t c = 0; c < n.count; ++c) {
            out.members[c].key = doc.keys[n.first + c];
            Make(doc, doc.nodes[doc.kids[n.first + c]], out.members[c].value);
        }
        break;
    }
}

void CopyNode(const FNode& from, FNode& to)
{
    // This finishes the scalars. For the other kinds the pointer still names the source's block
    // until the case below replaces it.
    to = from;
    switch (from.kind) {
    case Kind::String: to.s = NewString(from.s, from.count); break;
    case Kind::Array:
        to.items = static_cast<FNode*>(Alloc(from.count * sizeof(FNode)));
        for (uint32_t c = 0; c < from.count; ++c)
            CopyNode(from.items[c], to.items[c]);
        break;
    case Kind::Object:
        to.members = static_cast<Member*>(Alloc(from.count * sizeof(Member)));
        for (uint32_t c = 0; c < from.count; ++c) {
            to.members[c].key = from.members[c].key;
            CopyNode(from.members[c].value, to.members[c].value);
        }
        break;
    default: break;
    }
}

void WalkNode(const FNode& n, Sum& s)
{
    switch (n.kind) {
    case Kind::Null: s.Null(); break;
    case Kind::Bool: s.Bool(n.b); break;
    case Kind::Int: s.Int(n.i); break;
    case Kind::Real: s.Real(n.d); break;
    case Kind::String: s.Str(n.s, n.count); break;
    case Kind::Array:
        s.Children(n.count);
        for (uint32_t c = 0; c < n.count; ++c)
            WalkNode(n.items[c], s);
        break;
    case Kind::Object:
        s.Children(n.count);
        for (uint32_t c = 0; c < n.count; ++c)
            WalkNode(n.members[c].value, s);
        break;
    }
}

// The node keeps its kind and pointer afterwards, so a freed tree must not be walked, copied or
// freed again before a new Make.
void FreeNode(FNode& n)
{
    switch (n.kind) {
    case Kind::String: std::free(n.s); break;
    case Kind::Array:
        // The children lie inside this block, so whatever they own has to go before the block
        // itself.
        for (uint32_t c = 0; c < n.count; ++c)
            FreeNode(n.items[c]);
        std::free(n.items);
        break;
    case Kind::Object:
        for (uint32_t c = 0; c < n.count; ++c)
            FreeNode(n.members[c].value);
        std::free(n.members);
        break;
    default: break;
    }
}

class Floor : public Backend {
public:
    void Build(const Doc& doc) override { Make(doc, doc.nodes[doc.root], original_); }
    void Copy() override { CopyNode(original_, copy_); }
    uint64_t Walk(bool copy) override
    {
        Sum s;
        WalkNode(copy ? copy_ : original_, s);
        return s.v;
    }
    void Free() override { FreeNode(original_); }

private:
    FNode original_{};
    FNode copy_{};
};

const Registrar registered("floor",
                           "16-byte tagged nodes; one exact-size block per array, object (key id, node) and string",
                           [] { return std::unique_ptr<Backend>(new Floor); });

} // namespace
} // namespace docs
