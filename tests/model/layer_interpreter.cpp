#include "model/layer_interpreter.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "model/mirror.h"
#include "model/model.h"
#include "proptree.hpp"
#include "proptree_print.h"
#include "support/dump_text.h"
#include "support/fail_alloc.h"
#include "support/scratch_file.h"

namespace ptmodel {

namespace {

namespace pt = proptree;

constexpr size_t kPool = 8;

// Answers that are no PropResult: the layer threw std::out_of_range, or the
// interpreter's own exception came back out of a sort.
const PropResult kOutOfRange = PropResult(0x7e000001u);
const PropResult kCallableThrew = PropResult(0x7e000002u);

// What a sort's callable throws on purpose.
struct Thrown {
    int n;
};

// Runs a call of the layer; its answer is the code of the proptree::error it
// threw, or kOutOfRange, or PROP_S_OK. Any other exception is a difference.
// The text of the last proptree::error Try caught (a fixed buffer: the
// model tests count the heap blocks a run leaves).
char g_last_what_text[1024];

size_t Occurrences(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

template <class F>
PropResult Try(F&& f)
{
    try {
        f();
        return PROP_S_OK;
    } catch (const pt::error& e) {
        // Every text: the library's name once, in front, and the result by
        // its macro name once.
        const std::string what = e.what();
        std::snprintf(g_last_what_text, sizeof g_last_what_text, "%s", e.what());
        PT_EXPECT(what.rfind("proptree: ", 0) == 0 && Occurrences(what, "proptree:") == 1,
                  "error text \"" + what + "\": the library's name not once in front");
        PT_EXPECT(Occurrences(what, pt::error::code_name(e.code())) == 1,
                  "error text \"" + what + "\": the result's name not once");
        return e.code();
    } catch (const std::out_of_range&) {
        return kOutOfRange;
    } catch (const Thrown&) {
        return kCallableThrew;
    }
}

// What the layer answers for a C result: nothing for a success, the code
// otherwise.
PropResult Want(PropResult model) { return PROP_SUCCEEDED(model) ? PROP_S_OK : model; }

using Handle = std::variant<std::monostate, pt::Value, pt::Record, pt::List, pt::Array>;

template <class T>
constexpr Kind KindOfType()
{
    if constexpr (std::is_same_v<T, pt::Value>)
        return Kind::Value;
    else if constexpr (std::is_same_v<T, pt::Record>)
        return Kind::Record;
    else if constexpr (std::is_same_v<T, pt::List>)
        return Kind::List;
    else
        return Kind::Array;
}

const char* KindWords(Kind k)
{
    switch (k) {
    case Kind::Value: return "a value";
    case Kind::Record: return "a record";
    case Kind::List: return "a list";
    case Kind::Array: return "an array";
    }
    return "?";
}

const char* KindNoun(Kind k)
{
    switch (k) {
    case Kind::Value: return "value";
    case Kind::Record: return "record";
    case Kind::List: return "list";
    case Kind::Array: return "array";
    }
    return "?";
}

PropHandle Raw(const Handle& h)
{
    return std::visit(
        [](const auto& x) -> PropHandle {
            if constexpr (std::is_same_v<std::decay_t<decltype(x)>, std::monostate>)
                return nullptr;
            else
                return x.handle();
        },
        h);
}

// The sort in progress, as its callable sees it.
struct SortState {
    const Model* model = nullptr;
    const std::map<PropHandle, Id>* ids = nullptr;
    int throw_after = -1;      // throws Thrown on this comparison (counted from 0)
    int compared = 0;
    std::function<void()> on_first; // a call made inside the first comparison
    bool first_done = false;
    bool unknown_item = false;
};

int64_t RankOf(const SortState& s, const pt::Record& r)
{
    if (!r)
        return RankFromModel(*s.model, kNull);
    auto it = s.ids->find(r.handle());
    if (it == s.ids->end())
        return INT64_MIN;
    return RankFromModel(*s.model, it->second);
}

// ---- numbers ----------------------------------------------------------------
// The layer's number table as its documentation states it, worked out here
// on a number's sign and magnitude (or its double) rather than by the
// layer's own conversions: a number is the same in a type when that type
// holds it without change; NaN and the infinities stay themselves in
// floating point types.
struct Num {
    bool real = false;
    double d = 0;
    bool neg = false; // integers: the number is -mag
    uint64_t mag = 0;
};

constexpr double kTwo64 = 18446744073709551616.0;

template <class X>
Num NumOf(X x)
{
    Num n;
    if constexpr (std::is_same_v<X, bool>) {
        n.mag = x ? 1 : 0;
    } else if constexpr (std::is_floating_point_v<X>) {
        n.real = true;
        n.d = double(x);
    } else if constexpr (std::is_signed_v<X>) {
        n.neg = x < 0;
        n.mag = n.neg ? uint64_t(0) - uint64_t(int64_t(x)) : uint64_t(x);
    } else {
        n.mag = uint64_t(x);
    }
    return n;
}

template <class X>
bool SameIn(const Num& n, X& out)
{
    if constexpr (std::is_floating_point_v<X>) {
        if (n.real) {
            if (!std::isfinite(n.d)) {
                out = X(n.d);
                return true;
            }
            if (std::fabs(n.d) > double(std::numeric_limits<X>::max()))
                return false;
            out = X(n.d);
            return double(out) == n.d;
        }
        const X m = X(n.mag);
        const double back = double(m);
        if (back >= kTwo64 || uint64_t(back) != n.mag)
            return false;
        out = n.neg ? -m : m;
        return true;
    } else {
        bool neg = n.neg;
        uint64_t mag = n.mag;
        if (n.real) {
            if (!std::isfinite(n.d) || std::trunc(n.d) != n.d || std::fabs(n.d) >= kTwo64)
                return false;
            neg = n.d < 0;
            mag = uint64_t(std::fabs(n.d));
        }
        if constexpr (std::is_same_v<X, bool>) {
            if (neg || mag > 1)
                return false;
            out = mag == 1;
        } else if constexpr (std::is_signed_v<X>) {
            const uint64_t top = uint64_t(std::numeric_limits<X>::max());
            if (neg ? mag > top + 1 : mag > top)
                return false;
            out = neg ? X(-int64_t(mag - 1) - 1) : X(mag);
        } else {
            if (neg || mag > uint64_t(std::numeric_limits<X>::max()))
                return false;
            out = X(mag);
        }
        return true;
    }
}

// The same number, bit for bit where it is floating point (-0.0 and NaN).
template <class X>
bool SameBits(X a, X b)
{
    if constexpr (std::is_floating_point_v<X>)
        return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b));
    else
        return a == b;
}

// The id the layer gives a C++ number type, by the table.
template <class X>
constexpr int32_t TableId()
{
    if constexpr (std::is_same_v<X, bool>)
        return PROP_TYPE_INLINE1;
    else if constexpr (std::is_floating_point_v<X>)
        return PROP_TYPE_INLINE8_9;
    else if constexpr (std::is_signed_v<X>)
        return sizeof(X) <= 4 ? PROP_TYPE_INLINE4_3 : PROP_TYPE_INLINE8_5;
    else
        return sizeof(X) <= 4 ? PROP_TYPE_INLINE4_4 : PROP_TYPE_INLINE8_6;
}

bool IsNumberId(int32_t id)
{
    return id == PROP_TYPE_INLINE1 || id == PROP_TYPE_INLINE4_3 || id == PROP_TYPE_INLINE4_4 ||
           id == PROP_TYPE_INLINE8_5 || id == PROP_TYPE_INLINE8_6 || id == PROP_TYPE_INLINE8_9;
}

uint64_t NumberWidth(int32_t id)
{
    return id == PROP_TYPE_INLINE1 ? 1 : id == PROP_TYPE_INLINE4_3 || id == PROP_TYPE_INLINE4_4 ? 4 : 8;
}

// The bytes a number id holds `n` as; false when it cannot hold it.
bool Encode(const Num& n, int32_t id, std::array<uint8_t, 16>& bytes)
{
    bytes.fill(0);
    auto put = [&](auto x) {
        if (!SameIn(n, x))
            return false;
        std::memcpy(bytes.data(), &x, sizeof x);
        return true;
    };
    switch (id) {
    case PROP_TYPE_INLINE1: {
        bool b = false;
        if (!SameIn(n, b))
            return false;
        bytes[0] = b ? 1 : 0;
        return true;
    }
    case PROP_TYPE_INLINE4_3: return put(int32_t(0));
    case PROP_TYPE_INLINE4_4: return put(uint32_t(0));
    case PROP_TYPE_INLINE8_5: return put(int64_t(0));
    case PROP_TYPE_INLINE8_6: return put(uint64_t(0));
    default: return put(double(0));
    }
}

// The number a value of a number id and its width holds.
Num StoredNum(const ValueState& s)
{
    Num n;
    switch (s.type) {
    case PROP_TYPE_INLINE1: n.mag = s.data[0]; break;
    case PROP_TYPE_INLINE4_3: {
        int32_t x;
        std::memcpy(&x, s.data.data(), 4);
        n = NumOf(x);
        break;
    }
    case PROP_TYPE_INLINE4_4: {
        uint32_t x;
        std::memcpy(&x, s.data.data(), 4);
        n = NumOf(x);
        break;
    }
    case PROP_TYPE_INLINE8_5: {
        int64_t x;
        std::memcpy(&x, s.data.data(), 8);
        n = NumOf(x);
        break;
    }
    case PROP_TYPE_INLINE8_6: {
        uint64_t x;
        std::memcpy(&x, s.data.data(), 8);
        n = NumOf(x);
        break;
    }
    default: {
        double x;
        std::memcpy(&x, s.data.data(), 8);
        n = NumOf(x);
        break;
    }
    }
    return n;
}

// After a difference the pool's handles are given back as they go out of
// scope: the library's state is in question, but the layer owns them.
class LayerRunner : public Interpreter {
public:
    using Interpreter::Interpreter;

private:
    struct Slot {
        Id id = kNull; // kNull for an empty slot and for a null handle
        Handle h;
    };

