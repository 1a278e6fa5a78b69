// jansson as its users call it: json_object_set_new with the keys "0".."7",
// json_integer / json_string / json_real / a nested json_object, all in one
// json_array (jansson has no reserve). W3 is json_deep_copy. jansson has no
// array sort: the caller takes the items out, sorts them with std::sort
// (key 0 read with json_object_get + json_integer_value) and stores them
// back with json_array_set_new.
#include <algorithm>
#include <vector>

#include <jansson.h>

#include "peers.h"

namespace peers {
namespace {

// Ownership moves through the _new calls: each takes over the reference it is given, so Build
// releases nothing itself and the array ends up owning the whole tree. Reads use borrowed
// pointers, and a number that is missing or of another type reads as 0 instead of failing. Build
// must come before Read, Copy, Sort and Key0At, and Copy before ReadCopy. The two trees share no
// nodes, so either can be freed first.
int64_t Key0(const json_t* r) { return json_integer_value(json_object_get(r, "0")); }

class Jansson : public Backend {
public:
    void Build(const std::vector<Rec>& data) override
    {
        original_ = json_array();
        for (const Rec& d : data) {
            json_t* r = json_object();
            json_object_set_new(r, "0", json_integer(d.k0));
            json_object_set_new(r, "1", json_integer(d.k1));
            json_object_set_new(r, "2", json_integer(d.k2));
            json_object_set_new(r, "3", json_integer(d.k3));
            // The explicit length leaves out the terminator and saves a scan for it; jansson
            // checks the bytes as UTF-8 and copies them.
            json_object_set_new(r, "4", json_stringn(d.s4, kStringLength));
            json_object_set_new(r, "5", json_stringn(d.s5, kStringLength));
            json_object_set_new(r, "6", json_real(d.d6));
            json_t* nested = json_object();
            json_object_set_new(nested, "0", json_integer(d.n0));
            json_object_set_new(nested, "1", json_integer(d.n1));
            // The record now owns nested, so it must not be released separately.
            json_object_set_new(r, "7", nested);
            json_array_append_new(original_, r);
        }
    }

    uint64_t Read() override { return ReadAll(original_); }
    void Copy() override { copy_ = json_deep_copy(original_); }
    uint64_t ReadCopy() override { return ReadAll(copy_); }

    void Sort() override
    {
        const size_t n = json_array_size(original_);
        std::vector<json_t*> items(n);
        // json_array_get only borrows, and storing an item back later releases whatever the slot
        // held. The extra reference keeps a displaced record alive until its own turn.
        for (size_t i = 0; i < n; ++i)
            items[i] = json_incref(json_array_get(original_, i));
        std::sort(items.begin(), items.end(), [](const json_t* a, const json_t* b) { return Key0(a) < Key0(b); });
        // Each call hands over the reference taken above. With keys 9, 4 every count starts at 2:
        // storing 4 in slot 0 drops 9 to 1, then storing 9 in slot 1 drops 4 to 1, so the array is
        // again the sole owner.
        for (size_t i = 0; i < n; ++i)
            json_array_set_new(original_, i, items[i]);
    }

    int64_t Key0At(size_t i) override { return Key0(json_array_get(original_, i)); }
    void FreeOriginal() override { json_decref(original_); }
    void FreeCopy() override { json_decref(copy_); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            json_t* r = json_object();
            for (int k = 0; k < 8; ++k)
                json_object_set_new(r, kKeyNames[k], json_integer(ChurnValue(j, k)));
            // The cast wraps negatives, so -1 lowers the unsigned sum by one.
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(json_integer_value(json_object_get(r, kKeyNames[k])));
            json_decref(r);
        }
        return sum;
    }

private:
    static uint64_t ReadAll(const json_t* a)
    {
        Sum s;
        const size_t n = json_array_size(a);
        for (size_t i = 0; i < n; ++i) {
            const json_t* r = json_array_get(a, i);
            for (const char* key : {"0", "1", "2", "3"})
                s.Int(json_integer_value(json_object_get(r, key)));
            for (const char* key : {"4", "5"}) {
                // One lookup serves both the text and its stored length; the text still belongs to
                // v.
                const json_t* v = json_object_get(r, key);
                s.Str(json_string_value(v), json_string_length(v));
            }
            s.Real(json_real_value(json_object_get(r, "6")));
            const json_t* nested = json_object_get(r, "7");
            s.Int(json_integer_value(json_object_get(nested, "0")));
            s.Int(json_integer_value(json_object_get(nested, "1")));
        }
        return s.v;
    }

    json_t* original_ = nullptr;
    json_t* copy_ = nullptr;
};

const Registrar registered("jansson",
                           "json_object_set_new, keys \"0\"..\"7\"; json_array_append_new (no reserve); json_deep_copy; "
                           "std::sort of the items + json_array_set_new",
                           [] { return std::unique_ptr<Backend>(new Jansson); });

} // namespace
} // namespace peers
