// What the two interpreters (interpreter.cpp over the C interface,
// layer_interpreter.cpp over proptree.hpp) share: the model, the pairing of
// its objects with the library's handles, and the comparison of everything
// an object reaches with what the model holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "model/interpreter.h"
#include "model/model.h"
#include "proptree.h"

namespace ptmodel {

// Never a handle: preset into out-places to see whether a call wrote them.
extern const PropHandle kUnwritten;

struct Mismatch {
    std::string what;
};

// Throws the difference; `what` is only worked out when there is one (the
// state is compared after every call, so messages must cost nothing).
#define PT_EXPECT(ok, what)                    \
    do {                                       \
        if (!(ok))                             \
            throw ::ptmodel::Mismatch{std::string(what)}; \
    } while (0)

// Where in the state a comparison stands, rendered only for a message.
struct Path {
    const Path* up;
    const char* step;
    uint64_t n = 0;
    bool numbered = false;

    std::string Str() const;
};

std::string Hex(uint64_t v);

bool IsInline(int32_t type);

// The sort key both interpreters use: an item's key 0, read as a 32-bit
// integer from an inline value; null items, missing keys, null values and
// other contents order before every integer, each in a fixed way.
int64_t RankFromModel(const Model& m, Id item);

class Mirror {
protected:
    // The library's handle of a model object (null for kNull, kUnwritten for
    // one never shown).
    PropHandle H(Id id) const;

    // Pairs a model object with the handle the library showed for it: the
    // first time it is seen, then always the same.
    void Bind(Id id, PropHandle h, const char* what) { Bind(id, h, Path{nullptr, what}); }
    void Bind(Id id, PropHandle h, const Path& where);

    // Forgets the dead: their handles may come back for new objects.
    void Settle();

    static int64_t LibraryCount(PropHandle h);

    // Compares `id` and everything it reaches (each object once).
    void CompareObject(Id id, const Path& where, std::vector<bool>& seen);

    Model model_;
    std::map<Id, PropHandle> handle_of_;
    std::map<PropHandle, Id> id_of_;

private:
    void CompareValue(Id id, PropHandle h, const Path& where, std::vector<bool>& seen);
    void CompareRecord(Id id, PropHandle h, const Path& where, std::vector<bool>& seen);
    void CompareSeq(Id id, PropHandle h, bool list, const Path& where, std::vector<bool>& seen);
};

// What both interpreters drive from the input: the run loop over their own
// steps, the readers of bytes and numbers, the tally of calls made, and the
// report of the first difference.
class Interpreter : public Mirror {
public:
    Interpreter(const uint8_t* data, size_t size, const Options& options)
        : options_(options), data_(data), size_(size)
    {
    }
    virtual ~Interpreter() = default;

    // Steps until the input or the call budget runs out, comparing the whole
    // state after each, then empties the pool. After a difference the
    // library's objects are left as they are: their state is in question.
    Outcome Go();

protected:
    // One call (or a few) chosen by the input.
    virtual void Step() = 0;
    // Compares everything the pool reaches with the model.
    virtual void CompareAll() = 0;
    // Gives back every reference the pool holds.
    virtual void DropPool() = 0;
    // A slot of the pool holding an object of `kind`, chosen by the input;
    // -1 when there is none.
    virtual int SlotOfKind(Kind kind) = 0;
    // Makes an object of `kind` into a slot chosen by the input.
    virtual void Create(Kind kind) = 0;

    // The slot an operation on an object of `kind` works on; with none there,
    // the step makes one instead (and answers -1).
    int Need(Kind kind)
    {
        const int slot = SlotOfKind(kind);
        if (slot < 0)
            Create(kind);
        return slot;
    }

    uint8_t Byte() { return pos_ < size_ ? data_[pos_++] : 0; }
    uint64_t Pick(uint64_t n) { return n ? Byte() % n : 0; }
    // Eight bytes, the first the most significant.
    uint64_t Wide()
    {
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i)
            v = v << 8 | Byte();
        return v;
    }

    // A key for record `r`: one of the first `fixed_keys` slots in fixed
    // mode; in map mode mostly one of a few keys, so that keys are deleted
    // and come back while cursors stand on them.
    uint64_t Key(Id r, uint64_t fixed_keys);

    void Note(const char* call)
    {
        last_ = call;
        ++calls_;
        ++made_[call];
    }

    void Answer(PropResult lib, PropResult mod)
    {
        PT_EXPECT(lib == mod, "answered " + Hex(lib) + ", the model " + Hex(mod));
    }

    Kind KindOf(Id id) const { return model_.Get(id).kind; }
    // Whether storing `item` into `container` would close a cycle.
    bool Cycles(Id item, Id container) const { return item != kNull && model_.Reaches(item, container); }
    bool Crowded() const { return model_.LiveObjects() >= options_.max_objects; }

    const Options options_;

private:
    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
    size_t calls_ = 0;
    std::string last_ = "start";
    std::map<std::string, size_t> made_;
};

} // namespace ptmodel
