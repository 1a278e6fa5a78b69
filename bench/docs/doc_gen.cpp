// The generated documents. Each shape follows a kind of public data that
// trees of values commonly hold; the sizes and mixes are what such data
// shows (long runs of number pairs, a few hundred distinct keys over many
// small objects, short strings and many nulls), made from a fixed seed.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>
#include <utility>

#include "doc.h"

namespace docs {
namespace {

// Generates a document bottom-up: the shape functions draw values from Gen, which appends each
// node to the Doc and returns its index, and a container is added once its children exist. MakeDoc
// picks the shape function, stores the index it returns as the root, then has RankKeys renumber
// the keys and Measure fill in the checksum and depth. Every draw advances one shared random
// state, so adding, removing or reordering a draw changes everything generated after it. The
// braced lists passed to Obj and Arr are evaluated left to right, which keeps that order fixed.
class Gen {
public:
    explicit Gen(Doc& d) : d_(d) {}

    // SplitMix64: the state moves on by an odd constant, and the shifts and multiplications mix a
    // copy of it into the result.
    uint64_t Next()
    {
        uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A value from 0 to n - 1; n must not be 0, as the remainder would then be undefined.
    uint64_t Below(uint64_t n) { return Next() % n; }
    // Keeps the top 53 bits, as many as a double holds exactly, and scales them by 2^-53, so the
    // result is at least 0 and strictly below 1.
    double Unit() { return double(Next() >> 11) * (1.0 / 9007199254740992.0); }
    bool Chance(double p) { return Unit() < p; }

    uint32_t Null() { return Add(Node{}); }
    uint32_t Bool(bool b)
    {
        Node n;
        n.kind = Kind::Bool;
        n.b = b;
        return Add(n);
    }
    uint32_t Int(int64_t i)
    {
        Node n;
        n.kind = Kind::Int;
        n.i = i;
        return Add(n);
    }
    uint32_t Real(double x)
    {
        Node n;
        n.kind = Kind::Real;
        n.d = x;
        return Add(n);
    }
    uint32_t Str(std::string s)
    {
        Node n;
        n.kind = Kind::String;
        n.str = uint32_t(d_.strings.size());
        d_.strings.push_back(std::move(s));
        return Add(n);
    }
    // The children's indices are appended in one run, which is what makes first and count enough
    // to find them. This works because each child is already complete: its own run was appended
    // earlier and cannot land in the middle of this one.
    uint32_t Arr(const std::vector<uint32_t>& items)
    {
        Node n;
        n.kind = Kind::Array;
        n.first = uint32_t(d_.kids.size());
        n.count = uint32_t(items.size());
        for (uint32_t k : items) {
            d_.kids.push_back(k);
            // Arrays have no keys, but a filler keeps keys the same length as kids, so that one
            // position serves both vectors.
            d_.keys.push_back(0);
        }
        return Add(n);
    }
    using Members = std::vector<std::pair<const char*, uint32_t>>;
    // Stores first-seen key ids, which stay provisional until RankKeys rewrites them. Duplicate
    // names are not merged, so the caller has to keep them distinct within one object.
    uint32_t Obj(const Members& members)
    {
        Node n;
        n.kind = Kind::Object;
        n.first = uint32_t(d_.kids.size());
        n.count = uint32_t(members.size());
        for (const auto& m : members) {
            d_.kids.push_back(m.second);
            d_.keys.push_back(Intern(m.first));
        }
        return Add(n);
    }

    // A word of 2 to 9 letters, lower case.
    std::string Word()
    {
        std::string w;
        const size_t n = 2 + Below(8);
        for (size_t i = 0; i < n; ++i)
            w += char('a' + Below(26));
        return w;
    }
    // Between lo and hi words, both included, so hi must not be below lo. With lo = 0 the result
    // can be the empty string, as in a user's description.
    std::string Words(size_t lo, size_t hi)
    {
        const size_t n = lo + Below(hi - lo + 1);
        std::string s;
        for (size_t i = 0; i < n; ++i) {
            if (i)
                s += ' ';
            s += Word();
        }
        return s;
    }
    std::string Digits(size_t n)
    {
        std::string s;
        for (size_t i = 0; i < n; ++i)
            s += char('0' + Below(10));
        return s;
    }

    // Counts every node, scalars included. The shape loops test it only between whole items, so a
    // document usually ends somewhat above the size wanted.
    size_t Size() const { return d_.nodes.size(); }

    // Key ids by frequency, the most frequent first (ties: first seen first).
    void RankKeys()
    {
        std::vector<uint64_t> uses(names_.size(), 0);
        for (size_t n = 0; n < d_.nodes.size(); ++n) {
            const Node& node = d_.nodes[n];
            // Arrays are skipped here and in the rewrite below: their filler keys of 0 would
            // otherwise count as uses of the first name.
            if (node.kind == Kind::Object)
                for (uint32_t c = 0; c < node.count; ++c)
                    ++uses[d_.keys[node.first + c]];
        }
        std::vector<uint32_t> order(names_.size());
        for (uint32_t i = 0; i < order.size(); ++i)
            order[i] = i;
        // The sort must be stable for ids with equal counts to stay in first-seen order.
        std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return uses[a] > uses[b]; });
        std::vector<uint32_t> rank(names_.size());
        d_.key_names.assign(names_.size(), std::string());
        for (uint32_t r = 0; r < order.size(); ++r) {
            rank[order[r]] = r;
            d_.key_names[r] = names_[order[r]];
        }
        for (size_t n = 0; n < d_.nodes.size(); ++n) {
            const Node& node = d_.nodes[n];
            if (node.kind == Kind::Object)
                for (uint32_t c = 0; c < node.count; ++c)
                    d_.keys[node.first + c] = rank[d_.keys[node.first + c]];
        }
        d_.max_key = names_.empty() ? 0 : uint32_t(names_.size() - 1);
    }

private:
    uint32_t Add(const Node& n)
    {
        d_.nodes.push_back(n);
        return uint32_t(d_.nodes.size() - 1);
    }
    // Returns the id a name already has, or gives it the next one. An id is the name's position in
    // names_, so names_ and ids_ must grow together. The text is copied, so the caller's pointer
    // need not outlive the call.
    uint32_t Intern(const char* name)
    {
        auto it = ids_.find(name);
        if (it != ids_.end())
            return it->second;
        const uint32_t id = uint32_t(names_.size());
        names_.emplace_back(name);
        ids_.emplace(name, id);
        return id;
    }

