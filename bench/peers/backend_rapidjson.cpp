// RapidJSON as its users write it, with either allocator: the CRT one
// (malloc/free per block) and the default MemoryPoolAllocator (64 KiB chunks,
// freed all at once with the document). Keys "0".."7" are constant string
// references (AddMember with a literal, no copy), strings are copied; the
// array is Reserve'd for N. Reads use the const operator[] (a member search);
// W3 is CopyFrom into a second document; W4 std::sort over the array's
// values (moves).
#include <algorithm>
#include <memory>

#include <rapidjson/document.h>

#include "peers.h"

namespace peers {
namespace {

template <class Alloc>
class RapidJson : public Backend {
    using Doc = rapidjson::GenericDocument<rapidjson::UTF8<>, Alloc>;
    using Val = rapidjson::GenericValue<rapidjson::UTF8<>, Alloc>;
    static constexpr bool kPool = !Alloc::kNeedFree;

    static int64_t Key0(const Val& r) { return r["0"].GetInt64(); }

public:
    void Build(const std::vector<Rec>& data) override
    {
        original_ = std::make_unique<Doc>();
        Alloc& a = original_->GetAllocator();
        original_->SetArray();
        original_->Reserve(rapidjson::SizeType(data.size()), a);
        for (const Rec& d : data) {
            Val r(rapidjson::kObjectType);
            r.AddMember("0", d.k0, a);
            r.AddMember("1", d.k1, a);
            r.AddMember("2", d.k2, a);
            r.AddMember("3", d.k3, a);
            Val s4(d.s4, rapidjson::SizeType(kStringLength), a);
            Val s5(d.s5, rapidjson::SizeType(kStringLength), a);
            r.AddMember("4", s4, a);
            r.AddMember("5", s5, a);
            r.AddMember("6", d.d6, a);
            Val nested(rapidjson::kObjectType);
            nested.AddMember("0", d.n0, a);
            nested.AddMember("1", d.n1, a);
            r.AddMember("7", nested, a);
            original_->PushBack(r, a);
        }
    }

    uint64_t Read() override { return ReadAll(*original_); }

    void Copy() override
    {
        copy_ = std::make_unique<Doc>();
        copy_->CopyFrom(*original_, copy_->GetAllocator());
    }

    uint64_t ReadCopy() override { return ReadAll(*copy_); }

    void Sort() override
    {
        std::sort(original_->Begin(), original_->End(), [](const Val& a, const Val& b) { return Key0(a) < Key0(b); });
    }

    int64_t Key0At(size_t i) override { return Key0((*original_)[rapidjson::SizeType(i)]); }
    void FreeOriginal() override { original_.reset(); }
    void FreeCopy() override { copy_.reset(); }

    uint64_t Churn(size_t count) override
    {
        uint64_t sum = 0;
        Alloc crt;
        for (size_t j = 0; j < count; ++j) {
            // A pool's users make a document per record (its pool goes with
            // it); CRT users a value, freed block by block.
            if constexpr (kPool) {
                Doc d;
                sum += FillAndRead(d.SetObject(), d.GetAllocator(), j);
            } else {
                Val r(rapidjson::kObjectType);
                sum += FillAndRead(r, crt, j);
            }
        }
        return sum;
    }

private:
    static uint64_t FillAndRead(Val& r, Alloc& a, size_t j)
    {
        for (int k = 0; k < 8; ++k)
            r.AddMember(rapidjson::StringRef(kKeyNames[k], 1), ChurnValue(j, k), a);
        const Val& c = r;
        uint64_t sum = 0;
        for (int k = 0; k < 8; ++k)
            sum += uint64_t(int64_t(c[kKeyNames[k]].GetInt()));
        return sum;
    }

    static uint64_t ReadAll(const Val& a)
    {
        Sum s;
        for (rapidjson::SizeType i = 0, n = a.Size(); i < n; ++i) {
            const Val& r = a[i];
            s.Int(r["0"].GetInt64());
            s.Int(r["1"].GetInt());
            s.Int(r["2"].GetInt());
            s.Int(r["3"].GetInt());
            for (const char* key : {"4", "5"}) {
                const Val& text = r[key];
                s.Str(text.GetString(), text.GetStringLength());
            }
            s.Real(r["6"].GetDouble());
            const Val& nested = r["7"];
            s.Int(nested["0"].GetInt());
            s.Int(nested["1"].GetInt());
        }
        return s.v;
    }

    std::unique_ptr<Doc> original_;
    std::unique_ptr<Doc> copy_;
};

const Registrar crt("rapidjson-crt",
                    "GenericDocument with CrtAllocator; AddMember with literal keys \"0\"..\"7\"; Reserve(N); "
                    "CopyFrom; std::sort",
                    [] { return std::unique_ptr<Backend>(new RapidJson<rapidjson::CrtAllocator>); });
const Registrar pool("rapidjson-pool",
                     "Document (MemoryPoolAllocator, 64 KiB chunks); AddMember with literal keys; Reserve(N); "
                     "CopyFrom into a second document; std::sort",
                     [] { return std::unique_ptr<Backend>(new RapidJson<rapidjson::MemoryPoolAllocator<>>); });

} // namespace
} // namespace peers