    void CompareAll() override
    {
        std::vector<bool> seen;
        for (size_t i = 0; i < kPool; ++i) {
            const PropHandle h = Raw(pool_[i].h);
            const Path at{nullptr, "slot ", i, true};
            PT_EXPECT((h == nullptr) == (pool_[i].id == kNull), at.Str() + ": null or not");
            if (pool_[i].id != kNull) {
                PT_EXPECT(h == H(pool_[i].id), at.Str() + ": another handle");
                PT_EXPECT(KindOf(pool_[i].id) == KindOfSlot(i), at.Str() + ": kind");
                CompareObject(pool_[i].id, at, seen);
            }
        }
    }

    // ---- the pool -------------------------------------------------------
    Kind KindOfSlot(size_t i) const
    {
        switch (pool_[i].h.index()) {
        case 1: return Kind::Value;
        case 2: return Kind::Record;
        case 3: return Kind::List;
        default: return Kind::Array;
        }
    }

    bool Holds(size_t i) const { return pool_[i].h.index() != 0; }

    // A slot holding a handle of `kind` (null ones too when `null_too`);
    // -1 when there is none.
    int SlotOf(Kind kind, bool null_too = false)
    {
        int found[kPool];
        int n = 0;
        for (size_t i = 0; i < kPool; ++i)
            if (Holds(i) && KindOfSlot(i) == kind && (null_too || pool_[i].id != kNull))
                found[n++] = int(i);
        if (n == 0)
            return -1;
        return found[Pick(uint64_t(n))];
    }

    int AnySlot()
    {
        int found[kPool];
        int n = 0;
        for (size_t i = 0; i < kPool; ++i)
            if (Holds(i))
                found[n++] = int(i);
        if (n == 0)
            return -1;
        return found[Pick(uint64_t(n))];
    }

    template <class T>
    T& As(size_t i)
    {
        return std::get<T>(pool_[i].h);
    }

    // Puts `h` (owning one reference, which the model has counted, to `id`)
    // into `slot`; the handle there before goes.
    void Put(size_t slot, Handle h, Id id)
    {
        Slot old = std::move(pool_[slot]);
        pool_[slot].h = std::move(h);
        pool_[slot].id = id;
        Drop(std::move(old));
    }

    void Drop(Slot old)
    {
        old.h = std::monostate{};
        if (old.id != kNull) {
            model_.Release(old.id);
            Settle();
        }
    }

    // A record handle of the pool, or a null one; `id` receives its object.
    const pt::Record& RecordOrNull(Id* id)
    {
        static const pt::Record null_record = pt::Record::adopt(nullptr);
        const int s = Byte() % 6 == 0 ? -1 : SlotOf(Kind::Record, true);
        if (s < 0) {
            *id = kNull;
            return null_record;
        }
        *id = pool_[size_t(s)].id;
        return As<pt::Record>(size_t(s));
    }

    int SlotOfKind(Kind kind) override { return SlotOf(kind); }

    void Create(Kind kind) override
    {
        const size_t slot = size_t(Pick(kPool));
        bool fixed = false;
        Handle h;
        switch (kind) {
        case Kind::Value:
            Note("Value()");
            h = pt::Value();
            break;
        case Kind::Record:
            fixed = Byte() % 2 == 0;
            Note(fixed ? "Record::fixed()" : "Record()");
            h = fixed ? pt::Record::fixed() : pt::Record();
            break;
        case Kind::List:
            Note("List()");
            h = pt::List();
            break;
        case Kind::Array:
            Note("Array()");
            h = pt::Array();
            break;
        }
        const Id id = model_.Create(kind, fixed);
        model_.AddRef(id);
        Bind(id, Raw(h), "new object");
        Put(slot, std::move(h), id);
    }

    // Copies, moves, swaps, detaches and adopts, borrows: the handles' own
    // operations, with the counts they must leave.
    void Handles()
    {
        const int from = AnySlot();
        if (from < 0)
            return;
        const size_t a = size_t(from);
        const size_t b = size_t(Pick(kPool));
        const Id id = pool_[a].id;
        const bool same_kind = Holds(b) && pool_[b].h.index() == pool_[a].h.index();
        switch (Byte() % 7) {
        case 0: { // copy construction
            Note("copy construction");
            Handle copy = std::visit([](const auto& x) -> Handle { return x; }, pool_[a].h);
            PT_EXPECT(Raw(copy) == Raw(pool_[a].h), "the copy names another object");
            if (id != kNull)
                model_.AddRef(id);
            Put(b, std::move(copy), id);
            return;
        }
        case 1: { // copy assignment, onto a handle of the same kind (itself too)
            if (!same_kind)
                return;
            Note("copy assignment");
            const Id old = pool_[b].id;
            std::visit(
                [&](auto& target) {
                    using T = std::decay_t<decltype(target)>;
                    if constexpr (!std::is_same_v<T, std::monostate>)
                        target = std::get<T>(pool_[a].h);
                },
                pool_[b].h);
            if (id != kNull)
                model_.AddRef(id);
            pool_[b].id = id;
            if (old != kNull)
                model_.Release(old);
            return;
        }
        case 2: { // move construction: the source becomes null
            Note("move construction");
            Handle moved = std::visit(
                [](auto& x) -> Handle {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return Handle{};
                    else
                        return T(std::move(x));
                },
                pool_[a].h);
            PT_EXPECT(Raw(pool_[a].h) == nullptr, "a moved-from handle is not null");
            pool_[a].id = kNull;
            Put(b, std::move(moved), id);
            return;
        }
        case 3: { // move assignment, onto a handle of the same kind (itself too)
            if (!same_kind)
                return;
            Note("move assignment");
            const Id old = pool_[b].id;
            std::visit(
                [&](auto& target) {
                    using T = std::decay_t<decltype(target)>;
                    if constexpr (!std::is_same_v<T, std::monostate>) {
                        T& source = std::get<T>(pool_[a].h);
                        target = std::move(source);
                    }
                },
                pool_[b].h);
            if (a == b) {
                PT_EXPECT(Raw(pool_[a].h) == H(id), "a move onto itself lost the object");
                return;
            }
            PT_EXPECT(Raw(pool_[a].h) == nullptr, "a moved-from handle is not null");
            pool_[a].id = kNull;
            pool_[b].id = id;
            if (old != kNull)
                model_.Release(old);
            return;
        }
        case 4: { // swap, of the same kind
            if (!same_kind)
                return;
            Note("swap");
            std::visit(
                [&](auto& target) {
                    using T = std::decay_t<decltype(target)>;
                    if constexpr (!std::is_same_v<T, std::monostate>)
                        target.swap(std::get<T>(pool_[a].h));
                },
                pool_[b].h);
            std::swap(pool_[a].id, pool_[b].id);
            return;
        }
        case 5: { // detach, then adopt: the reference travels, the count stays
            Note("detach and adopt");
            Handle adopted = std::visit(
                [](auto& x) -> Handle {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return Handle{};
                    else
                        return T::adopt(x.detach());
                },
                pool_[a].h);
            PT_EXPECT(Raw(pool_[a].h) == nullptr, "a detached handle is not null");
            pool_[a].id = kNull;
            Put(b, std::move(adopted), id);
            return;
        }
        default: { // borrow: one more reference
            Note("borrow");
            Handle borrowed = std::visit(
                [](const auto& x) -> Handle {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, std::monostate>)
                        return Handle{};
                    else
                        return T::borrow(x.handle());
                },
                pool_[a].h);
            if (id != kNull)
                model_.AddRef(id);
            Put(b, std::move(borrowed), id);
            return;
        }
        }
    }

    // Empties a slot: its handle's destructor gives the reference back.
    void DropSlot()
    {
        const int s = AnySlot();
        if (s < 0)
            return;
        Note("destructor");
        Drop(std::move(pool_[size_t(s)]));
        pool_[size_t(s)] = Slot{};
    }

    // ---- contents ---------------------------------------------------------
    // A content to store: the layer's call on a value, and what the model
    // makes of the C call it leads to (none when the layer refuses first).
    struct Content {
        const char* name = "";
        std::function<void(pt::Value&)> set;               // Value::set
        std::function<void(pt::Record&, uint64_t)> set_key; // Record::set
        std::function<void(pt::Record&, uint64_t)> set_slot; // r[key] = x (no id)
        std::function<PropResult(Id)> model;
        bool skip = false; // would close a cycle, or the pool is crowded
        Id copies = kNull; // the object whose deep copy the content is
    };

    // For a content that copies an object with strings or buffers, every
    // other time: which of the copy's buffer mallocs (1 = the first) is to
    // fail, in turn; 0 for none.
    uint64_t CopyFailureFor(Id copies)
    {
        const uint64_t buffers =
            copies != kNull && proptest::MallocFailuresSupported() ? BuffersInCopy(copies) : 0;
        if (!buffers || ++buffered_sets_ % 2 != 0)
            return 0;
        return 1 + (buffered_sets_ / 2) % buffers;
    }

    // Runs `lib`, a call that stores a deep copy, and then `model`, its
    // mirror, with the `fail_nth` buffer malloc of the copy failing in both
    // (none for 0), and checks the answer: PROP_E_OUTOFMEMORY where the
    // failure was handed out, in both or in neither, and the model's answer
    // otherwise. The state the failure leaves is compared after the call.
    void StoreCopy(uint64_t fail_nth, const char* failing_name, const std::function<PropResult()>& lib,
                   const std::function<PropResult()>& model)
    {
        PropResult res = PROP_S_OK;
        bool fired = false;
        {
            proptest::ScopedDisarm disarm;
            if (fail_nth)
                proptest::FailNthMalloc(fail_nth);
            res = lib();
            fired = fail_nth && proptest::AllocFailureFired();
        }
        model_.FailNthBufferCopy(fail_nth);
        const PropResult mod = model();
        const bool model_failed = model_.BufferCopyFailed();
        model_.FailNthBufferCopy(0);
        PT_EXPECT(fired == model_failed, std::string("buffer malloc ") + std::to_string(fail_nth) + " of the copy " +
                                             (fired ? "failed" : "was not made") + ", in the model " +
                                             (model_failed ? "failed" : "was not made"));
        if (fired) {
            Note(failing_name);
            Answer(res, PROP_E_OUTOFMEMORY);
        } else {
            Answer(res, Want(mod));
        }
    }