    Doc& d_;
    // Each Gen starts from this same value, so MakeDoc gives the same document again for the same
    // shape and size.
    uint64_t state_ = 20270103;
    std::map<std::string, uint32_t> ids_;
    std::vector<std::string> names_;
};

// Polygons of a few rings, each a long array of [longitude, latitude] pairs
// (a walk around a centre, 5 to 6 decimals), with a few properties.
uint32_t Geo(Gen& g, size_t want)
{
    std::vector<uint32_t> features;
    while (g.Size() < want) {
        const double lon0 = g.Unit() * 360 - 180, lat0 = g.Unit() * 160 - 80;
        std::vector<uint32_t> rings;
        const size_t nrings = g.Chance(0.2) ? 2 : 1;
        for (size_t r = 0; r < nrings; ++r) {
            // From 20 to 819 points. Each adds three nodes, two reals and their pair, so one ring
            // can bring in about 2,460 nodes and overshoot a small size by far.
            const size_t points = 20 + g.Below(800);
            std::vector<uint32_t> ring;
            for (size_t p = 0; p < points; ++p) {
                const double a = 6.283185307179586 * double(p) / double(points);
                const double rad = 0.5 + 0.1 * g.Unit();
                // Rounding to 6 decimals here and 5 below gives values like those in a text file:
                // 12.3456784 becomes 12.345678.
                const double lon = std::round((lon0 + rad * std::cos(a)) * 1e6) / 1e6;
                const double lat = std::round((lat0 + rad * std::sin(a)) * 1e5) / 1e5;
                ring.push_back(g.Arr({g.Real(lon), g.Real(lat)}));
            }
            rings.push_back(g.Arr(ring));
        }
        const uint32_t geometry = g.Obj({{"type", g.Str("Polygon")}, {"coordinates", g.Arr(rings)}});
        const uint32_t props = g.Obj({{"name", g.Str(g.Words(1, 3))},
                                      {"admin", g.Str(g.Word())},
                                      {"iso_a3", g.Str(g.Digits(3))},
                                      {"pop_est", g.Int(int64_t(g.Below(100000000)))},
                                      {"gdp_md", g.Real(double(g.Below(1000000)) / 10)},
                                      {"continent", g.Str(g.Word())}});
        features.push_back(g.Obj({{"type", g.Str("Feature")}, {"properties", props}, {"geometry", geometry}}));
    }
    return g.Obj({{"type", g.Str("FeatureCollection")}, {"features", g.Arr(features)}});
}

// Many small objects: a few keys every item has, and attributes drawn from
// 300 more, a few common and most rare (each item has 3 to 10 of them).
uint32_t Catalogue(Gen& g, size_t want)
{
    // Filled on the first call and unchanged afterwards, so the c_str() pointers put into the
    // members below stay valid.
    static std::vector<std::string> attrs;
    if (attrs.empty())
        for (int i = 0; i < 300; ++i)
            attrs.push_back("attr_" + std::to_string(i));
    std::vector<uint32_t> items;
    int64_t id = 100000;
    while (g.Size() < want) {
        Gen::Members m = {{"id", g.Int(id++)},
                          {"sku", g.Str(g.Digits(10))},
                          {"name", g.Str(g.Words(1, 4))},
                          {"price", g.Real(double(g.Below(100000)) / 100)},
                          {"currency", g.Str(g.Chance(0.7) ? "EUR" : "USD")},
                          {"in_stock", g.Bool(g.Chance(0.8))},
                          {"category", g.Str(g.Word())}};
        std::vector<uint32_t> tags;
        for (size_t t = g.Below(5); t > 0; --t)
            tags.push_back(g.Str(g.Word()));
        m.push_back({"tags", g.Arr(tags)});
        std::vector<bool> used(attrs.size(), false);
        for (size_t a = 3 + g.Below(8); a > 0; --a) {
            // Roughly Zipf: the square of a uniform number favours small ids.
            const double u = g.Unit();
            // The code cubes u, which favours small ids strongly: u = 0.5 gives 0.125 * 300 =
            // 37.5, so k = 37, and about 15% of draws give 0. As u stays below 1, k stays below
            // 300.
            const size_t k = size_t(u * u * u * double(attrs.size()));
            // Keeps the keys of an item distinct. A repeated draw still uses up its turn, so an
            // item can end with fewer attributes than the count drawn.
            if (used[k])
                continue;
            used[k] = true;
            uint32_t v;
            // The type depends on the id alone, so an attribute has the same type in every item:
            // attr_37 is always a real, since 37 % 4 is 1.
            switch (k % 4) {
            case 0: v = g.Int(int64_t(g.Below(10000))); break;
            case 1: v = g.Real(double(g.Below(100000)) / 1000); break;
            case 2: v = g.Str(g.Word()); break;
            default: v = g.Bool(g.Chance(0.5)); break;
            }
            m.push_back({attrs[k].c_str(), v});
        }
        items.push_back(g.Obj(m));
    }
    return g.Arr(items);
}

// A start from 0 to 119 and an end 1 to 15 beyond it, so the end is always the larger.
uint32_t Indices(Gen& g)
{
    const int64_t a = int64_t(g.Below(120));
    return g.Arr({g.Int(a), g.Int(a + 1 + int64_t(g.Below(15)))});
}

// Mixes absent values in two ways: a missing location is an empty string, which still has a string
// entry, while a missing url, offset or time zone is a null node. Ids go up to 3,999,999,999,
// beyond a signed 32-bit integer.
uint32_t User(Gen& g)
{
    return g.Obj({{"id", g.Int(int64_t(g.Below(4000000000u)))},
                  {"name", g.Str(g.Words(1, 2))},
                  {"screen_name", g.Str(g.Word())},
                  {"location", g.Chance(0.5) ? g.Str(g.Words(1, 2)) : g.Str("")},
                  {"description", g.Str(g.Words(0, 12))},
                  {"url", g.Chance(0.3) ? g.Str("http://t.co/" + g.Word()) : g.Null()},
                  {"protected", g.Bool(false)},
                  {"followers_count", g.Int(int64_t(g.Below(100000)))},
                  {"friends_count", g.Int(int64_t(g.Below(5000)))},
                  {"listed_count", g.Int(int64_t(g.Below(100)))},
                  {"created_at", g.Str("Sun Aug 31 00:29:15 +0000 2014")},
                  {"favourites_count", g.Int(int64_t(g.Below(10000)))},
                  {"utc_offset", g.Chance(0.4) ? g.Int(32400) : g.Null()},
                  {"time_zone", g.Chance(0.4) ? g.Str("Tokyo") : g.Null()},
                  {"geo_enabled", g.Bool(g.Chance(0.3))},
                  {"verified", g.Bool(g.Chance(0.05))},
                  {"statuses_count", g.Int(int64_t(g.Below(50000)))},
                  {"lang", g.Str("ja")},
                  {"profile_image_url", g.Str("http://pbs.twimg.com/profile_images/" + g.Digits(18) + ".jpeg")},
                  {"default_profile", g.Bool(g.Chance(0.5))},
                  {"following", g.Bool(false)},
                  {"notifications", g.Bool(false)}});
}

// The tags and mentions are drawn first because the entities object needs their finished indices.
uint32_t Status(Gen& g, bool may_retweet)
{
    std::vector<uint32_t> tags, mentions;
    for (size_t t = g.Below(3); t > 0; --t)
        tags.push_back(g.Obj({{"text", g.Str(g.Word())}, {"indices", Indices(g)}}));
    for (size_t t = g.Below(3); t > 0; --t)
        mentions.push_back(g.Obj({{"screen_name", g.Str(g.Word())},
                                  {"name", g.Str(g.Words(1, 2))},
                                  {"id", g.Int(int64_t(g.Below(4000000000u)))},
                                  {"indices", Indices(g)}}));
    Gen::Members m = {
        {"metadata", g.Obj({{"result_type", g.Str("recent")}, {"iso_language_code", g.Str("ja")}})},
        {"created_at", g.Str("Sun Aug 31 00:29:15 +0000 2014")},
        {"id", g.Int(int64_t(505874924095815681) + int64_t(g.Below(1000000)))},
        {"text", g.Str(g.Words(3, 20))},
        {"source", g.Str("<a href=\"http://twitter.com\">web</a>")},
        {"truncated", g.Bool(false)},
        {"in_reply_to_status_id", g.Chance(0.2) ? g.Int(int64_t(g.Below(1000000))) : g.Null()},
        {"in_reply_to_user_id", g.Chance(0.2) ? g.Int(int64_t(g.Below(1000000))) : g.Null()},
        {"in_reply_to_screen_name", g.Chance(0.2) ? g.Str(g.Word()) : g.Null()},
        {"user", User(g)},
        {"geo", g.Null()},
        {"coordinates", g.Null()},
        {"place", g.Null()},
        {"contributors", g.Null()},
        {"retweet_count", g.Int(int64_t(g.Below(100)))},
        {"favorite_count", g.Int(int64_t(g.Below(100)))},
        {"entities", g.Obj({{"hashtags", g.Arr(tags)}, {"symbols", g.Arr({})}, {"urls", g.Arr({})},
                            {"user_mentions", g.Arr(mentions)}})},
        {"favorited", g.Bool(false)},
        {"retweeted", g.Bool(false)},
        {"lang", g.Str("ja")}};
    // The nested status is made with may_retweet false, so the recursion stops after one level.
    if (may_retweet && g.Chance(0.3))
        m.push_back({"retweeted_status", Status(g, false)});
    return g.Obj(m);
}

uint32_t Feed(Gen& g, size_t want)
{
    std::vector<uint32_t> statuses;
    while (g.Size() < want)
        statuses.push_back(Status(g, true));
    // Built after the loop because it records how many statuses were made.
    const uint32_t meta = g.Obj({{"completed_in", g.Real(0.087)},
                                 {"max_id", g.Int(505874924095815681)},
                                 {"query", g.Str("%E4%B8%80")},
                                 {"count", g.Int(int64_t(statuses.size()))},
                                 {"since_id", g.Int(0)}});
    return g.Obj({{"statuses", g.Arr(statuses)}, {"search_metadata", meta}});
}

// Chains of `depth` objects, each with three scalars and the next link.
uint32_t Nest(Gen& g, size_t want, size_t depth)
{
    std::vector<uint32_t> chains;
    while (g.Size() < want) {
        uint32_t link = 0;
        // Builds from the inside out: level 0 is the innermost object and has no next, so the
        // initial link of 0 is never used as a child. The last object made is the head of the
        // chain.
        for (size_t level = 0; level < depth; ++level) {
            Gen::Members m = {{"a", g.Int(int64_t(level))}, {"b", g.Str(g.Word())}, {"c", g.Real(double(level) / 4)}};
            if (level)
                m.push_back({"next", link});
            link = g.Obj(m);
        }
        chains.push_back(link);
    }
    return g.Arr(chains);
}

// Computes the sum a backend's walk should arrive at. An array holding a null and true gives 14 +
// 1 + 3 = 18. The stack visits children last to first, which does not matter, as wrapping addition
// gives the same total in any order.
void Measure(Doc& d)
{
    // Iterative: the deep shapes must not need a deep stack here.
    Sum s;
    std::vector<std::pair<uint32_t, size_t>> todo{{d.root, 1}};
    while (!todo.empty()) {
        // A copy, not a reference, because pop_back destroys the element on the next line.
        const auto [n, level] = todo.back();
        todo.pop_back();
        const Node& node = d.nodes[n];
        switch (node.kind) {
        case Kind::Null: s.Null(); break;
        case Kind::Bool: s.Bool(node.b); break;
        case Kind::Int: s.Int(node.i); break;
        case Kind::Real: s.Real(node.d); break;
        case Kind::String: s.Str(d.strings[node.str].data(), d.strings[node.str].size()); break;
        case Kind::Array:
        case Kind::Object:
            // Only containers raise the depth, and the root is at level 1. A nest4 document
            // therefore measures 5: the outer array and four objects.
            d.depth = std::max(d.depth, level);
            s.Children(node.count);
            for (uint32_t c = 0; c < node.count; ++c)
                todo.push_back({d.kids[node.first + c], level + 1});
            break;
        }
    }
    d.checksum = s.v;
}

} // namespace

// Each name here needs its branch in MakeDoc, which throws for a name it does not know.
std::vector<std::string> ShapeNames() { return {"geo", "catalogue", "feed", "nest4", "nest64"}; }

Doc MakeDoc(const std::string& shape, size_t nodes)
{
    Doc d;
    Gen g(d);
    if (shape == "geo")
        d.root = Geo(g, nodes);
    else if (shape == "catalogue")
        d.root = Catalogue(g, nodes);
    else if (shape == "feed")
        d.root = Feed(g, nodes);
    else if (shape == "nest4")
        d.root = Nest(g, nodes, 4);
    else if (shape == "nest64")
        d.root = Nest(g, nodes, 64);
    else
        throw std::invalid_argument("no document shape named " + shape);
    // Has to follow the shape function, since it needs the final use counts. Measure reads no keys
    // and only needs the root and the nodes to be complete.
    g.RankKeys();
    Measure(d);
    return d;
}

// The vector is created on the first call. Registrars in several source files run during static
// initialisation in no guaranteed order between files, so a plain global could be used before it
// was constructed. For the same reason the order of entries should not be relied on.
std::vector<BackendInfo>& Registry()
{
    static std::vector<BackendInfo> registry;
    return registry;
}

} // namespace docs
