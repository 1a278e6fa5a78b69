// What the two interpreters (interpreter.cpp over the C interface,
// layer_interpreter.cpp over proptree.hpp) share: the model, the pairing of
// its objects with the library's handles, and the comparison of everything
// an object reaches with what the model holds.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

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

} // namespace ptmodel
