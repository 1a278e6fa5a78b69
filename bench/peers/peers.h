// The six workloads of the comparison with other tree-of-values libraries,
// the reads by position that are not a walk (proptree alone), and the
// interface each library's backend implements.
//
// Every sample is one process: it builds the records, runs the steps that
// come before the timed one untimed, times the one step asked for, and
// prints one JSON line. The runner (run.py) starts it once per sample.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct PropObject; // proptree's handle type, for the backends that share its record code

namespace peers {

// One record of the data set: key 0 the sort key (a random 62-bit number),
// keys 1..3 32-bit integers, 4 and 5 strings of 12 characters, 6 a double,
// 7 a nested record with integers under keys 0 and 1.
struct Rec {
    int64_t k0;
    int32_t k1, k2, k3;
    char s4[13];
    char s5[13];
    double d6;
    int32_t n0, n1;
};

constexpr size_t kStringLength = 12;

// The records, the same for the same count (fixed seed).
std::vector<Rec> MakeData(size_t n);

// 0..n-1 in an order that depends only on n and the seed.
std::vector<uint32_t> Permutation(size_t n, uint64_t seed);

// What a full read of the records (W2) sums, whatever library holds them:
// every integer, each string's length and bytes, the double's integer part
// times 4, the nested integers. Wraps around.
struct Sum {
    uint64_t v = 0;
    void Int(int64_t x) { v += uint64_t(x); }
    void Str(const char* p, size_t len)
    {
        v += len;
        for (size_t i = 0; i < len; ++i)
            v += static_cast<unsigned char>(p[i]);
    }
    void Real(double d) { v += uint64_t(int64_t(d * 4)); }
};

uint64_t ExpectedSum(const std::vector<Rec>& data);

// W6: record j holds j * 8 + k under key k (k = 0..7); the sum of all.
inline int32_t ChurnValue(size_t j, int k) { return int32_t((j * 8 + size_t(k)) & 0x3fffffff); }
uint64_t ExpectedChurnSum(size_t count);

// String keys "0".."7", for the libraries whose records are keyed by text.
extern const char* const kKeyNames[8];

class Backend {
public:
    virtual ~Backend() = default;
    // W1: all records in one array, reserved for n when the library can.
    virtual void Build(const std::vector<Rec>& data) = 0;
    // W2: reads all 8 keys of every record by key; returns the Sum.
    virtual uint64_t Read() = 0;
    // W3: a deep copy of the array, kept apart from the original.
    virtual void Copy() = 0;
    // Reads the copy as Read does (a check, untimed).
    virtual uint64_t ReadCopy() = 0;
    // W4: sorts the original by key 0, reading key 0 of both records
    // through the library's interface inside the comparison.
    virtual void Sort() = 0;
    // Key 0 of the original's item i (a check, untimed).
    virtual int64_t Key0At(size_t i) = 0;
    // W5a / W5b: frees the original / the copy, all of it.
    virtual void FreeOriginal() = 0;
    virtual void FreeCopy() = 0;
    // W6: `count` times, makes a record of 8 integer keys, reads them back
    // and frees it; returns the sum of what it read.
    virtual uint64_t Churn(size_t count) = 0;

    // The reads by position that are not a walk from the first item on (R1
    // to R5). Only the backends that answer true here run them.
    virtual bool ReadsByPosition() const { return false; }
    // R1, R3, R4: reads all 8 keys of the original's items at the positions
    // in `order`, in that order, as Read does; returns the Sum.
    virtual uint64_t ReadAt(const std::vector<uint32_t>& order)
    {
        (void)order;
        return 0;
    }
    // R2, R5: for each target, a binary search of the original, which is in
    // ascending order of `key` (1: a 32-bit integer, 0: a 64-bit one),
    // reading only that key of each item it probes; returns the sum of the
    // positions found.
    virtual uint64_t Search(uint64_t key, const std::vector<int64_t>& targets)
    {
        (void)key;
        (void)targets;
        return 0;
    }
};

// One record of W1 as the proptree backends build it, stored at the end of
// `array` (a PropHandle).
void BuildProptreeRecord(::PropObject* array, const Rec& d, bool fixed);

using Factory = std::function<std::unique_ptr<Backend>()>;

struct BackendInfo {
    std::string name;
    std::string how; // how the library is called, for the output
    Factory make;
};

// Every backend compiled into this program, in a stable order.
std::vector<BackendInfo>& Registry();

struct Registrar {
    Registrar(const char* name, const char* how, Factory make)
    {
        Registry().push_back(BackendInfo{name, how, std::move(make)});
    }
};

// glibc keeps small freed blocks unmerged until a large request comes;
// making one inside the free timing charges that work to the free.
void ForceDeferredFrees();

} // namespace peers
