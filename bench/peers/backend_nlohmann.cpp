// nlohmann::json as its users write it: rec["0"] = ..., objects are
// std::map<std::string, json>, the array's vector reserved for N; reads with
// the const operator[] and get<>() / get_ref<const std::string&>(); W3 is
// the copy constructor; W4 std::sort over the array's elements.
#include <algorithm>
#include <memory>

#include <nlohmann/json.hpp>

#include "peers.h"

namespace peers {
namespace {

using nlohmann::json;

// Runs the same steps on a nlohmann::json array held by unique_ptr, with a second one for the
// copy. Reads go through const references, because operator[] on a non-const object inserts a null
// for an absent key, while the const one requires the key to exist. Build must run before the
// original is read, copied or sorted, and Copy before ReadCopy, since both pointers start out
// null.
int64_t Key0(const json& r) { return r["0"].get<int64_t>(); }

class Nlohmann : public Backend {
public:
    void Build(const std::vector<Rec>& data) override
    {
        original_ = std::make_unique<json>(json::array());
        // json has no reserve of its own, so the call goes to the vector underneath. get_ref
        // throws unless the value is already an array, which is why it is made with json::array().
        original_->get_ref<json::array_t&>().reserve(data.size());
        for (const Rec& d : data) {
            json r = json::object();
            r["0"] = d.k0;
            r["1"] = d.k1;
            r["2"] = d.k2;
            r["3"] = d.k3;
            // The explicit length takes exactly 12 characters and does not look for the
            // terminating 0.
            r["4"] = std::string(d.s4, kStringLength);
            r["5"] = std::string(d.s5, kStringLength);
            r["6"] = d.d6;
            // r["7"] inserts a null, and the first assignment through nested turns that null into
            // an object. The nested record is thus built in place, with no copy.
            json& nested = r["7"];
            nested["0"] = d.n0;
            nested["1"] = d.n1;
            // Without the move, push_back would deep-copy the whole record and its map.
            original_->push_back(std::move(r));
        }
    }

    uint64_t Read() override { return ReadAll(*original_); }
    // The new tree is complete before the assignment destroys any earlier copy.
    void Copy() override { copy_ = std::make_unique<json>(*original_); }
    uint64_t ReadCopy() override { return ReadAll(*copy_); }

    void Sort() override
    {
        std::sort(original_->begin(), original_->end(), [](const json& a, const json& b) { return Key0(a) < Key0(b); });
    }

    int64_t Key0At(size_t i) override { return Key0((*original_)[i]); }
    // Destroys the whole tree at once and leaves the pointer null, so nothing may read the
    // original afterwards.
    void FreeOriginal() override { original_.reset(); }
    void FreeCopy() override { copy_.reset(); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        for (size_t j = 0; j < count; ++j) {
            json r = json::object();
            for (int k = 0; k < 8; ++k)
                r[kKeyNames[k]] = ChurnValue(j, k);
            // Through r itself the reads would use the inserting operator[]; c selects the plain
            // lookup.
            const json& c = r;
            for (int k = 0; k < 8; ++k)
                sum += uint64_t(int64_t(c[kKeyNames[k]].get<int32_t>()));
        }
        return sum;
    }

private:
    static uint64_t ReadAll(const json& a)
    {
        Sum s;
        for (size_t i = 0, n = a.size(); i < n; ++i) {
            const json& r = a[i];
            s.Int(r["0"].get<int64_t>());
            s.Int(r["1"].get<int32_t>());
            s.Int(r["2"].get<int32_t>());
            // k3 is zero or negative; Int widens it with its sign, so -5 adds 2^64 - 5, just as
            // ExpectedSum does.
            s.Int(r["3"].get<int32_t>());
            for (const char* key : {"4", "5"}) {
                // Binds to the string inside the tree; get<std::string>() would allocate a copy
                // for each read.
                const std::string& text = r[key].get_ref<const std::string&>();
                s.Str(text.data(), text.size());
            }
            s.Real(r["6"].get<double>());
            const json& nested = r["7"];
            s.Int(nested["0"].get<int32_t>());
            s.Int(nested["1"].get<int32_t>());
        }
        return s.v;
    }

    std::unique_ptr<json> original_;
    std::unique_ptr<json> copy_;
};

const Registrar registered("nlohmann",
                           "nlohmann::json (std::map objects), r[\"0\"] = ...; array reserved N; copy constructor; "
                           "std::sort",
                           [] { return std::unique_ptr<Backend>(new Nlohmann); });

} // namespace
} // namespace peers
