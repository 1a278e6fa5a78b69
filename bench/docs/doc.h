// The document workload: trees shaped like real data (coordinates, a
// catalogue of small objects, a feed of short strings and nested users),
// built, deep-copied, walked and freed by each library.
//
// A document is generated once per process in a neutral form; each library's
// backend builds its own tree from it in the timed build step. Keys are
// interned before any timing: a key is a small id (most frequent key first)
// with its text beside it, so that a library keyed by text and one keyed by
// number both get their key for free.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace docs {

enum class Kind : uint8_t { Null, Bool, Int, Real, String, Array, Object };

struct Node {
    Kind kind = Kind::Null;
    bool b = false;
    int64_t i = 0;
    double d = 0;
    uint32_t str = 0;   // String: index into Doc::strings
    uint32_t first = 0; // Array, Object: the children are kids[first, first + count)
    uint32_t count = 0;
};

struct Doc {
    std::vector<Node> nodes;
    uint32_t root = 0;
    std::vector<uint32_t> kids;    // node indices of children
    std::vector<uint32_t> keys;    // Object children: the key id beside each kid
    std::vector<std::string> strings;
    std::vector<std::string> key_names; // id -> text
    uint32_t max_key = 0;
    uint64_t checksum = 0; // what a full walk sums (see Sum)
    size_t depth = 0;      // containers on the longest path from the root
};

// What a full walk sums, whatever library holds the tree: the integers, a
// double's integer part times 4, each string's length and bytes, 1 per null,
// 2 + b per bool, 7 per child of an array or object. Wraps around.
struct Sum {
    uint64_t v = 0;
    void Null() { v += 1; }
    void Bool(bool b) { v += 2 + uint64_t(b); }
    void Int(int64_t x) { v += uint64_t(x); }
    void Real(double d) { v += uint64_t(int64_t(d * 4)); }
    void Str(const char* p, size_t len)
    {
        v += len;
        for (size_t i = 0; i < len; ++i)
            v += static_cast<unsigned char>(p[i]);
    }
    void Children(size_t n) { v += 7 * uint64_t(n); }
};

// The shapes, by name: "geo", "catalogue", "feed", and "nest4" / "nest64",
// chains of objects that deep (the same number of nodes per chain link),
// for the cost of building by depth. `nodes` is roughly the size wanted.
std::vector<std::string> ShapeNames();
Doc MakeDoc(const std::string& shape, size_t nodes);

class Backend {
public:
    virtual ~Backend() = default;
    // D1: builds the tree from the document.
    virtual void Build(const Doc& doc) = 0;
    // D2: a deep copy of the tree, kept apart from it.
    virtual void Copy() = 0;
    // D3: walks every node of the original (copy = false) or the copy.
    virtual uint64_t Walk(bool copy) = 0;
    // D4: frees the original, all of it.
    virtual void Free() = 0;
};

struct BackendInfo {
    std::string name;
    std::string how;
    std::function<std::unique_ptr<Backend>()> make;
};

std::vector<BackendInfo>& Registry();

struct Registrar {
    Registrar(const char* name, const char* how, std::function<std::unique_ptr<Backend>()> make)
    {
        Registry().push_back(BackendInfo{name, how, std::move(make)});
    }
};

} // namespace docs