    // The two setters of the content `make()` gives, with the type id `id`
    // when it is not 0.
    template <class Make>
    static void Setters(Content& c, Make make, int32_t id = 0)
    {
        c.set = [make, id](pt::Value& v) {
            if (id)
                v.set(make(), id);
            else
                v.set(make());
        };
        c.set_key = [make, id](pt::Record& r, uint64_t key) {
            if (id)
                r.set(key, make(), id);
            else
                r.set(key, make());
        };
        if (!id)
            c.set_slot = [make](pt::Record& r, uint64_t key) { r[key] = make(); };
    }

    static Source Inline(const void* p, size_t n)
    {
        Source s;
        std::memcpy(s.inline_bytes.data(), p, n);
        return s;
    }

    static Source Heap(const void* p, size_t n)
    {
        Source s;
        s.content.assign(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
        return s;
    }

    std::string Text()
    {
        std::string s(size_t(Pick(12)), '\0');
        for (auto& c : s)
            c = char(Byte() % 4 == 0 ? 0 : 'a' + Byte() % 26); // embedded zeros too
        return s;
    }

    // A content of an object of the pool: a copy (under its kind's copy id,
    // given or not) or a shared reference (under `shared_id`, 0 for the
    // layer's own).
    template <class T>
    Content ObjectContent(bool shared, int32_t shared_id, Id into)
    {
        Content c;
        const int s = SlotOf(KindOfType<T>(), true);
        if (s < 0) {
            c.skip = true;
            return c;
        }
        const Id object = pool_[size_t(s)].id;
        const T* handle = &As<T>(size_t(s));
        constexpr int32_t copy_id = std::is_same_v<T, pt::Record> ? PROP_TYPE_RECORD_COPY
                                    : std::is_same_v<T, pt::Array> ? PROP_TYPE_ARRAY_COPY
                                                                   : PROP_TYPE_LIST_COPY;
        c.skip = Cycles(object, into) || (!shared && Crowded());
        int32_t type = copy_id;
        if (!shared) {
            c.copies = object;
            const bool explicit_id = Byte() % 4 == 0;
            c.name = explicit_id ? "set(object, its copy id)" : "set(object)";
            Setters(c, [handle] { return *handle; }, explicit_id ? copy_id : 0);
        } else {
            c.name = shared_id ? "set(shared(object), a shared id)" : "set(shared(object))";
            Setters(c, [handle] { return pt::shared(*handle); }, shared_id);
            type = shared_id ? shared_id : PROP_TYPE_SHARED_17;
        }
        c.model = [this, object, type](Id v) {
            Source src;
            src.object = object;
            return model_.ValueSet(v, type, src, 8);
        };
        return c;
    }

    // A number of type X: edge cases of the table's conversions, or raw bits.
    template <class X>
    X NumberFromInput()
    {
        if constexpr (std::is_same_v<X, bool>) {
            return Byte() % 2 == 1;
        } else if constexpr (std::is_floating_point_v<X>) {
            static const double table[] = {0.0, -0.0, 0.5, 1.5, -1.0, 255.0, 4294967295.0, 4294967296.0,
                                           9007199254740992.0, 9007199254740994.0, 9223372036854775808.0,
                                           -9223372036854775808.0, 18446744073709551616.0, 1e300, -1e300,
                                           3.4028234663852886e38, 1e-310, 16777217.0,
                                           std::numeric_limits<double>::infinity(),
                                           -std::numeric_limits<double>::infinity(),
                                           std::numeric_limits<double>::quiet_NaN()};
            constexpr size_t n = sizeof table / sizeof table[0];
            if (Byte() % 4 == 0) {
                uint8_t raw[sizeof(X)];
                for (auto& b : raw)
                    b = Byte();
                X x;
                std::memcpy(&x, raw, sizeof x);
                return x;
            }
            double d = table[Pick(n)];
            if constexpr (sizeof(X) < sizeof(double)) {
                if (std::isfinite(d) && std::fabs(d) > double(std::numeric_limits<X>::max()))
                    d = std::copysign(double(std::numeric_limits<X>::max()), d); // converting it would be undefined
            }
            return X(d);
        } else {
            static const uint64_t table[] = {0, 1, ~uint64_t(0), 127, 128, 255, 256, 32767, 32768, 65535,
                                             0x7fffffffu, 0x80000000u, 0xffffffffu, 1ull << 32, 1ull << 53,
                                             (1ull << 53) + 1, 0x7fffffffffffffffull, 1ull << 63};
            uint64_t u = 0;
            if (Byte() % 4 == 0) {
                u = Wide();
            } else {
                u = table[Pick(sizeof table / sizeof table[0])];
            }
            return X(u); // modulo 2^bits
        }
    }

    // Value::set(x) and set(x, id) of a number: under the table's id or a
    // chosen number id, the number as that id holds it, or refused when it
    // does not fit; under another inline id its own bytes; under an id of
    // another storage class, refused.
    template <class X>
    Content NumberContent(X x)
    {
        Content c;
        const Num n = NumOf(x);
        const uint8_t how = Byte() % 8;
        int32_t id = TableId<X>();
        if (how < 4) {
            c.name = "set(number)";
            Setters(c, [x] { return x; });
        } else if (how < 6) {
            static const int32_t ids[] = {PROP_TYPE_INLINE1,   PROP_TYPE_INLINE4_3, PROP_TYPE_INLINE4_4,
                                          PROP_TYPE_INLINE8_5, PROP_TYPE_INLINE8_6, PROP_TYPE_INLINE8_9};
            id = ids[Pick(6)];
            c.name = "set(number, a number id)";
            Setters(c, [x] { return x; }, id);
        } else {
            static const int32_t ids[] = {PROP_TYPE_INLINE2,  PROP_TYPE_INLINE8_15, PROP_TYPE_INLINE8_16,
                                          PROP_TYPE_INLINE_18, PROP_TYPE_BUFFER,    PROP_TYPE_STRING,
                                          PROP_TYPE_SHARED_17, PROP_TYPE_LAST + 1,  -1};
            id = ids[Pick(9)];
            Setters(c, [x] { return x; }, id);
            if (id != PROP_TYPE_INLINE2 && id != PROP_TYPE_INLINE8_15 && id != PROP_TYPE_INLINE8_16 &&
                id != PROP_TYPE_INLINE_18) {
                c.name = "set(number, an id that does not fit)";
                return c; // refused before any C call
            }
            c.name = "set(number, another inline id)";
            c.model = [this, x, id](Id v) { return model_.ValueSet(v, id, Inline(&x, sizeof x), sizeof x); };
            return c;
        }
        std::array<uint8_t, 16> bytes{};
        const bool fits = Encode(n, id, bytes);
        PT_EXPECT(fits || how >= 4, std::string("the table's id cannot hold a number: ") + c.name);
        if (fits) {
            c.model = [this, id, bytes](Id v) {
                Source src;
                src.inline_bytes = bytes;
                return model_.ValueSet(v, id, src, NumberWidth(id));
            };
        }
        return c; // not fitting: refused, nothing changes
    }

    Content AnyNumber()
    {
        switch (Byte() % 11) {
        case 0: return NumberContent(NumberFromInput<bool>());
        case 1: return NumberContent(NumberFromInput<int8_t>());
        case 2: return NumberContent(NumberFromInput<int16_t>());
        case 3: return NumberContent(NumberFromInput<int32_t>());
        case 4: return NumberContent(NumberFromInput<int64_t>());
        case 5: return NumberContent(NumberFromInput<uint8_t>());
        case 6: return NumberContent(NumberFromInput<uint16_t>());
        case 7: return NumberContent(NumberFromInput<uint32_t>());
        case 8: return NumberContent(NumberFromInput<uint64_t>());
        case 9: return NumberContent(NumberFromInput<float>());
        default: return NumberContent(NumberFromInput<double>());
        }
    }

    // What Value::set and Record::set are given, chosen by the input, for
    // a value `into` (or, for Record::set, the record that will hold it).
    Content MakeContent(Id into)
    {
        Content c;
        switch (Byte() % 14) {
        case 0:
        case 1:
        case 11:
            return AnyNumber();
        case 10: { // nothing: an empty value; a null string pointer: refused
            const uint8_t k = Byte() % 3;
            if (k == 0) {
                c.name = "set(nullptr)";
                Setters(c, [] { return nullptr; });
                c.model = [this](Id v) { return model_.ValueClear(v); };
            } else if (k == 1) {
                c.name = "set(a null const char*)";
                Setters(c, [] { return static_cast<const char*>(nullptr); });
            } else {
                c.name = "set(a null const char16_t*)";
                Setters(c, [] { return static_cast<const char16_t*>(nullptr); });
            }
            return c; // a refusal has no model: nothing reaches the library
        }
        case 2:
        case 3: {
            const std::string text = Text();
            c.name = "set(std::string)";
            Setters(c, [text] { return text; });
            c.model = [this, text](Id v) {
                return model_.ValueSet(v, PROP_TYPE_STRING, Heap(text.c_str(), text.size() + 1), text.size() + 1);
            };
            return c;
        }
        case 4: {
            const std::string text = Text();
            c.name = "set(const char*)";
            auto kept = std::make_shared<const std::string>(text);
            Setters(c, [kept] { return kept->c_str(); });
            const size_t n = std::strlen(text.c_str());
            c.model = [this, text, n](Id v) {
                return model_.ValueSet(v, PROP_TYPE_STRING, Heap(text.c_str(), n + 1), n + 1);
            };
            return c;
        }
        case 5: {
            std::u16string text(size_t(Pick(6)), u'\0');
            for (auto& u : text)
                u = char16_t(Byte() % 4 == 0 ? 0u : 0x41u + Byte() * 131u);
            c.name = "set(std::u16string)";
            Setters(c, [text] { return text; });
            c.model = [this, text](Id v) {
                const size_t bytes = (text.size() + 1) * 2;
                return model_.ValueSet(v, PROP_TYPE_WSTRING, Heap(text.c_str(), bytes), bytes);
            };
            return c;
        }
        case 6:
            return ObjectContent<pt::Record>(false, 0, into);
        case 7:
            return Byte() % 2 ? ObjectContent<pt::List>(false, 0, into) : ObjectContent<pt::Array>(false, 0, into);
        case 8: {
            static const int32_t ids[] = {0, PROP_TYPE_SHARED_17, PROP_TYPE_SHARED_19, PROP_TYPE_SHARED_20};
            const uint8_t k = Byte() % 4;
            const int32_t id = ids[Pick(4)];
            return k == 0   ? ObjectContent<pt::Record>(true, id, into)
                   : k == 1 ? ObjectContent<pt::List>(true, id, into)
                   : k == 2 ? ObjectContent<pt::Array>(true, id, into)
                            : ObjectContent<pt::Value>(true, id, into);
        }
        case 9: { // a value: its content is copied (PropValue_Assign)
            const int s = SlotOf(Kind::Value, true);
            if (s < 0) {
                c.skip = true;
                return c;
            }
            const Id from = pool_[size_t(s)].id;
            const pt::Value* handle = &As<pt::Value>(size_t(s));
            c.skip = Crowded() || Cycles(from, into);
            c.name = "set(Value)";
            c.copies = from;
            Setters(c, [handle] { return *handle; });
            c.model = [this, from](Id v) { return model_.ValueAssign(v, from); };
            return c;
        }
        default: { // an id that does not fit: refused before any C call
            const std::string text = Text();
            c.name = "set(text, an id that does not fit)";
            const int32_t id = Byte() % 2 ? PROP_TYPE_INLINE8_5 : PROP_TYPE_RECORD_COPY;
            Setters(c, [text] { return text; }, id);
            return c; // no model: nothing reaches the library
        }
        }
    }

    void ValueSet(size_t slot)
    {
        const Id v = pool_[slot].id;
        Content c = MakeContent(v);
        if (c.skip || !c.set)
            return;
        Note(c.name);
        pt::Value& value = As<pt::Value>(slot);
        if (c.model && c.copies != kNull) {
            StoreCopy(CopyFailureFor(c.copies), "Value::set of a copy, a buffer malloc failing",
                      [&] { return Try([&] { c.set(value); }); }, [&] { return c.model(v); });
            return;
        }
        const PropResult lib = Try([&] { c.set(value); });
        Answer(lib, c.model ? Want(c.model(v)) : PROP_E_INVALIDARG);
    }

    // ---- reads --------------------------------------------------------------
    // Reads the value `h` (object `v`) as the input chooses and checks the
    // answer against the model; an object read goes into the pool.
    template <class Reader>
    void Read(Id v, Reader&& read)
    {
        const ValueState s = model_.Get(v).v;
        switch (Byte() % 7) {
        case 0: {
            Note("get<std::string>");
            std::string got;
            const PropResult r = Try([&] { got = read(static_cast<std::string*>(nullptr)); });
            if (s.type != PROP_TYPE_STRING) {
                Refused(r);
                return;
            }
            Answer(r, PROP_S_OK);
            PT_EXPECT(got == TextOf<char>(s), "text read");
            return;
        }
        case 1: {
            Note("get<std::u16string>");
            std::u16string got;
            const PropResult r = Try([&] { got = read(static_cast<std::u16string*>(nullptr)); });
            if (s.type != PROP_TYPE_WSTRING) {
                Refused(r);
                return;
            }
            Answer(r, PROP_S_OK);
            PT_EXPECT(got == TextOf<char16_t>(s), "16-bit text read");
            return;
        }
        case 2:
        case 6:
            ReadNumber(s, read);
            return;
        case 3:
            ReadObject<pt::Record>(s, read);
            return;
        case 4:
            ReadObject<pt::List>(s, read);
            return;
        default:
            ReadObject<pt::Array>(s, read);
            return;
        }
    }

    // A read refused as PROP_E_INVALIDARG; a record's read names the key,
    // and `also` (the stored id and its size, for a number) when given.
    void Refused(PropResult r, const std::string& also = std::string())
    {
        Answer(r, PROP_E_INVALIDARG);
        const char* what = g_last_what_text;
        if (!reading_key_.empty())
            PT_EXPECT(std::strstr(what, reading_key_.c_str()),
                      "error text \"" + std::string(what) + "\" does not name " + reading_key_);
        if (!also.empty())
            PT_EXPECT(std::strstr(what, also.c_str()),
                      "error text \"" + std::string(what) + "\" does not name " + also);
    }

    // get<X>() of a number type: exactly the stored number, or refused; by
    // width only from an inline id the layer does not read as numbers.
    template <class X, class Reader>
    void ReadNumberAs(const ValueState& s, Reader& read)
    {
        X got{};
        X want{};
        auto call = [&] { return Try([&] { got = read(static_cast<X*>(nullptr)); }); };
        if (StorageOf(s.type) != Storage::Inline) {
            Note("get<number> of no number");
            Refused(call());
            return;
        }
        // The refusal says what the value holds: its id and size.
        const std::string id_words = "(id " + std::to_string(s.type) + ", " + std::to_string(s.size) + " byte";
        if (IsNumberId(s.type) && s.size == NumberWidth(s.type)) {
            bool same = true;
            if constexpr (std::is_same_v<X, bool>) {
                if (s.type == PROP_TYPE_INLINE1)
                    want = s.data[0] != 0; // any byte but 0 is true, as for PropBool
                else
                    same = SameIn(StoredNum(s), want);
            } else {
                same = SameIn(StoredNum(s), want);
            }
            if (!same) {
                Note("get<number>, another number");
                Refused(call(), id_words);
                return;
            }
            Note("get<number>");
            Answer(call(), PROP_S_OK);
            PT_EXPECT(SameBits(got, want), "number read");
            return;
        }
        Note("get<number> by width");
        if (s.size != sizeof(X)) {
            Refused(call(), id_words);
            return;
        }
        if constexpr (std::is_same_v<X, bool>)
            want = s.data[0] != 0;
        else
            std::memcpy(&want, s.data.data(), sizeof want);
        Answer(call(), PROP_S_OK);
        PT_EXPECT(SameBits(got, want), "number read by width");
    }

    template <class Reader>
    void ReadNumber(const ValueState& s, Reader& read)
    {
        switch (Byte() % 11) {
        case 0: ReadNumberAs<bool>(s, read); return;
        case 1: ReadNumberAs<int8_t>(s, read); return;
        case 2: ReadNumberAs<int16_t>(s, read); return;
        case 3: ReadNumberAs<int32_t>(s, read); return;
        case 4: ReadNumberAs<int64_t>(s, read); return;
        case 5: ReadNumberAs<uint8_t>(s, read); return;
        case 6: ReadNumberAs<uint16_t>(s, read); return;
        case 7: ReadNumberAs<uint32_t>(s, read); return;
        case 8: ReadNumberAs<uint64_t>(s, read); return;
        case 9: ReadNumberAs<float>(s, read); return;
        default: ReadNumberAs<double>(s, read); return;
        }
    }

    template <class C>
    static std::basic_string<C> TextOf(const ValueState& s)
    {
        size_t n = size_t(s.size / sizeof(C));
        std::basic_string<C> t(n, C(0));
        if (n)
            std::memcpy(&t[0], s.heap.data(), n * sizeof(C));
        if (n && t[n - 1] == C(0))
            t.pop_back();
        return t;
    }

    template <class T, class Reader>
    void ReadObject(const ValueState& s, Reader& read)
    {
        constexpr Kind kind = KindOfType<T>();
        constexpr int32_t copy_id = kind == Kind::Record ? PROP_TYPE_RECORD_COPY
                                    : kind == Kind::Array ? PROP_TYPE_ARRAY_COPY
                                                          : PROP_TYPE_LIST_COPY;
        const Storage st = StorageOf(s.type);
        const bool mine = s.type == copy_id || (st == Storage::Shared && s.held != kNull && KindOf(s.held) == kind);
        const bool other_kind = st == Storage::Shared && s.held != kNull && !mine;
        // The layer tells a shared object's kind by the answers of the
        // wrong-kind calls: without them, left to the layer's own tests.
        if (other_kind && !options_.wrong_kind_calls)
            return;
        Note(other_kind ? "get<Record/List/Array> of a shared object of another kind" : "get<Record/List/Array>");
        T got = T::adopt(nullptr);
        const PropResult r = Try([&] { got = read(static_cast<T*>(nullptr)); });
        if (!mine) {
            // Naming what the value shares: "holds a shared list (id 17), not a record".
            Refused(r, other_kind ? std::string("holds a shared ") + KindNoun(KindOf(s.held)) + " (id " +
                                        std::to_string(s.type) + "), not " + KindWords(kind)
                                  : std::string());
            return;
        }
        Answer(r, PROP_S_OK);
        Bind(s.held, got.handle(), "the object read");
        model_.AddRef(s.held);
        if (Byte() % 2 == 0)
            Put(size_t(Pick(kPool)), Handle(std::move(got)), s.held);
        else
            model_.Release(s.held); // `got` goes at the end of the scope
    }

    void ValueRead(size_t slot)
    {
        const Id v = pool_[slot].id;
        const pt::Value& value = As<pt::Value>(slot);
        Read(v, [&value](auto* as) {
            using T = std::remove_pointer_t<decltype(as)>;
            return value.get<T>();
        });
    }

    // ---- records ------------------------------------------------------------
    uint64_t Key(Id r) { return Interpreter::Key(r, 10); }

    // The value a key holds in the model without inserting it; kNull when
    // absent or null.
    Id Held(Id r, uint64_t key) const
    {
        const RecordState& s = model_.Get(r).r;
        if (s.fixed)
            return key < s.slots.size() ? s.slots[size_t(key)] : kNull;
        auto it = s.map.find(key);
        return it == s.map.end() ? kNull : it->second;
    }

    void RecordSet(size_t slot)
    {
        const Id r = pool_[slot].id;
        const uint64_t key = Key(r);
        Content c = MakeContent(r);
        if (c.skip || !c.set)
            return;
        const bool through_slot = c.set_slot && Byte() % 3 == 0;
        Note(through_slot ? "[key] = x" : c.name);
        pt::Record& record = As<pt::Record>(slot);
        // Record::set (and r[key] = x) makes a value, sets it and stores it.
        const Id t = model_.Create(Kind::Value);
        model_.AddRef(t);
        // A copy whose buffer could not be had is not stored.
        StoreCopy(
            c.model ? CopyFailureFor(c.copies) : 0, "Record::set of a copy, a buffer malloc failing",
            [&] { return Try([&] { (through_slot ? c.set_slot : c.set_key)(record, key); }); },
            [&] {
                PropResult mod = c.model ? c.model(t) : PROP_E_INVALIDARG;
                if (PROP_SUCCEEDED(mod) && !model_.BufferCopyFailed())
                    mod = model_.RecordSet(r, key, t);
                return mod;
            });
        model_.Release(t);
    }

    void RecordPut(size_t slot)
    {
        const Id r = pool_[slot].id;
        const uint64_t key = Key(r);
        const int s = Byte() % 5 == 0 ? -1 : SlotOf(Kind::Value, true);
        static const pt::Value null_value = pt::Value::adopt(nullptr);
        const Id value = s < 0 ? kNull : pool_[size_t(s)].id;
        const pt::Value& v = s < 0 ? null_value : As<pt::Value>(size_t(s));
        if (Cycles(value, r))
            return;
        Note("Record::put");
        Answer(Try([&] { As<pt::Record>(slot).put(key, v); }), Want(model_.RecordSet(r, key, value)));
    }

    void RecordRead(size_t slot)
    {
        const Id r = pool_[slot].id;
        const pt::Record& record = As<pt::Record>(slot);
        const uint64_t key = Byte() % 8 == 0 ? 1000 + Pick(4) : Key(r);
        const Id v = Held(r, key);
        switch (Byte() % 9) {
        case 5:
        case 6: { // at(key), and a slot read as its Value: never an insertion
            const bool slot_read = Byte() % 2 == 0;
            Note(slot_read ? "Value(r[key])" : "Record::at");
            pt::Value got = pt::Value::adopt(nullptr);
            const PropResult res = Try([&] { got = slot_read ? pt::Value(record[key]) : record.at(key); });
            if (v == kNull) {
                Answer(res, kOutOfRange);
                return;
            }
            Answer(res, PROP_S_OK);
            Bind(v, got.handle(), "the value at the key");
            if (Byte() % 2 == 0) {
                model_.AddRef(v);
                Put(size_t(Pick(kPool)), Handle(std::move(got)), v);
            }
            return;
        }
        case 7: // r[key].get<T>(): std::out_of_range for no value
            if (v == kNull) {
                Note("[key].get of no value");
                Answer(Try([&] { (void)record[key].get<std::int32_t>(); }), kOutOfRange);
                return;
            }
            reading_key_ = "key " + std::to_string(key);
            Read(v, [&record, key](auto* as) {
                using T = std::remove_pointer_t<decltype(as)>;
                return record[key].template get<T>();
            });
            reading_key_.clear();
            return;
        case 8: { // r[a] = r[b]: a copy of b's content under a
            const uint64_t to = Key(r);
            if (v != kNull && Crowded())
                return;
            Note("[key] = [other key]");
            pt::Record& target = As<pt::Record>(slot);
            const PropResult res = Try([&] { target[to] = target[key]; });
            if (v == kNull) {
                Answer(res, kOutOfRange);
                return;
            }
            const Id t = model_.Create(Kind::Value);
            model_.AddRef(t);
            PropResult mod = model_.ValueAssign(t, v);
            if (PROP_SUCCEEDED(mod))
                mod = model_.RecordSet(r, to, t);
            model_.Release(t);
            Answer(res, Want(mod));
            return;
        }
        case 0: {
            Note("Record::contains");
            bool got = false;
            Answer(Try([&] { got = record.contains(key); }), PROP_S_OK);
            PT_EXPECT(got == (v != kNull), "contains");
            return;
        }
        case 1: {
            Note("Record::get<Value>");
            pt::Value got = pt::Value::adopt(nullptr);
            const PropResult res = Try([&] { got = record.get<pt::Value>(key); });
            if (v == kNull) {
                Answer(res, PROP_E_INVALIDARG);
                return;
            }
            Answer(res, PROP_S_OK);
            Bind(v, got.handle(), "the value read");
            model_.AddRef(v);
            Put(size_t(Pick(kPool)), Handle(std::move(got)), v);
            return;
        }
        case 2: {
            Note("Record::find");
            bool found = true;
            Answer(Try([&] { found = record.find<pt::Value>(key).has_value(); }), PROP_S_OK);
            PT_EXPECT(found == (v != kNull), "find");
            return;
        }
        default:
            reading_key_ = "key " + std::to_string(key);
            if (v == kNull) {
                Note("Record::get of no value");
                Refused(Try([&] { (void)record.get<std::string>(key); }));
            } else {
                Read(v, [&record, key](auto* as) {
                    using T = std::remove_pointer_t<decltype(as)>;
                    return record.template get<T>(key);
                });
            }
            reading_key_.clear();
            return;
        }
    }

    void RecordOther(size_t slot)
    {
        const Id r = pool_[slot].id;
        pt::Record& record = As<pt::Record>(slot);
        switch (Byte() % 6) {
        case 0: {
            const uint64_t key = Key(r);
            Note("Record::erase");
            Answer(Try([&] { record.erase(key); }), Want(model_.RecordDelete(r, key)));
            return;
        }
        case 1:
            Note("Record::clear");
            Answer(Try([&] { record.clear(); }), Want(model_.RecordClear(r)));
            return;
        case 2: {
            Note("Record::keys");
            std::vector<uint64_t> got;
            Answer(Try([&] { got = record.keys(); }), PROP_S_OK);
            // Exactly the keys that hold a value, ascending, in both modes.
            std::vector<uint64_t> want;
            for (uint64_t k : model_.RecordKeys(r))
                if (Held(r, k) != kNull)
                    want.push_back(k);
            PT_EXPECT(got == want, "keys() lists " + std::to_string(got.size()) + " keys, the model has " +
                                       std::to_string(want.size()) + " that hold a value");
            return;
        }
        case 5: { // for (auto [key, value] : r), erasing each key as it comes, or not
            const bool erase = Byte() % 3 == 0;
            Note(erase ? "key/value walk, erasing" : "key/value walk");
            std::vector<std::pair<uint64_t, Id>> want;
            for (uint64_t k : model_.RecordKeys(r))
                if (Held(r, k) != kNull)
                    want.push_back({k, Held(r, k)});
            size_t i = 0;
            Answer(Try([&] {
                       for (auto [key, value] : record) {
                           PT_EXPECT(i < want.size(), "the walk goes past the keys that hold a value");
                           PT_EXPECT(key == want[i].first, "the walk gives key " + std::to_string(key) +
                                                               ", the model " + std::to_string(want[i].first));
                           Bind(want[i].second, value.handle(), Path{nullptr, "the value walked at key ", key, true});
                           if (erase) {
                               record.erase(key);
                               Answer(Want(model_.RecordDelete(r, key)), PROP_S_OK);
                           }
                           ++i;
                       }
                   }),
                   PROP_S_OK);
            PT_EXPECT(i == want.size(), "the walk gave " + std::to_string(i) + " keys, the model has " +
                                            std::to_string(want.size()));
            return;
        }
        case 3: {
            Note("Record::size/empty/is_fixed");
            uint64_t n = 0;
            bool empty = false, fixed = false;
            Answer(Try([&] {
                       n = record.size();
                       empty = record.empty();
                       fixed = record.is_fixed();
                   }),
                   PROP_S_OK);
            PT_EXPECT(n == model_.RecordSize(r) && empty == (n == 0) && fixed == model_.Get(r).r.fixed, "size or mode");
            return;
        }
        default:
            Clone<pt::Record>(slot);
            return;
        }
    }

    // The buffer mallocs a deep copy of `id` makes, by the model: one for
    // each string or buffer it copies, held copies included; shared objects
    // are not copied.
    uint64_t BuffersInCopy(Id id) const
    {
        if (id == kNull)
            return 0;
        const Object& o = model_.Get(id);
        uint64_t n = 0;
        switch (o.kind) {
        case Kind::Value:
            if (StorageOf(o.v.type) == Storage::Heap)
                return o.v.has_buffer && o.v.size > 0 ? 1 : 0; // a 0-byte copy gets no buffer
            return StorageOf(o.v.type) == Storage::Copied ? BuffersInCopy(o.v.held) : 0;
        case Kind::Record:
            for (uint64_t k : model_.RecordKeys(id))
                n += BuffersInCopy(Held(id, k));
            return n;
        default:
            for (Id item : model_.Items(id))
                n += BuffersInCopy(item);
            return n;
        }
    }

    // clone(): a deep copy, into a slot.
    template <class T>
    void Clone(size_t slot)
    {
        if (Crowded())
            return;
        const Id from = pool_[slot].id;
        // Every third clone of a source with buffers to copy has one of the
        // copy's buffer mallocs fail, the first, the second and so on in
        // turn: the clone must throw PROP_E_OUTOFMEMORY, give its partial
        // copy back and leave the source as it was (the state is compared
        // after the call). Counted rather than read from the input, so that
        // the bytes of every other call keep their meaning.
        const uint64_t buffers = proptest::MallocFailuresSupported() ? BuffersInCopy(from) : 0;
        uint64_t fail_nth = 0;
        if (buffers && ++buffered_clones_ % 3 == 0)
            fail_nth = 1 + (buffered_clones_ / 3) % buffers;
        T copy = T::adopt(nullptr);
        PropResult res = PROP_S_OK;
        bool fired = false;
        {
            const int64_t blocks_before = proptest::LiveMallocBlocks();
            proptest::ScopedDisarm disarm;
            if (fail_nth)
                proptest::FailNthMalloc(fail_nth);
            res = Try([&] { copy = As<T>(slot).clone(); });
            fired = fail_nth && proptest::AllocFailureFired();
            proptest::DisarmAllocFailures();
            if (fired) {
                Note("clone, a buffer malloc failing");
                Answer(res, PROP_E_OUTOFMEMORY);
                PT_EXPECT(copy.handle() == nullptr, "a failed clone handed out a copy");
                if (proptest::MallocCountsSupported())
                    PT_EXPECT(proptest::LiveMallocBlocks() == blocks_before,
                              "a failed clone left " + std::to_string(proptest::LiveMallocBlocks() - blocks_before) +
                                  " malloc blocks");
                return;
            }
        }
        Note("clone");
        Answer(res, PROP_S_OK);
        const Id id = model_.Create(KindOfType<T>());
        model_.AddRef(id);
        PropResult r = PROP_S_OK;
        switch (KindOfType<T>()) {
        case Kind::Value: r = model_.ValueAssign(id, from); break;
        case Kind::Record: r = model_.RecordAssign(id, from); break;
        case Kind::List: r = model_.ListAssign(id, from); break;
        case Kind::Array: r = model_.ArrayAssign(id, from); break;
        }
        Answer(Want(r), PROP_S_OK);
        Bind(id, copy.handle(), "the clone");
        // A record held twice is printed once in the original and twice in
        // the copy: drawn out, the two pictures are one.
        PT_EXPECT(SamePicture(pt::dump(copy), pt::dump(As<T>(slot))), "a clone dumps otherwise");
        PT_EXPECT(pt::equal(copy, As<T>(slot)) && pt::equal(As<T>(slot), copy), "a clone is not equal");
        Put(size_t(Pick(kPool)), Handle(std::move(copy)), id);
    }

    // ---- lists and arrays ---------------------------------------------------
    template <class T>
    void SeqOp(size_t slot)
    {
        constexpr bool list = std::is_same_v<T, pt::List>;
        const Id s = pool_[slot].id;
        T& seq = As<T>(slot);
        const std::vector<Id> items = model_.Items(s);
        const uint64_t n = items.size();
        const uint64_t pos = Pick(n + 1); // one past the end too
        switch (Byte() % 11) {
        case 0:
        case 1: {
            Id item = kNull;
            const pt::Record& r = RecordOrNull(&item);
            if (Cycles(item, s))
                return;
            const bool front = list && Byte() % 2 == 0;
            Note(front ? "push_front" : "push_back");
            PropResult mod;
            if constexpr (list)
                mod = model_.ListPush(s, front, item);
            else
                mod = model_.ArrayPush(s, item);
            Answer(Try([&] {
                       if constexpr (list) {
                           if (front) {
                               seq.push_front(r);
                               return;
                           }
                       }
                       seq.push_back(r);
                   }),
                   Want(mod));
            return;
        }
        case 2: {
            Id item = kNull;
            const pt::Record& r = RecordOrNull(&item);
            if (Cycles(item, s))
                return;
            Note("set(pos, item)");
            const PropResult mod = list ? model_.ListSetAt(s, pos, item) : model_.ArraySetAt(s, pos, item);
            Answer(Try([&] { seq.set(pos, r); }), Want(mod));
            return;
        }
        case 3: {
            Note("erase(pos)");
            const PropResult mod = list ? model_.ListEraseAt(s, pos) : model_.ArrayEraseAt(s, pos);
            if (pos < n && Byte() % 2 == 0)
                Answer(Try([&] { seq.erase(std::next(seq.begin(), std::ptrdiff_t(pos))); }), Want(mod));
            else
                Answer(Try([&] { seq.erase(pos); }), Want(mod));
            return;
        }
        case 4: {
            const bool checked = Byte() % 2 == 0;
            Note(checked ? "at(pos)" : "[pos]");
            pt::Record got = pt::Record::adopt(nullptr);
            const PropResult r = Try([&] { got = checked ? seq.at(pos) : seq[pos]; });
            if (pos >= n) {
                Answer(r, checked ? kOutOfRange : PROP_E_INVALIDARG);
                return;
            }
            Answer(r, PROP_S_OK);
            Bind(items[pos], got.handle(), "the item read");
            if (items[pos] != kNull && Byte() % 2 == 0) {
                model_.AddRef(items[pos]);
                Put(size_t(Pick(kPool)), Handle(std::move(got)), items[pos]);
            }
            return;
        }
        case 5: {
            const bool back = Byte() % 2 == 0;
            Note(back ? "back()" : "front()");
            pt::Record got = pt::Record::adopt(nullptr);
            const PropResult r = Try([&] { got = back ? seq.back() : seq.front(); });
            if (n == 0) {
                Answer(r, PROP_E_INVALIDARG);
                return;
            }
            Answer(r, PROP_S_OK);
            Bind(back ? items.back() : items.front(), got.handle(), "the end item");
            return;
        }
        case 6: {
            if (n > 0 && Byte() % 2 == 0) {
                WalkWhileReassigned<T>(slot, Pick(n));
                return;
            }
            Note("iteration");
            std::vector<PropHandle> walked;
            Answer(Try([&] {
                       for (const pt::Record& r : seq)
                           walked.push_back(r.handle());
                   }),
                   PROP_S_OK);
            PT_EXPECT(walked.size() == n, "iteration walked " + std::to_string(walked.size()) + " items");
            for (size_t i = 0; i < n; ++i)
                Bind(items[i], walked[i], Path{nullptr, "item walked ", i, true});
            uint64_t size = 0;
            bool empty = false;
            Answer(Try([&] {
                       size = seq.size();
                       empty = seq.empty();
                   }),
                   PROP_S_OK);
            PT_EXPECT(size == n && empty == (n == 0), "size or empty");
            return;
        }
        case 7:
            Note("clear");
            Answer(Try([&] { seq.clear(); }), Want(list ? model_.ListClear(s) : model_.ArrayClear(s)));
            return;
        case 8:
            if constexpr (!list) {
                const uint64_t size = Pick(n + 4);
                Note("resize");
                Answer(Try([&] { seq.resize(size); }), Want(model_.ArrayResize(s, size)));
                return;
            }
            [[fallthrough]];
        case 9:
            Clone<T>(slot);
            return;
        default:
            Sort<T>(slot);
            return;
        }
    }

    // for (pt::Record r : seq), the slot's handle reassigned at item `at`: to
    // a new container, to another of the pool's (or itself), or to null. The
    // walk goes on over the object it began on, which its iterators keep
    // alive, and gives every one of its items.
    template <class T>
    void WalkWhileReassigned(size_t slot, uint64_t at)
    {
        const Id s = pool_[slot].id;
        const std::vector<Id> items = model_.Items(s);
        const uint8_t how = Byte() % 3;
        const int other = how == 1 ? SlotOf(KindOfType<T>(), true) : -1;
        if (how == 0 && Crowded())
            return;
        Note(how == 0 ? "iteration, the container reassigned to a new one"
                      : how == 1 ? "iteration, the container reassigned to another" : "iteration, the container dropped");
        T& seq = As<T>(slot);
        std::vector<PropHandle> walked;
        Id now = kNull; // what the slot names after the walk
        model_.AddRef(s); // the walk's, as its iterators hold the object
        const PropResult r = Try([&] {
            for (const pt::Record& item : seq) {
                walked.push_back(item.handle());
                if (walked.size() != at + 1)
                    continue;
                if (how == 0) {
                    seq = T{};
                    now = model_.Create(KindOfType<T>());
                    model_.AddRef(now);
                    Bind(now, seq.handle(), "the new container");
                } else if (other >= 0) {
                    seq = As<T>(size_t(other));
                    now = pool_[size_t(other)].id;
                    if (now != kNull)
                        model_.AddRef(now);
                } else {
                    seq = T::adopt(nullptr);
                }
                pool_[slot].id = now;
                model_.Release(s); // the slot's reference; the walk's are the iterators'
            }
        });
        Answer(r, PROP_S_OK);
        PT_EXPECT(walked.size() == items.size(), "the walk over a reassigned container gave " +
                                                     std::to_string(walked.size()) + " items of " +
                                                     std::to_string(items.size()));
        for (size_t i = 0; i < items.size(); ++i)
            Bind(items[i], walked[i], Path{nullptr, "item walked over a reassigned container ", i, true});
        model_.Release(s); // the iterators are gone
        Settle();
    }

    // Record{entries} and Record::fixed(entries), twice from one list of
    // one to three entries (a key may come twice): each record gets a copy
    // of every entry's content in a value of its own, as set() stores it,
    // and shares none with the entries or the other record.
    void RecordsFromEntries()
    {
        if (Crowded())
            return;
        const size_t n = size_t(1 + Pick(3));
        const bool fixed = Byte() % 2 == 0;
        std::vector<Content> contents;
        std::vector<uint64_t> keys;
        for (size_t i = 0; i < n; ++i) {
            keys.push_back(Pick(5));
            contents.push_back(MakeContent(kNull));
            if (contents.back().skip || !contents.back().set || !contents.back().model)
                return; // refused contents are the setters' own tests
        }
        Note(fixed ? "Record::fixed(entries), twice" : "Record{entries}, twice");
        std::vector<pt::Record::entry> entries;
        entries.reserve(n);
        std::vector<Id> values;
        for (size_t i = 0; i < n; ++i) {
            entries.push_back(pt::Record::entry{keys[i], nullptr});
            const Id v = model_.Create(Kind::Value);
            model_.AddRef(v);
            values.push_back(v);
            Bind(v, entries.back().value.handle(), "an entry's value");
            Answer(Try([&] { contents[i].set(entries.back().value); }), Want(contents[i].model(v)));
        }
        // The records the model makes of them: every entry stored as set()
        // stores a value, a copy of its content.
        auto model_record = [&] {
            const Id r = model_.Create(Kind::Record, fixed);
            model_.AddRef(r);
            for (size_t i = 0; i < n; ++i) {
                const Id t = model_.Create(Kind::Value);
                model_.AddRef(t);
                PropResult mod = model_.ValueAssign(t, values[i]);
                if (PROP_SUCCEEDED(mod))
                    mod = model_.RecordSet(r, keys[i], t);
                model_.Release(t);
                Answer(Want(mod), PROP_S_OK);
            }
            return r;
        };
        pt::Record made[2] = {pt::Record::adopt(nullptr), pt::Record::adopt(nullptr)};
        const PropResult r = Try([&] {
            auto from = [&](std::initializer_list<pt::Record::entry> list) {
                for (pt::Record& m : made)
                    m = fixed ? pt::Record::fixed(list) : pt::Record(list);
            };
            if (n == 1)
                from({entries[0]});
            else if (n == 2)
                from({entries[0], entries[1]});
            else
                from({entries[0], entries[1], entries[2]});
        });
        Answer(r, PROP_S_OK);
        for (pt::Record& m : made) {
            const Id id = model_record();
            Bind(id, m.handle(), "a record made from entries");
            Put(size_t(Pick(kPool)), Handle(std::move(m)), id);
        }
        entries.clear();
        for (const Id v : values)
            model_.Release(v);
        Settle();
    }

    // The order a sort left: checked to be a permutation of `before`, and
    // sorted by rank when `sorted`; the model takes it.
    void TakeOrder(Id s, PropHandle h, bool list, const std::vector<Id>& before, bool sorted)
    {
        std::vector<Id> after;
        for (uint64_t i = 0; i < before.size(); ++i) {
            PropHandle item = kUnwritten;
            (list ? PropList_GetItemAt : PropArray_GetItemAt)(h, i, &item);
            auto it = id_of_.find(item);
            PT_EXPECT(item == nullptr || it != id_of_.end(), "the sort left an unknown item");
            after.push_back(item ? it->second : kNull);
        }
        uint64_t size = 0;
        (list ? PropList_GetSize : PropArray_GetSize)(h, &size);
        PT_EXPECT(size == before.size(), "the sort changed the size");
        std::vector<Id> a = before, b = after;
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        PT_EXPECT(a == b, "the sort lost or duplicated an item");
        auto less = [&](Id x, Id y) { return RankFromModel(model_, x) < RankFromModel(model_, y); };
        if (sorted) {
            if (list) {
                std::vector<Id> stable = before;
                std::stable_sort(stable.begin(), stable.end(), less);
                PT_EXPECT(stable == after, "the list sort is not the stable order");
            }
            PT_EXPECT(std::is_sorted(after.begin(), after.end(), less), "not sorted");
        }
        model_.SeqReorder(s, after);
    }

    // A sort by key 0 through the layer's callable: plain, throwing on a
    // chosen comparison, sorting another container (or itself, through
    // another handle) from inside, or trying to change itself.
    template <class T>
    void Sort(size_t slot)
    {
        constexpr bool list = std::is_same_v<T, pt::List>;
        const Id s = pool_[slot].id;
        T& seq = As<T>(slot);
        const std::vector<Id> before = model_.Items(s);
        SortState state;
        state.model = &model_;
        state.ids = &id_of_;
        const uint8_t how = Byte() % 5;
        PropResult inner = PROP_S_OK;
        int other_slot = -1;
        std::vector<Id> other_before;
        bool other_list = false;
        const char* name = "sort";
        switch (how) {
        case 1:
            name = "sort, the callable throws";
            state.throw_after = int(Pick(6));
            break;
        case 2: { // sorts another container (maybe this one) inside
            name = "sort, the callable sorts another container";
            other_list = Byte() % 2 == 0;
            other_slot = SlotOf(other_list ? Kind::List : Kind::Array);
            if (other_slot < 0)
                break;
            other_before = model_.Items(pool_[size_t(other_slot)].id);
            const size_t o = size_t(other_slot);
            state.on_first = [this, o, other_list, &inner, &state] {
                auto by_rank = [&state](const pt::Record& a, const pt::Record& b) {
                    return RankOf(state, a) < RankOf(state, b);
                };
                inner = Try([&] {
                    if (other_list)
                        As<pt::List>(o).sort(by_rank);
                    else
                        As<pt::Array>(o).sort(by_rank);
                });
            };
            break;
        }
        case 3: { // tries to change itself: refused inside the callable
            name = "sort, the callable changes the container";
            T other = seq; // another handle to the same container
            state.on_first = [other, &inner]() mutable {
                // The layer's own error leaves the callable, for the sort to
                // carry out.
                try {
                    other.push_back(pt::Record::adopt(nullptr));
                } catch (const pt::error& e) {
                    inner = e.code();
                    throw;
                }
            };
            break;
        }
        default:
            break;
        }
        Note(name);
        auto less = [&state](const pt::Record& a, const pt::Record& b) {
            if (!state.first_done) {
                state.first_done = true;
                if (state.on_first)
                    state.on_first();
            }
            if (state.compared++ == state.throw_after)
                throw Thrown{state.throw_after};
            // Reads through the layer while the library sorts.
            if (a && b)
                (void)(a.size() + b.size());
            return RankOf(state, a) < RankOf(state, b);
        };
        const PropResult r = Try([&] { seq.sort(less); });
        const bool compared = state.first_done;
        PropResult want = PROP_S_OK;
        bool sorted = true;
        if (how == 1 && state.throw_after < state.compared) {
            want = kCallableThrew;
            sorted = false;
        }
        if (how == 3 && compared) {
            // The change is refused, the error leaves the callable, and the
            // sort rethrows it.
            PT_EXPECT(inner == PROP_E_INVALIDARG, "a change during the sort answered " + Hex(inner));
            want = PROP_E_INVALIDARG;
            sorted = false;
        }
        if (how == 2 && compared && other_slot >= 0) {
            const Id o = pool_[size_t(other_slot)].id;
            if (o == s) {
                // Itself, through another slot: refused (caught inside the
                // callable, so the outer sort goes on).
                PT_EXPECT(inner == PROP_E_INVALIDARG, "a sort of the container being sorted answered " + Hex(inner));
            } else {
                Answer(inner, PROP_S_OK);
                TakeOrder(o, H(o), other_list, other_before, true);
            }
        }
        Answer(r, want);
        TakeOrder(s, seq.handle(), list, before, sorted);
    }

    // Calls on null (moved-from) handles: refused, nothing else changes.
    void NullCalls()
    {
        int found[kPool];
        int n = 0;
        for (size_t i = 0; i < kPool; ++i)
            if (Holds(i) && pool_[i].id == kNull)
                found[n++] = int(i);
        if (n == 0)
            return;
        const size_t i = size_t(found[Pick(uint64_t(n))]);
        Note("a call on a null handle");
        const PropResult r = Try([&] {
            std::visit(
                [](auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (std::is_same_v<T, pt::Value>)
                        x.set(int32_t(1));
                    else if constexpr (std::is_same_v<T, pt::Record>)
                        (void)x.size();
                    else if constexpr (!std::is_same_v<T, std::monostate>)
                        x.push_back(pt::Record::adopt(nullptr));
                },
                pool_[i].h);
        });
        Answer(r, PROP_E_INVALIDHANDLE);
    }

    // dump() of an object the pool holds: it answers, and says what its
    // clone says (checked in Clone); here, any handle of the pool.
    void Dump()
    {
        const int s = AnySlot();
        if (s < 0 || pool_[size_t(s)].id == kNull)
            return;
        Note("dump");
        std::string text;
        Answer(Try([&] {
                   std::visit(
                       [&](const auto& x) {
                           if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::monostate>)
                               text = pt::dump(x);
                       },
                       pool_[size_t(s)].h);
               }),
               PROP_S_OK);
        PT_EXPECT(!text.empty(), "an empty dump");
        if (text.find("(printed at line") != std::string::npos)
            Note("dump, an object held again");
        std::ostringstream os;
        bool one_line = false; // a value that holds no record, list or array
        std::visit(
            [&](const auto& x) {
                using T = std::decay_t<decltype(x)>;
                if constexpr (!std::is_same_v<T, std::monostate>) {
                    os << x;
                    if constexpr (std::is_same_v<T, pt::Value>) {
                        PropValueRecord rec{};
                        one_line = PropValue_GetValue(x.handle(), &rec) != PROP_S_OK ||
                                   (rec.type != PROP_TYPE_RECORD_COPY && rec.type != PROP_TYPE_LIST_COPY &&
                                    rec.type != PROP_TYPE_ARRAY_COPY);
                    }
                }
            },
            pool_[size_t(s)].h);
        PT_EXPECT(os.str() == (one_line ? text.substr(0, text.size() - 1) : text),
                  "operator<< prints otherwise than dump");
        PT_EXPECT(PrintedByC(pool_[size_t(s)].h) == text, "PropTyped_Print prints otherwise than dump");
    }

