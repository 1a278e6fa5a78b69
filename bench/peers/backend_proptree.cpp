// proptree through its C interface, as a C caller writes it: values made,
// set and stored one by one; the nested record built apart and stored as a
// private copy (id 8), which the interface makes of it.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "peers.h"
#include "proptree.h"

namespace peers {
namespace {

// Runs the steps on proptree handles, with every call that returns a result passed through a check
// that prints the failing expression and aborts. Values and records go into their container right
// after creation and are not released here. Handles that this code keeps, such as the two arrays,
// the nested record while it is filled and each Churn record, get an AddRef after Create and a
// matching Release. Handles that come out of a lookup are used at once and never released. One
// class serves two registered backends, which differ in the record mode alone.
void Check(PropResult r, const char* what)
{
    if (!PROP_SUCCEEDED(r)) {
        std::fprintf(stderr, "proptree_peers: %s answered 0x%08x\n", what, unsigned(r));
        std::abort();
    }
}
// #expr turns the call's own source text into the message, so a failure names the exact call.
#define OK(expr) Check((expr), #expr)

// Inlined into each caller, as it was when the build had one caller: the
// instruction counts of W1 and W6 stay those of the calls themselves.
[[gnu::always_inline]] inline void Store(PropHandle r, uint64_t key, int32_t type, const void* source)
{
    PropHandle v = nullptr;
    OK(PropValue_Create(&v));
    OK(PropValue_SetValue(v, type, source, 0));
    OK(Property_SetValue(r, key, v));
}

PropHandle Get(PropHandle r, uint64_t key)
{
    PropHandle v = nullptr;
    OK(Property_GetValue(r, key, &v));
    return v;
}

int32_t GetInt(PropHandle r, uint64_t key)
{
    int32_t x = 0;
    OK(PropValue_GetAsInt(Get(r, key), &x));
    return x;
}

int64_t GetInt64(PropHandle r, uint64_t key)
{
    int64_t x = 0;
    OK(PropValue_GetAsInt64(Get(r, key), &x));
    return x;
}

// True only if a belongs strictly before b; equal keys give false both ways round.
PropBool LessByKey0(PropHandle a, PropHandle b) { return GetInt64(a, 0) < GetInt64(b, 0); }

} // namespace

// One record of W1 as a C caller makes it, stored at the array's end.
void BuildProptreeRecord(PropHandle array, const Rec& d, bool fixed)
{
    PropHandle r = nullptr;
    OK(Property_Create(&r, fixed));
    Store(r, 0, PROP_TYPE_INLINE8_5, &d.k0);
    Store(r, 1, PROP_TYPE_INLINE4_3, &d.k1);
    Store(r, 2, PROP_TYPE_INLINE4_3, &d.k2);
    Store(r, 3, PROP_TYPE_INLINE4_3, &d.k3);
    const char* s4 = d.s4;
    const char* s5 = d.s5;
    Store(r, 4, PROP_TYPE_STRING, &s4);
    Store(r, 5, PROP_TYPE_STRING, &s5);
    Store(r, 6, PROP_TYPE_INLINE8_6, &d.d6);
    PropHandle nested = nullptr;
    OK(Property_Create(&nested, fixed));
    Property_AddRef(nested);
    Store(nested, 0, PROP_TYPE_INLINE4_3, &d.n0);
    Store(nested, 1, PROP_TYPE_INLINE4_3, &d.n1);
    Store(r, 7, PROP_TYPE_RECORD_COPY, &nested);
    Property_Release(nested); // the value holds its own copy
    OK(PropArray_PushBack(array, r));
}

namespace {

class Proptree : public Backend {
public:
    explicit Proptree(bool fixed) : fixed_(fixed) {}

    void Build(const std::vector<Rec>& data) override
    {
        OK(PropArray_Create(&original_));
        PropArray_AddRef(original_);
        OK(PropArray_Reserve(original_, data.size()));
        for (const Rec& d : data)
            BuildProptreeRecord(original_, d, fixed_);
    }

    uint64_t Read() override { return ReadAll(original_); }

    void Copy() override
    {
        OK(PropArray_Create(&copy_));
        PropArray_AddRef(copy_);
        // The copy must stand by itself, as the driver frees the original before it frees the
        // copy.
        OK(PropArray_Assign(copy_, original_));
    }

