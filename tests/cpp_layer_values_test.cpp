// The C++ layer never hands back another value than the one stored without an
// error: object reads of shared handles check the kind, equality of inline
// content reads only the content, records made from entries own their
// values, sequence iterators keep their container alive, and text is stored
// as text of its width.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "proptree_typed.h"
#include "support/test_util.h"

namespace pt = proptree;

namespace {

enum class Kind { value, record, list, array };

const char* Words(Kind k)
{
    switch (k) {
    case Kind::value: return "a value";
    case Kind::record: return "a record";
    case Kind::list: return "a list";
    case Kind::array: return "an array";
    }
    return "?";
}

// "list", as a shared one is named.
const char* Noun(Kind k)
{
    switch (k) {
    case Kind::value: return "value";
    case Kind::record: return "record";
    case Kind::list: return "list";
    case Kind::array: return "array";
    }
    return "?";
}

// A value sharing a new object of `held` under `id`, and the object's handle.
pt::Value Sharing(Kind held, std::int32_t id, PropHandle* object)
{
    pt::Value v;
    switch (held) {
    case Kind::value: {
        pt::Value o;
        o.set(1);
        v.set(pt::shared(o), id);
        *object = o.handle();
        break;
    }
    case Kind::record: {
        pt::Record o{{1, 2}};
        v.set(pt::shared(o), id);
        *object = o.handle();
        break;
    }
    case Kind::list: {
        pt::List o{pt::Record{}};
        v.set(pt::shared(o), id);
        *object = o.handle();
        break;
    }
    case Kind::array: {
        pt::Array o{pt::Record{}};
        v.set(pt::shared(o), id);
        *object = o.handle();
        break;
    }
    }
    return v;
}

// get<T>() of `v`: "ok" with the handle read, or the error's code and text.
struct Read {
    bool ok = false;
    PropHandle got = nullptr;
    PropResult code = PROP_S_OK;
    std::string what;
};

template <class T, class F>
Read Try(F&& read)
{
    Read r;
    try {
        const T x = read();
        r.ok = true;
        r.got = x.handle();
    } catch (const pt::error& e) {
        r.code = e.code();
        r.what = e.what();
    }
    return r;
}

} // namespace

// Every kind shared under each shared id, read as each kind through
// Value::get and Record::get: the read succeeds exactly for the kind held,
// as the typed C helpers answer, and otherwise names what the value holds.
TEST(CppLayerValues, ObjectReadsOfASharedHandleCheckItsKind)
{
    const Kind kinds[] = {Kind::value, Kind::record, Kind::list, Kind::array};
    for (const std::int32_t id : {PROP_TYPE_SHARED_17, PROP_TYPE_SHARED_19, PROP_TYPE_SHARED_20}) {
        for (const Kind held : kinds) {
            PropHandle object = nullptr;
            const pt::Value v = Sharing(held, id, &object);
            pt::Record holder;
            holder.put(7, v);
            for (const Kind want : {Kind::record, Kind::list, Kind::array}) {
                const std::string what = std::string(Words(want)) + " read from id " + std::to_string(id) +
                                         " sharing " + Words(held);
                Read direct, keyed;
                PropHandle typed = nullptr;
                PropResult typed_r = PROP_S_OK;
                switch (want) {
                case Kind::record:
                    direct = Try<pt::Record>([&] { return v.get<pt::Record>(); });
                    keyed = Try<pt::Record>([&] { return holder.get<pt::Record>(7); });
                    typed_r = PropTyped_GetRecord(v.handle(), &typed);
                    break;
                case Kind::list:
                    direct = Try<pt::List>([&] { return v.get<pt::List>(); });
                    keyed = Try<pt::List>([&] { return holder.get<pt::List>(7); });
                    typed_r = PropTyped_GetList(v.handle(), &typed);
                    break;
                default:
                    direct = Try<pt::Array>([&] { return v.get<pt::Array>(); });
                    keyed = Try<pt::Array>([&] { return holder.get<pt::Array>(7); });
                    typed_r = PropTyped_GetArray(v.handle(), &typed);
                    break;
                }
                EXPECT_EQ(PROP_SUCCEEDED(typed_r), want == held) << what << " by the typed helper";
                for (const Read* r : {&direct, &keyed}) {
                    if (want == held) {
                        EXPECT_TRUE(r->ok) << what << ": " << r->what;
                        EXPECT_EQ(r->got, object) << what;
                    } else {
                        EXPECT_FALSE(r->ok) << what;
                        EXPECT_EQ(r->code, PROP_E_INVALIDARG) << what;
                        const std::string says = std::string("holds a shared ") + Noun(held) + " (id " +
                                                 std::to_string(id) + "), not " + Words(want);
                        EXPECT_NE(r->what.find(says), std::string::npos) << what << ": " << r->what;
                    }
                }
                if (want != held) {
                    EXPECT_NE(keyed.what.find("key 7"), std::string::npos) << what << ": " << keyed.what;
                }
            }
        }
    }
}