    // What PropTyped_Print writes for the object, through one file kept for
    // the run (rewound each time: only the bytes written are read).
    std::string PrintedByC(const Handle& h)
    {
        PropHandle object = nullptr;
        std::visit(
            [&](const auto& x) {
                if constexpr (!std::is_same_v<std::decay_t<decltype(x)>, std::monostate>)
                    object = x.handle();
            },
            h);
        if (!print_file_)
            print_file_ = std::make_unique<proptest::ScratchFile>();
        if (!print_file_->get())
            return "(no file to print into)";
        std::rewind(print_file_->get());
        const PropResult r = PropTyped_Print(print_file_->get(), object);
        if (r != PROP_S_OK)
            return "(PropTyped_Print answered " + std::to_string(r) + ")";
        std::string out;
        if (!print_file_->ReadWritten(out))
            return "(the text could not be read back)";
        return out;
    }

    // Two pictures alike once every "printed at line" reference is drawn
    // out. Pictures too large to draw out (a million lines: the copy of such
    // a structure is as large) are not compared.
    static bool SamePicture(const std::string& a, const std::string& b)
    {
        if (a == b)
            return true;
        const auto ea = proptest::ExpandDump(a);
        const auto eb = proptest::ExpandDump(b);
        return !ea || !eb || *ea == *eb;
    }