    uint64_t ReadCopy() override { return ReadAll(copy_); }

    void Sort() override { OK(PropArray_Sort(original_, LessByKey0)); }

    int64_t Key0At(size_t i) override
    {
        PropHandle r = nullptr;
        OK(PropArray_GetItemAt(original_, i, &r));
        return GetInt64(r, 0);
    }

    void FreeOriginal() override { PropArray_Release(original_); }
    void FreeCopy() override { PropArray_Release(copy_); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            PropHandle r = nullptr;
            OK(Property_Create(&r, fixed_));
            Property_AddRef(r);
            for (int k = 0; k < 8; ++k) {
                const int32_t x = ChurnValue(j, k);
                // x ends with each pass, so its address is good for this call only.
                Store(r, uint64_t(k), PROP_TYPE_INLINE4_3, &x);
            }
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(int64_t(GetInt(r, uint64_t(k))));
            // Pairs with the AddRef above and ends the record before the next one is created.
            Property_Release(r);
        }
        return sum;
    }

    bool ReadsByPosition() const override { return true; }

    uint64_t ReadAt(const std::vector<uint32_t>& order) override
    {
        Sum s;
        for (uint32_t i : order) {
            PropHandle r = nullptr;
            OK(PropArray_GetItemAt(original_, i, &r));
            ReadRecord(r, s);
        }
        return s.v;
    }

    uint64_t Search(uint64_t key, const std::vector<int64_t>& targets) override
    {
        uint64_t n = 0;
        OK(PropArray_GetSize(original_, &n));
        uint64_t found = 0;
        for (int64_t target : targets) {
            // The first position whose key is not below the target.
            uint64_t lo = 0, hi = n;
            while (lo < hi) {
                const uint64_t mid = lo + (hi - lo) / 2;
                PropHandle r = nullptr;
                OK(PropArray_GetItemAt(original_, mid, &r));
                const int64_t k = key == 0 ? GetInt64(r, 0) : GetInt(r, key);
                if (k < target)
                    lo = mid + 1;
                else
                    hi = mid;
            }
            found += lo;
        }
        return found;
    }

private:
    // Inlined, so that W2's loop is the code it was when it had the read to
    // itself (its instruction count is guarded).
    [[gnu::always_inline]] static inline void ReadRecord(PropHandle r, Sum& s)
    {
        s.Int(GetInt64(r, 0));
        s.Int(GetInt(r, 1));
        s.Int(GetInt(r, 2));
        s.Int(GetInt(r, 3));
        // One call gives both the size and the buffer's address.
        for (uint64_t key : {4, 5}) {
            PropValueRecord v;
            OK(PropValue_GetValue(Get(r, key), &v));
            char* text = nullptr;
            std::memcpy(&text, v.data, sizeof text);
            s.Str(text, size_t(v.size) - 1); // the size counts the terminating 0
        }
        int64_t bits = 0;
        OK(PropValue_GetAsInt64(Get(r, 6), &bits));
        double d = 0;
        std::memcpy(&d, &bits, sizeof d);
        s.Real(d);
        PropHandle nested = nullptr;
        OK(PropValue_GetAsVarProp(Get(r, 7), &nested));
        s.Int(GetInt(nested, 0));
        s.Int(GetInt(nested, 1));
    }

    static uint64_t ReadAll(PropHandle a)
    {
        uint64_t n = 0;
        OK(PropArray_GetSize(a, &n));
        Sum s;
        for (uint64_t i = 0; i < n; ++i) {
            PropHandle r = nullptr;
            OK(PropArray_GetItemAt(a, i, &r));
            ReadRecord(r, s);
        }
        return s.v;
    }

    // Goes to every Property_Create, for outer, nested and Churn records alike, so one backend
    // never mixes the two modes.
    const PropBool fixed_;
    PropHandle original_ = nullptr;
    PropHandle copy_ = nullptr;
};

const Registrar fixed_mode("proptree-fixed",
                           "C interface; fixed-mode records (keys 0..7 as slots); nested record stored as id 8 copy",
                           [] { return std::unique_ptr<Backend>(new Proptree(true)); });
const Registrar map_mode("proptree-map", "C interface; map-mode records (ordered map of keys); nested as id 8 copy",
                         [] { return std::unique_ptr<Backend>(new Proptree(false)); });

} // namespace
} // namespace peers
