// The order in which a destruction gives things back: each container's
// children in its own order (slots by index, map keys ascending, lists front
// to back, arrays by index), and everything that dies with a child before the
// next child, as a recursive destruction would, however deep the tree and
// whichever of its objects are shared.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "support/probe.h"
#include "support/test_util.h"

using proptest::NewArray;
using proptest::NewList;
using proptest::NewProbe;
using proptest::NewRecord;
using proptest::NewSharedValue;
using proptest::NewValue;

namespace {

enum class Shape { Probe, FixedRecord, MapRecord, List, Array, Value };

// The test's own description of what it built: for each object its shape,
// its children in the order the library must give them back, and how many
// holders it has. The expected order comes from a plain recursive walk of it.
struct Node {
    Shape shape;
    int id = -1; // probes only
    int holders = 0; // stores of it (the library's count)
    PropHandle handle = nullptr;
    std::vector<Node*> children; // in release order
};

class TreeBuilder {
public:
    explicit TreeBuilder(uint32_t seed) : rng_(seed) {}

    // The root has one holder: the test.
    Node* Build(int depth)
    {
        Node* root = Make(depth, /*container_only=*/true);
        root->holders = 1;
        return root;
    }

    std::vector<int> ExpectedDeaths(Node* root)
    {
        std::vector<int> order;
        Visit(root, order);
        return order;
    }

private:
    uint32_t Below(uint32_t n) { return std::uniform_int_distribution<uint32_t>(0, n - 1)(rng_); }

    Node* NewNode(Shape shape)
    {
        nodes_.push_back(std::make_unique<Node>());
        Node* n = nodes_.back().get();
        n->shape = shape;
        return n;
    }

    Node* Make(int depth, bool container_only)
    {
        // Now and then a child that is already in the tree: it dies with its
        // last holder, wherever that is in the walk.
        if (!container_only && !made_.empty() && Below(12) == 0) {
            return made_[Below(uint32_t(made_.size()))];
        }
        Shape shape = Shape::Probe;
        if (depth > 0 && (container_only || Below(3) != 0))
            shape = static_cast<Shape>(1 + Below(5));
        Node* n = NewNode(shape);
        switch (shape) {
        case Shape::Probe:
            n->id = next_probe_++;
            n->handle = NewProbe({nullptr, nullptr, [this, id = n->id] { deaths.push_back(id); }});
            break;
        case Shape::FixedRecord:
        case Shape::MapRecord: {
            const bool fixed = shape == Shape::FixedRecord;
            n->handle = NewRecord(fixed ? 1 : 0);
            const uint32_t count = 1 + Below(4);
            std::vector<std::pair<uint64_t, Node*>> stored;
            for (uint32_t i = 0; i < count; ++i) {
                // Fixed mode: slot indices with gaps; map mode: keys in no
                // particular order, the top bit among them.
                const uint64_t key = fixed ? i * 2 + Below(2) : (uint64_t(rng_()) << 32 | rng_()) ^ (uint64_t(Below(2)) << 63);
                Node* child = Make(depth - 1, false);
                EXPECT_EQ(Property_SetValue(n->handle, key, child->handle), PROP_S_OK);
                stored.emplace_back(key, child);
            }
            std::sort(stored.begin(), stored.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
            for (auto& [key, child] : stored)
                n->children.push_back(child);
            break;
        }
        case Shape::List:
        case Shape::Array: {
            const bool list = shape == Shape::List;
            n->handle = list ? NewList() : NewArray();
            const uint32_t count = 1 + Below(4);
            for (uint32_t i = 0; i < count; ++i) {
                Node* child = Make(depth - 1, false);
                EXPECT_EQ(list ? PropList_PushBack(n->handle, child->handle) : PropArray_PushBack(n->handle, child->handle),
                          PROP_S_OK);
                n->children.push_back(child);
            }
            break;
        }
        case Shape::Value: {
            Node* child = Make(depth - 1, false);
            n->handle = NewSharedValue(child->handle);
            n->children.push_back(child);
            break;
        }
        }
        // Each store above took one reference.
        for (Node* child : n->children)
            ++child->holders;
        made_.push_back(n);
        return n;
    }

    void Visit(Node* n, std::vector<int>& order)
    {
        if (--n->holders > 0)
            return;
        if (n->shape == Shape::Probe)
            order.push_back(n->id);
        for (Node* child : n->children)
            Visit(child, order);
    }

public:
    std::vector<int> deaths;

private:
    std::mt19937 rng_;
    std::vector<std::unique_ptr<Node>> nodes_;
    std::vector<Node*> made_;
    int next_probe_ = 0;
};

} // namespace

// Deeper than any shortcut a destruction may take, wide enough to mix every
// shape at every level, with shared objects dying at their last holder.
TEST(DestroyOrder, EveryShapeGivesBackInItsOwnOrderDepthFirst)
{
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        TreeBuilder tree(seed);
        Node* root = tree.Build(4 + int(seed % 7));
        const std::vector<int> expected = tree.ExpectedDeaths(root);
        ASSERT_FALSE(expected.empty());
        ASSERT_EQ(Property_AddRef(root->handle), 1); // every kind takes it
        ASSERT_EQ(Property_Release(root->handle), 0);
        EXPECT_EQ(tree.deaths, expected);
    }
}