    // Deep equality in the model, as equal() is documented: values of the
    // same id and size with the same bytes (an empty value equal to any
    // empty one), private copies compared deeply, shared ones by identity;
    // records of the same mode and keys (null ones too) with equal values;
    // lists and arrays of the same length with equal items; null equal only
    // to null. The model has no cycles, so plain recursion ends.
    bool ModelEqual(Id a, Id b) const
    {
        if (a == b)
            return true;
        if (a == kNull || b == kNull)
            return false;
        const Object& x = model_.Get(a);
        const Object& y = model_.Get(b);
        if (x.kind != y.kind)
            return false;
        switch (x.kind) {
        case Kind::Value: {
            const ValueState& p = x.v;
            const ValueState& q = y.v;
            if (p.type != q.type)
                return false;
            if (p.type == PROP_TYPE_EMPTY)
                return true;
            if (p.size != q.size)
                return false;
            switch (StorageOf(p.type)) {
            case Storage::Empty: return true;
            case Storage::Inline: return std::memcmp(p.data.data(), q.data.data(), size_t(p.size)) == 0;
            case Storage::Heap:
                if (!p.has_buffer || !q.has_buffer)
                    return p.has_buffer == q.has_buffer;
                return p.heap.size() >= p.size && q.heap.size() >= p.size &&
                       std::equal(p.heap.begin(), p.heap.begin() + std::ptrdiff_t(p.size), q.heap.begin());
            case Storage::Copied: return ModelEqual(p.held, q.held);
            case Storage::Shared: return p.held == q.held;
            }
            return false;
        }
        case Kind::Record: {
            if (x.r.fixed != y.r.fixed)
                return false;
            const std::vector<uint64_t> keys = model_.RecordKeys(a);
            if (model_.RecordKeys(b) != keys)
                return false;
            for (uint64_t k : keys)
                if (!ModelEqual(Held(a, k), Held(b, k)))
                    return false;
            return true;
        }
        default: {
            const std::vector<Id> p = model_.Items(a);
            const std::vector<Id> q = model_.Items(b);
            if (p.size() != q.size())
                return false;
            for (size_t i = 0; i < p.size(); ++i)
                if (!ModelEqual(p[i], q[i]))
                    return false;
            return true;
        }
        }
    }