// The bytes of the 16-byte data area past the content's size may be written
// through PropValue_GetBuffer; a copy keeps only `size` bytes. Equality
// compares the content and nothing past it, at the top and inside records.
TEST(CppLayerValues, EqualityOfInlineContentComparesItsSizeOnly)
{
    struct Three {
        std::uint8_t b[3];
    };
    struct Case {
        const char* what;
        std::function<void(pt::Value&)> set;
    };
    const std::vector<Case> cases = {
        {"bool (id 1, 1 byte)", [](pt::Value& v) { v.set(true); }},
        {"int32_t (id 3, 4 bytes)", [](pt::Value& v) { v.set(std::int32_t{-7}); }},
        {"double (id 9, 8 bytes)", [](pt::Value& v) { v.set(2.5); }},
        {"a 3-byte struct (id 18)", [](pt::Value& v) { v.set(Three{{1, 2, 3}}); }},
        {"int under id 15 (4 bytes)", [](pt::Value& v) { v.set(std::int32_t{9}, PROP_TYPE_INLINE8_15); }},
    };
    for (const Case& c : cases) {
        pt::Value v;
        c.set(v);
        const std::uint64_t size = v.size();
        ASSERT_LT(size, 16u) << c.what;
        void* p = nullptr;
        ASSERT_EQ(PropValue_GetBuffer(v.handle(), &p), PROP_S_OK);
        unsigned char* data = static_cast<unsigned char*>(p);
        std::memset(data + size, 0xEE, static_cast<std::size_t>(16 - size));
        const pt::Value copy = v.clone();
        EXPECT_TRUE(pt::equal(v, copy)) << c.what;
        EXPECT_TRUE(pt::equal(copy, v)) << c.what;

        pt::Record r;
        r.put(1, v);
        const pt::Record r_copy = r.clone();
        EXPECT_TRUE(pt::equal(r, r_copy)) << c.what << ", in a record";

        data[size - 1] ^= 0x01u; // the content's last byte: a real difference
        EXPECT_FALSE(pt::equal(v, copy)) << c.what;
        EXPECT_FALSE(pt::equal(r, r_copy)) << c.what << ", in a record";
    }
}

// One entry, or one list of them, making several records: each record gets a
// value object of its own, as set() would store, in both modes and by both
// ways of making an initializer list.
TEST(CppLayerValues, EntriesGiveEachRecordValuesOfItsOwn)
{
    const pt::Record::entry e{1, 5};
    pt::Record a{e};
    pt::Record b{e};
    a.at(1).set(6);
    EXPECT_EQ(b.get<int>(1), 5);
    EXPECT_EQ(e.value.get<int>(), 5);
    EXPECT_NE(a.at(1).handle(), b.at(1).handle());
    EXPECT_NE(a.at(1).handle(), e.value.handle());

    const std::initializer_list<pt::Record::entry> entries = {{1, "Ada"}, {2, 1815}, {3, pt::List{}}};
    const std::vector<pt::Record> made = {pt::Record(entries), pt::Record(entries), pt::Record::fixed(entries),
                                          pt::Record::fixed(entries)};
    made[0].at(1).set("changed");
    made[2].at(2).set(0);
    made[1].get<pt::List>(3).push_back(pt::Record{});
    EXPECT_EQ(made[1].get<std::string>(1), "Ada");
    EXPECT_EQ(made[3].get<std::string>(1), "Ada");
    EXPECT_EQ(made[0].get<int>(2), 1815);
    EXPECT_EQ(made[3].get<int>(2), 1815);
    EXPECT_EQ(made[0].get<pt::List>(3).size(), 0u);
    EXPECT_EQ(made[1].get<pt::List>(3).size(), 1u);
    for (const auto& entry : entries) {
        for (std::size_t i = 0; i < made.size(); ++i) {
            EXPECT_NE(made[i].at(entry.key).handle(), entry.value.handle()) << "record " << i << ", key " << entry.key;
            for (std::size_t j = i + 1; j < made.size(); ++j)
                EXPECT_NE(made[i].at(entry.key).handle(), made[j].at(entry.key).handle())
                    << "records " << i << " and " << j << ", key " << entry.key;
        }
    }
    // Each record holds its values alone once the entries are gone.
    const pt::Record alone{{4, 4.5}};
    EXPECT_EQ(proptest::RefCount(alone.at(4).handle()), 2); // the record's, and at()'s Value
}

