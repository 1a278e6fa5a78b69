// json-c as its users call it: json_object_object_add with the keys
// "0".."7", json_object_new_int64 / _string_len / _double / a nested object,
// in an array made with json_object_new_array_ext(N). Reads by
// json_object_object_get_ex; W3 json_object_deep_copy; W4
// json_object_array_sort.
#include <cstdlib>

#include <json-c/json.h>

#include "peers.h"

namespace peers {
namespace {

// Holds the data set as one json-c array of objects and runs the build, read, copy, sort, free and
// churn steps on it. Field returns a borrowed pointer, null if the key is absent, so nothing got
// through it is ever put. Adding a value to an object or array hands over its reference, so
// json_object_put is called just on the two array roots and on the short-lived records of Churn.
// Build comes before the other steps on the original, and Copy before ReadCopy and FreeCopy.
json_object* Field(json_object* r, const char* key)
{
    json_object* v = nullptr;
    json_object_object_get_ex(r, key, &v);
    return v;
}

// The sort passes pointers to the array's slots, each holding a json_object*, hence the extra
// dereference. The keys are compared, not subtracted: for 5 and 5 + 2^32 the difference cut to int
// would be 0 and the two would pass for equal.
int CompareKey0(const void* a, const void* b)
{
    const int64_t x = json_object_get_int64(Field(*static_cast<json_object* const*>(a), "0"));
    const int64_t y = json_object_get_int64(Field(*static_cast<json_object* const*>(b), "0"));
    return x < y ? -1 : x > y ? 1 : 0;
}

class JsonC : public Backend {
public:
    void Build(const std::vector<Rec>& data) override
    {
        // The size is a capacity only; the length starts at 0 and grows with each
        // json_object_array_add.
        original_ = json_object_new_array_ext(int(data.size()));
        for (const Rec& d : data) {
            json_object* r = json_object_new_object();
            json_object_object_add(r, "0", json_object_new_int64(d.k0));
            json_object_object_add(r, "1", json_object_new_int64(d.k1));
            json_object_object_add(r, "2", json_object_new_int64(d.k2));
            json_object_object_add(r, "3", json_object_new_int64(d.k3));
            // The 12 bytes are copied, so the tree does not depend on data after Build returns.
            json_object_object_add(r, "4", json_object_new_string_len(d.s4, int(kStringLength)));
            json_object_object_add(r, "5", json_object_new_string_len(d.s5, int(kStringLength)));
            json_object_object_add(r, "6", json_object_new_double(d.d6));
            json_object* nested = json_object_new_object();
            json_object_object_add(nested, "0", json_object_new_int64(d.n0));
            json_object_object_add(nested, "1", json_object_new_int64(d.n1));
            // From here r owns nested, and the add to the array below does the same for r. Neither
            // may be put here.
            json_object_object_add(r, "7", nested);
            json_object_array_add(original_, r);
        }
    }

    uint64_t Read() override { return ReadAll(original_); }

    void Copy() override
    {
        // json_object_deep_copy refuses a destination that is not null, so copy_ must still be
        // null here: a second Copy on the same object would abort. The null third argument picks
        // json-c's own way of copying each node.
        if (json_object_deep_copy(original_, &copy_, nullptr) != 0)
            std::abort();
    }

    uint64_t ReadCopy() override { return ReadAll(copy_); }
    void Sort() override { json_object_array_sort(original_, CompareKey0); }

    int64_t Key0At(size_t i) override
    {
        return json_object_get_int64(Field(json_object_array_get_idx(original_, i), "0"));
    }

    // Drops the sole reference, which frees the array and all records below it. The pointer is not
    // cleared, so the original must not be used or freed again.
    void FreeOriginal() override { json_object_put(original_); }
    void FreeCopy() override { json_object_put(copy_); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            json_object* r = json_object_new_object();
            for (int k = 0; k < 8; ++k)
                json_object_object_add(r, kKeyNames[k], json_object_new_int(ChurnValue(j, k)));
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(int64_t(json_object_get_int(Field(r, kKeyNames[k]))));
            // Frees the record and its 8 values before the next one is made, so no more than one
            // is alive at a time.
            json_object_put(r);
        }
        return sum;
    }

private:
    static uint64_t ReadAll(json_object* a)
    {
        Sum s;
        const size_t n = json_object_array_length(a);
        for (size_t i = 0; i < n; ++i) {
            json_object* r = json_object_array_get_idx(a, i);
            for (const char* key : {"0", "1", "2", "3"})
                s.Int(json_object_get_int64(Field(r, key)));
            for (const char* key : {"4", "5"}) {
                // One lookup serves both the text pointer and its length; the text belongs to v
                // and is not freed here.
                json_object* v = Field(r, key);
                s.Str(json_object_get_string(v), size_t(json_object_get_string_len(v)));
            }
            s.Real(json_object_get_double(Field(r, "6")));
            json_object* nested = Field(r, "7");
            s.Int(json_object_get_int64(Field(nested, "0")));
            s.Int(json_object_get_int64(Field(nested, "1")));
        }
        return s.v;
    }

    json_object* original_ = nullptr;
    json_object* copy_ = nullptr;
};

const Registrar registered("json-c",
                           "json_object_object_add, keys \"0\"..\"7\"; json_object_new_array_ext(N); "
                           "json_object_object_get_ex; json_object_deep_copy; json_object_array_sort",
                           [] { return std::unique_ptr<Backend>(new JsonC); });

} // namespace
} // namespace peers