    // equal() of a value holding an object and a value made here to hold
    // another object of the pool (or the same one) the same way: shared
    // ones are equal only for the same object, copies when the objects are.
    // False when the slot holds no such value.
    bool TwinEqual(size_t a)
    {
        const Id v = pool_[a].id;
        if (v == kNull || KindOf(v) != Kind::Value)
            return false;
        const ValueState& s = model_.Get(v).v;
        const Storage st = StorageOf(s.type);
        if ((st != Storage::Shared && st != Storage::Copied) || s.held == kNull)
            return false;
        const Kind kind = KindOf(s.held);
        const int o = SlotOf(kind);
        if (o < 0 || (st == Storage::Copied && Crowded()))
            return false;
        const Id other = pool_[size_t(o)].id;
        Note(st == Storage::Shared ? "equal, a twin sharing another object" : "equal, a twin copying another object");
        bool got = false;
        Answer(Try([&] {
                   pt::Value twin;
                   std::visit(
                       [&](const auto& x) {
                           using T = std::decay_t<decltype(x)>;
                           if constexpr (!std::is_same_v<T, std::monostate>) {
                               if (st == Storage::Shared)
                                   twin.set(pt::shared(x), s.type);
                               else if constexpr (!std::is_same_v<T, pt::Value>)
                                   twin.set(x);
                           }
                       },
                       pool_[size_t(o)].h);
                   got = pt::equal(As<pt::Value>(a), twin);
               }),
               PROP_S_OK);
        const bool want = st == Storage::Shared ? s.held == other : ModelEqual(s.held, other);
        PT_EXPECT(got == want, std::string("equal() of a twin answers ") + (got ? "true" : "false"));
        return true;
    }

