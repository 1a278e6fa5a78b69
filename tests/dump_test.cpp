// dump() draws each object once: a structure that reaches one record along
// many paths prints in lines that grow with its distinct objects, not with
// its paths, and every later place names the line the object was printed on
// (checked by drawing those places out again: the result is what a copy of
// the structure dumps as). And its text is UTF-8: strings as stored where
// they are well-formed, everything else escaped in the string's own units,
// so that the escapes give back exactly what was stored.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "proptree.hpp"
#include "support/dump_text.h"

namespace pt = proptree;

namespace {

// A list whose items are one record pushed twice; the record holds a list
// of its own, reached through the held list's handle, filled the same way,
// `levels` deep: 2^levels paths to the bottom, 2 * levels + 1 objects.
pt::List Doubling(int levels)
{
    pt::List top;
    pt::List at = top;
    for (int i = 0; i < levels; ++i) {
        pt::Record r{{0, pt::List{}}, {1, i}};
        at.push_back(r);
        at.push_back(r);
        at = r.get<pt::List>(0);
    }
    return top;
}

// A line of the picture at `depth`: indented two spaces a level up to 16,
// deeper ones naming their depth.
std::string Line(std::size_t depth, const std::string& text)
{
    std::string line(2 * std::min<std::size_t>(depth, 16), ' ');
    if (depth > 16)
        line += "(depth " + std::to_string(depth) + ") ";
    return line + text + "\n";
}

std::size_t Lines(const std::string& text)
{
    std::size_t n = 0;
    for (const char c : text)
        n += c == '\n';
    return n;
}

TEST(Dump, AStructureOfSharedRecordsGrowsWithItsObjectsNotItsPaths)
{
    // At depth 30 a picture drawn along every path would take about 2^30
    // record lines (hundreds of gigabytes); drawn once per object, each
    // level takes four lines: the record, its two entries, the second item.
    const pt::List top = Doubling(30);
    const std::string picture = pt::dump(top);
    EXPECT_EQ(Lines(picture), 1u + 30u * 4u);
    EXPECT_LT(picture.size(), 8000u);
    std::string want = "list (2 items)\n";
    for (std::size_t d = 0; d < 30; ++d) {
        want += Line(2 * d + 1, "[0] record (map, 2 keys)");
        want += Line(2 * d + 2, d == 29 ? "0: list (0 items)" : "0: list (2 items)");
    }
    for (std::size_t d = 30; d-- > 0;) {
        want += Line(2 * d + 2, "1: " + std::to_string(d) + " (id 3)");
        want += Line(2 * d + 1, "[1] record (printed at line " + std::to_string(2 + 2 * d) +
                                    ": held again, not repeated)");
    }
    EXPECT_EQ(picture, want);
    // The outermost second item names the first record's line.
    EXPECT_NE(picture.find("\n  [1] record (printed at line 2: held again, not repeated)\n"), std::string::npos);
    // A copy holds the record once per place: drawn out, the references give
    // the copy's picture (kept small here: 2^8 records).
    const pt::List small = Doubling(8);
    const std::string copied = pt::dump(small.clone());
    EXPECT_EQ(Lines(copied), 1u + 3u * ((1u << 9) - 2u));
    EXPECT_EQ(proptest::ExpandDump(pt::dump(small)), copied);
}

// One record in two lists of one record, in an array twice, in a value: each
// later place names the first, whatever kind of container holds it.
TEST(Dump, EveryLaterPlaceNamesTheFirst)
{
    const pt::Record leaf{{0, "x"}};
    pt::Record r{{1, pt::List{}}, {2, pt::List{}}};
    r.get<pt::List>(1).push_back(leaf); // into the lists r holds, not copies
    r.get<pt::List>(2).push_back(leaf);
    r.get<pt::List>(2).push_back(pt::Record::adopt(nullptr));
    pt::Array array;
    array.push_back(r);
    array.push_back(r);
    EXPECT_EQ(pt::dump(array), "array (2 items)\n"
                               "  [0] record (map, 2 keys)\n"
                               "    1: list (1 item)\n"
                               "      [0] record (map, 1 key)\n"
                               "        0: \"x\"\n"
                               "    2: list (2 items)\n"
                               "      [0] record (printed at line 4: held again, not repeated)\n"
                               "      [1] null\n"
                               "  [1] record (printed at line 2: held again, not repeated)\n");
    EXPECT_EQ(proptest::ExpandDump(pt::dump(array)), pt::dump(array.clone()));
    // Each dump counts afresh: the same object, dumped again, is drawn again.
    EXPECT_EQ(pt::dump(array), pt::dump(array));
    const pt::List held = r.get<pt::List>(2);
    EXPECT_EQ(pt::dump(held), "list (2 items)\n"
                              "  [0] record (map, 1 key)\n"
                              "    0: \"x\"\n"
                              "  [1] null\n");
}

// Random lists of records that share items at every level (no cycles):
// drawn out, each picture is its copy's.
TEST(Dump, DrawnOutReferencesGiveTheCopysPicture)
{
    std::size_t compared = 0;
    for (std::uint32_t seed = 1; seed <= 200; ++seed) {
        std::mt19937 rng(seed);
        std::vector<pt::Record> made;
        pt::List top;
        std::vector<pt::List> open{top};
        for (int step = 0; step < 40; ++step) {
            pt::List& into = open[rng() % open.size()];
            if (!made.empty() && rng() % 3 == 0) {
                into.push_back(made[rng() % made.size()]); // may be an ancestor: not here
                const std::string text = pt::dump(top);
                if (text.find("a cycle") != std::string::npos) {
                    into.erase(into.size() - 1);
                }
                continue;
            }
            pt::Record r{{0, int(step)}, {1, pt::List{}}};
            made.push_back(r);
            into.push_back(r);
            open.push_back(r.get<pt::List>(1));
        }
        const std::string text = pt::dump(top);
        ASSERT_EQ(text.find("a cycle"), std::string::npos);
        const auto expanded = proptest::ExpandDump(text);
        if (!expanded)
            continue; // too many paths to draw out
        EXPECT_EQ(*expanded, pt::dump(top.clone())) << "seed " << seed << "\n" << text;
        compared += text.find("(printed at line") != std::string::npos;
    }
    EXPECT_GE(compared, 100u) << "too few structures that hold a record twice were drawn out";
}

// ---- text -------------------------------------------------------------------

template <std::size_t N>
std::string Bytes(const char (&s)[N])
{
    return std::string(s, N - 1);
}

TEST(Dump, EightBitStringsAreUtf8OrEscapedByteByByte)
{
    const struct {
        const char* what;
        std::string stored;
        const char* want;
    } cases[] = {
        {"ASCII", "Ada", "\"Ada\""},
        {"C's escapes", "a\"b\\c\nd\te", "\"a\\\"b\\\\c\\nd\\te\""},
        {"C0 controls and DEL", Bytes("\x01\x1f\x7f\x1b[0m"), "\"\\x01\\x1f\\x7f\\x1b[0m\""},
        {"a zero byte", Bytes("a\0b"), "\"a\\x00b\""},
        {"two-byte UTF-8", "caf\xc3\xa9 \xc2\xa0", "\"caf\xc3\xa9 \xc2\xa0\""},
        {"three and four bytes", "\xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd", "\"\xe2\x82\xac \xf0\x9f\x98\x80 \xef\xbf\xbd\""},
        {"the last code point", "\xf4\x8f\xbf\xbf", "\"\xf4\x8f\xbf\xbf\""},
        {"C1 controls", "\xc2\x80\xc2\x85\xc2\x9f", "\"\\xc2\\x80\\xc2\\x85\\xc2\\x9f\""},
        {"Latin-1", "caf\xe9", "\"caf\\xe9\""},
        {"a stray continuation byte", "\xe2\x82\xac\x80", "\"\xe2\x82\xac\\x80\""},
        {"a sequence cut short", "\xe2\x82x", "\"\\xe2\\x82x\""},
        {"a sequence cut by the end", "x\xf0\x9f\x98", "\"x\\xf0\\x9f\\x98\""},
        {"overlong forms", "\xc0\x80\xc1\xbf\xe0\x9f\xbf\xf0\x8f\xbf\xbf",
         "\"\\xc0\\x80\\xc1\\xbf\\xe0\\x9f\\xbf\\xf0\\x8f\\xbf\\xbf\""},
        {"an encoded surrogate", "\xed\xa0\x80", "\"\\xed\\xa0\\x80\""},
        {"above U+10FFFF", "\xf4\x90\x80\x80\xf5\xff", "\"\\xf4\\x90\\x80\\x80\\xf5\\xff\""},
    };
    for (const auto& c : cases) {
        pt::Value v;
        v.set(c.stored);
        EXPECT_EQ(pt::dump(v), std::string(c.want) + "\n") << c.what;
    }
}

TEST(Dump, SixteenBitStringsAreUtf8OrEscapedUnitByUnit)
{
    const struct {
        const char* what;
        std::u16string stored;
        const char* want;
    } cases[] = {
        {"ASCII", u"Ada", "u\"Ada\""},
        {"C's escapes", u"a\"b\\c\nd\te", "u\"a\\\"b\\\\c\\nd\\te\""},
        {"controls", std::u16string(u"\x01\x7f\x00x", 4), "u\"\\u0001\\u007f\\u0000x\""},
        {"C1 controls", u"\x80\x9f", "u\"\\u0080\\u009f\""},
        {"Latin-1 and beyond", u"L\u00f6 \u00a0\u20ac\ufffd", "u\"L\xc3\xb6 \xc2\xa0\xe2\x82\xac\xef\xbf\xbd\""},
        {"a surrogate pair", u"\U0001F600", "u\"\xf0\x9f\x98\x80\""},
        {"the last code point", u"\U0010FFFF", "u\"\xf4\x8f\xbf\xbf\""},
        {"a lone high surrogate", std::u16string{0xd800, u'a'}, "u\"\\ud800a\""},
        {"a lone low surrogate", std::u16string{u'a', 0xdc00}, "u\"a\\udc00\""},
        {"a high surrogate at the end", std::u16string{u'a', 0xdbff}, "u\"a\\udbff\""},
        {"a pair the wrong way round", std::u16string{0xdc00, 0xd800}, "u\"\\udc00\\ud800\""},
        {"two highs, then a low", std::u16string{0xd83d, 0xd83d, 0xde00}, "u\"\\ud83d\xf0\x9f\x98\x80\""},
    };
    for (const auto& c : cases) {
        pt::Value v;
        v.set(c.stored);
        EXPECT_EQ(pt::dump(v), std::string(c.want) + "\n") << c.what;
    }
}

// The picture's own decoding of a quoted string: escapes give units back,
// other text is UTF-8 (code points, as 16-bit units for u"..."). Answers
// false where the text is not what the escaping rules can write: a raw
// control character, malformed UTF-8, an unknown escape.
bool Unquote(const std::string& q, bool wide, std::u16string& out)
{
    std::size_t i = wide ? 2 : 1;
    if (q.size() < i + 1 || q.back() != '"')
        return false;
    const std::size_t end = q.size() - 1;
    while (i < end) {
        const auto c = static_cast<unsigned char>(q[i]);
        if (c == '\\') {
            const char e = q[i + 1];
            if (e == '"' || e == '\\') {
                out += char16_t(e);
                i += 2;
            } else if (e == 'n' || e == 't') {
                out += e == 'n' ? u'\n' : u'\t';
                i += 2;
            } else if (e == (wide ? 'u' : 'x')) {
                const std::size_t n = wide ? 4 : 2;
                out += char16_t(std::stoul(q.substr(i + 2, n), nullptr, 16));
                i += 2 + n;
            } else {
                return false;
            }
        } else if (c < 0x20 || c == 0x7f || c == '"') {
            return false;
        } else if (c < 0x80) {
            out += char16_t(c);
            ++i;
        } else {
            const std::size_t len = c >= 0xf0 ? 4 : c >= 0xe0 ? 3 : c >= 0xc2 ? 2 : 0;
            if (len == 0 || i + len > end)
                return false;
            std::uint32_t cp = c & (0x7fu >> len);
            for (std::size_t k = 1; k < len; ++k) {
                const auto b = static_cast<unsigned char>(q[i + k]);
                if ((b & 0xc0) != 0x80)
                    return false;
                cp = (cp << 6) | (b & 0x3fu);
            }
            const std::uint32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
            if (cp < least[len] || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff) || cp <= 0x9f)
                return false; // overlong, out of range, a surrogate, or a control that should be escaped
            if (!wide) {
                for (std::size_t k = 0; k < len; ++k)
                    out += char16_t(static_cast<unsigned char>(q[i + k]));
            } else if (cp >= 0x10000) {
                out += char16_t(0xd800 + ((cp - 0x10000) >> 10));
                out += char16_t(0xdc00 + ((cp - 0x10000) & 0x3ff));
            } else {
                out += char16_t(cp);
            }
            i += len;
        }
    }
    return true;
}

