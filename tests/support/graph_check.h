// Walks an object graph through the C interface and checks what every caller
// may rely on after any call, a failed one included: sizes match what the
// enumerations and positional reads give, every stored handle is live and
// carries exactly one reference per holder (plus the test's own), and value
// records are well formed. Also compares a deep copy with its source.
//
// Shared-handle values are read by the convention of the tests that use this
// header: id 17 holds a list, id 19 an array, id 20 a record.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "proptree.h"

namespace proptest {

enum class Kind { Value, Record, List, Array };

// The objects a walk reached and the faults it met.
class GraphCheck {
public:
    // Walks the graph below `root`; the test holds `own_refs` references on
    // it (roots can be walked one after another; shared parts are counted
    // once per holder).
    void Walk(PropHandle root, Kind kind, int64_t own_refs = 1);

    // Every object reached has as many references as holders were seen.
    void CheckCounts();

    // How many objects of each kind were reached.
    size_t Reached() const { return seen_.size(); }

    const std::vector<std::string>& Faults() const { return faults_; }

private:
    struct Seen {
        Kind kind;
        int64_t holders;
    };

    void Visit(PropHandle h, Kind kind, const std::string& where);
    void Descend(PropHandle h, Kind kind, const std::string& where);
    void WalkValue(PropHandle v, const std::string& where);
    void WalkRecord(PropHandle r, const std::string& where);
    void WalkList(PropHandle l, const std::string& where);
    void WalkArray(PropHandle a, const std::string& where);
    void Fault(const std::string& where, const std::string& what);

    std::map<PropHandle, Seen> seen_;
    std::vector<std::string> faults_;
};

// The differences between `copy` and `source` as a deep copy sees them: the
// same shape, keys, types, sizes and bytes; copied objects distinct, shared
// ones the same. A heap value of `source` that is empty in `copy` (its buffer
// could not be had) with the source's size is counted in `*emptied` instead
// of reported, when `emptied` is given.
std::vector<std::string> CopyDifferences(PropHandle copy, PropHandle source, Kind kind,
                                         int* emptied = nullptr);

// The count behind a live handle, through the C interface.
int64_t CountOf(PropHandle h);

} // namespace proptest