    // equal() of two handles of one kind (null ones, and one with itself,
    // too), against the model; equal objects dump alike.
    void Equal()
    {
        if (Byte() % 3 == 0) {
            // A value holding an object, when the pool has one, for a twin.
            int holders[kPool];
            int k = 0;
            for (size_t i = 0; i < kPool; ++i)
                if (Holds(i) && KindOfSlot(i) == Kind::Value && pool_[i].id != kNull &&
                    StorageOf(model_.Get(pool_[i].id).v.type) != Storage::Inline)
                    holders[k++] = int(i);
            if (k > 0 && TwinEqual(size_t(holders[Pick(uint64_t(k))])))
                return;
        }
        const int a = AnySlot();
        if (a < 0)
            return;
        const int b = SlotOf(KindOfSlot(size_t(a)), true);
        Note("equal");
        bool got = false;
        bool reverse = false;
        Answer(Try([&] {
                   std::visit(
                       [&](const auto& x) {
                           using T = std::decay_t<decltype(x)>;
                           if constexpr (!std::is_same_v<T, std::monostate>) {
                               const T& y = As<T>(size_t(b));
                               got = pt::equal(x, y);
                               reverse = pt::equal(y, x);
                           }
                       },
                       pool_[size_t(a)].h);
               }),
               PROP_S_OK);
        const Id ia = pool_[size_t(a)].id;
        const Id ib = pool_[size_t(b)].id;
        PT_EXPECT(got == reverse, "equal() is not symmetric");
        PT_EXPECT(got == ModelEqual(ia, ib), std::string("equal() answers ") + (got ? "true" : "false"));
        if (got && ia != kNull && ib != kNull) {
            std::string da, db;
            std::visit(
                [&](const auto& x) {
                    using T = std::decay_t<decltype(x)>;
                    if constexpr (!std::is_same_v<T, std::monostate>) {
                        da = pt::dump(x);
                        db = pt::dump(As<T>(size_t(b)));
                    }
                },
                pool_[size_t(a)].h);
            PT_EXPECT(SamePicture(da, db), "equal objects dump otherwise");
        }
    }