// Random strings, of bytes and of units drawn mostly from the awkward ones:
// the picture is text the decoding above accepts, and gives back exactly
// the string stored.
TEST(Dump, EscapedTextGivesBackWhatWasStored)
{
    std::mt19937 rng(11);
    const unsigned char bytes[] = {'a', '"', '\\', '\n', '\t', 0, 1, 0x7f, 0x80, 0x9f, 0xa0, 0xbf, 0xc0, 0xc2,
                                   0xdf, 0xe0, 0xed, 0xef, 0xf0, 0xf4, 0xf5, 0xff};
    const char16_t units[] = {u'a', u'"', u'\\', u'\n', 0, 0x1f, 0x7f, 0x80, 0x9f, 0xa0, 0x7ff, 0x800,
                              0xd7ff, 0xd800, 0xdbff, 0xdc00, 0xdfff, 0xe000, 0xfffe, 0xffff};
    for (int round = 0; round < 3000; ++round) {
        std::string s;
        std::u16string w;
        const std::size_t n = rng() % 12;
        for (std::size_t i = 0; i < n; ++i) {
            s += rng() % 4 == 0 ? char(rng()) : char(bytes[rng() % sizeof bytes]);
            w += rng() % 4 == 0 ? char16_t(rng()) : units[rng() % (sizeof units / sizeof units[0])];
        }
        pt::Value v;
        v.set(s);
        std::string picture = pt::dump(v);
        picture.pop_back();
        std::u16string back;
        ASSERT_TRUE(Unquote(picture, false, back)) << picture;
        std::u16string stored;
        for (const char c : s)
            stored += char16_t(static_cast<unsigned char>(c));
        ASSERT_EQ(back, stored) << picture;
        v.set(w);
        picture = pt::dump(v);
        picture.pop_back();
        back.clear();
        ASSERT_TRUE(Unquote(picture, true, back)) << picture;
        ASSERT_EQ(back, w) << picture;
    }
}

} // namespace