// A walk over a List or an Array whose handle is reassigned or dropped
// meanwhile goes on over the object it began on, to its end, and gives back
// its items; the object goes once the last iterator does.
template <class Seq>
void WalkWhileTheContainerGoes(const char* kind)
{
    const pt::Record items[] = {pt::Record{{0, 0}}, pt::Record{{0, 1}}, pt::Record{{0, 2}}};
    {
        Seq s{items[0], items[1], items[2]};
        std::size_t i = 0;
        for (pt::Record x : s) {
            s = Seq{};
            ASSERT_LT(i, 3u) << kind;
            EXPECT_EQ(x, items[i]) << kind << ", item " << i;
            ++i;
        }
        EXPECT_EQ(i, 3u) << kind;
        EXPECT_EQ(s.size(), 0u) << kind;
    }
    {
        std::optional<Seq> s{Seq{items[0], items[1], items[2]}};
        const PropHandle object = s->handle();
        auto it = s->begin();
        const auto end = s->end();
        s.reset();
        EXPECT_EQ(proptest::RefCount(object), 2) << kind << ": the two iterators hold it";
        std::vector<PropHandle> walked;
        for (; it != end; ++it)
            walked.push_back((*it).handle());
        EXPECT_EQ(walked, (std::vector<PropHandle>{items[0].handle(), items[1].handle(), items[2].handle()}))
            << kind;
    }
    for (const pt::Record& r : items)
        EXPECT_EQ(proptest::RefCount(r.handle()), 1) << kind << ": the container gave its items back";
}

TEST(CppLayerValues, SequenceIteratorsKeepTheirContainerAlive)
{
    WalkWhileTheContainerGoes<pt::List>("List");
    WalkWhileTheContainerGoes<pt::Array>("Array");
}

// Text of each width the layer stores: 8-bit text under id 12, 16-bit text
// (char16_t, and wchar_t where it is 16 bits) under id 13, each with its
// terminator; other widths do not compile (tests/layer_refusals.cpp).
TEST(CppLayerValues, TextIsStoredAsTextOfItsWidth)
{
    pt::Value v;
    v.set(u8"ab");
    EXPECT_EQ(v.type(), PROP_TYPE_STRING);
    EXPECT_EQ(v.size(), 3u);
    EXPECT_EQ(v.get<std::string>(), "ab");
    v.set(u"ab");
    EXPECT_EQ(v.type(), PROP_TYPE_WSTRING);
    EXPECT_EQ(v.get<std::u16string>(), u"ab");
#if WCHAR_MAX <= 0xFFFF
    const wchar_t* text = L"wide";
    const std::wstring wide(L"ab\u00e9");
    for (const auto& c : {std::make_pair(std::function<void()>([&] { v.set(L"wide"); }), std::u16string(u"wide")),
                          std::make_pair(std::function<void()>([&] { v.set(text); }), std::u16string(u"wide")),
                          std::make_pair(std::function<void()>([&] { v.set(wide); }), std::u16string(u"ab\u00e9"))}) {
        v.clear();
        c.first();
        EXPECT_EQ(v.type(), PROP_TYPE_WSTRING);
        EXPECT_EQ(v.size(), (c.second.size() + 1) * 2);
        EXPECT_EQ(v.get<std::u16string>(), c.second);
    }
    EXPECT_THROW(v.set(static_cast<const wchar_t*>(nullptr)), pt::error);
#endif
}