    void Step() override
    {
        const uint8_t op = Byte();
        int slot = -1;
        switch (op % 26) {
        case 0: Create(Kind::Value); break;
        case 1:
            if (Byte() % 8 == 0)
                RecordsFromEntries();
            else
                Create(Kind::Record);
            break;
        case 2: Create(Kind::List); break;
        case 3: Create(Kind::Array); break;
        case 4:
        case 5: Handles(); break;
        case 6: DropSlot(); break;
        case 7:
        case 8:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueSet(size_t(slot));
            break;
        case 9:
            if ((slot = Need(Kind::Value)) >= 0)
                ValueRead(size_t(slot));
            break;
        case 10:
            if ((slot = Need(Kind::Value)) >= 0) {
                if (Byte() % 2) {
                    Note("Value::clear");
                    const Id v = pool_[size_t(slot)].id;
                    Answer(Try([&] { As<pt::Value>(size_t(slot)).clear(); }), Want(model_.ValueClear(v)));
                } else {
                    Clone<pt::Value>(size_t(slot));
                }
            }
            break;
        case 11:
        case 12:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordSet(size_t(slot));
            break;
        case 13:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordPut(size_t(slot));
            break;
        case 14:
        case 15:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordRead(size_t(slot));
            break;
        case 16:
            if ((slot = Need(Kind::Record)) >= 0)
                RecordOther(size_t(slot));
            break;
        case 17:
        case 18:
        case 19:
            if ((slot = Need(Kind::List)) >= 0)
                SeqOp<pt::List>(size_t(slot));
            break;
        case 20:
        case 21:
            if ((slot = Need(Kind::Array)) >= 0)
                SeqOp<pt::Array>(size_t(slot));
            break;
        case 22: NullCalls(); break;
        case 23:
        case 24: Equal(); break;
        default: Dump(); break;
        }
    }

    void DropPool() override
    {
        for (size_t i = 0; i < kPool; ++i) {
            Slot old = std::move(pool_[i]);
            pool_[i] = Slot{};
            Drop(std::move(old));
        }
    }

    uint64_t buffered_clones_ = 0; // clones of sources with buffers, for the failing ones
    uint64_t buffered_sets_ = 0;   // stores of copies of such sources, likewise
    std::string reading_key_; // "key K" while a record's value is read
    std::array<Slot, kPool> pool_{};
    std::unique_ptr<proptest::ScratchFile> print_file_; // for PrintedByC
};

} // namespace

Outcome RunLayer(const uint8_t* data, size_t size, const Options& options)
{
    return LayerRunner(data, size, options).Go();
}

} // namespace ptmodel
