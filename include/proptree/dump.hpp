// proptree::dump() and operator<<: the picture of a structure, its work stack
// and cycle naming. Uses value.hpp, record.hpp, sequence.hpp and the detail parts; nothing uses it.
#ifndef PROPTREE_DUMP_HPP
#define PROPTREE_DUMP_HPP

#include "detail/access.hpp"
#include "detail/kinds.hpp"
#include "detail/numbers.hpp"
#include "detail/text.hpp"
#include "sequence.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace proptree {

/**
 * @defgroup layer_dump Dump (proptree/dump.hpp)
 * @ingroup layer
 * @brief proptree::dump() and operator<<: a readable picture of a structure.
 * @{
 */

namespace detail {

// Past this depth the indentation stays and the line names its depth, so
// that the picture grows linearly with the number of objects however deep.
constexpr std::size_t dump_indent_levels = 16;

inline void hex_byte(std::string& out, unsigned b)
{
    static const char digits[] = "0123456789abcdef";
    out += digits[(b >> 4) & 0xFu];
    out += digits[b & 0xFu];
}

// The quote, the backslash, newline and tab as C writes them; other ASCII
// control characters escaped in the string's own units: `\xHH` for the
// bytes of 8-bit text, `\uHHHH` for the units of 16-bit text.
inline void ascii_char(std::string& out, unsigned c, bool wide)
{
    if (c == '"' || c == '\\') {
        out += '\\';
        out += static_cast<char>(c);
    } else if (c == '\n') {
        out += "\\n";
    } else if (c == '\t') {
        out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
        out += static_cast<char>(c);
    } else if (!wide) {
        out += "\\x";
        hex_byte(out, c);
    } else {
        out += "\\u00";
        hex_byte(out, c);
    }
}

// The length of the well-formed UTF-8 sequence at s (n bytes left, the first
// at least 0x80), 0 when there is none: no overlong form, no surrogate, nothing
// above U+10FFFF. `*cp` receives the code point.
inline std::size_t utf8_sequence(const unsigned char* s, std::size_t n, std::uint32_t* cp)
{
    const unsigned c = s[0];
    std::size_t len;
    unsigned lo = 0x80, hi = 0xBF; // the range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
        len = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0)
            lo = 0xA0;
        else if (c == 0xED)
            hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0)
            lo = 0x90;
        else if (c == 0xF4)
            hi = 0x8F;
    } else {
        return 0;
    }
    if (n < len || s[1] < lo || s[1] > hi)
        return 0;
    std::uint32_t v = c & (0x7Fu >> len);
    for (std::size_t i = 1; i < len; ++i) {
        if (i > 1 && (s[i] & 0xC0u) != 0x80u)
            return 0;
        v = (v << 6) | (s[i] & 0x3Fu);
    }
    *cp = v;
    return len;
}

inline void utf8_append(std::string& out, std::uint32_t cp)
{
    if (cp < 0x800) {
        out += static_cast<char>(0xC0u | (cp >> 6));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0u | (cp >> 12));
        out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
    } else {
        out += static_cast<char>(0xF0u | (cp >> 18));
        out += static_cast<char>(0x80u | ((cp >> 12) & 0x3Fu));
        out += static_cast<char>(0x80u | ((cp >> 6) & 0x3Fu));
    }
    out += static_cast<char>(0x80u | (cp & 0x3Fu));
}

// 8-bit text: well-formed UTF-8 as it is, except the C1 control characters
// (U+0080 to U+009F); they and every byte that begins no well-formed sequence
// as `\xHH`, byte by byte, so that the picture is valid UTF-8 and shows the
// bytes stored.
inline void quoted_bytes(std::string& out, std::string_view s)
{
    const auto* b = reinterpret_cast<const unsigned char*>(s.data());
    out += '"';
    for (std::size_t i = 0; i < s.size();) {
        if (b[i] < 0x80) {
            ascii_char(out, b[i++], false);
            continue;
        }
        std::uint32_t cp = 0;
        const std::size_t len = utf8_sequence(b + i, s.size() - i, &cp);
        if (len == 0 || cp <= 0x9F) {
            for (std::size_t k = 0; k < (len == 0 ? 1 : len); ++k) {
                out += "\\x";
                hex_byte(out, b[i + k]);
            }
            i += len == 0 ? 1 : len;
        } else {
            out.append(s.data() + i, len);
            i += len;
        }
    }
    out += '"';
}

// 16-bit text as UTF-8: surrogate pairs joined, the C1 control characters and
// lone surrogates as `\uHHHH`.
inline void quoted_units(std::string& out, std::u16string_view s)
{
    out += "u\"";
    for (std::size_t i = 0; i < s.size(); ++i) {
        const std::uint32_t c = s[i];
        if (c < 0x80) {
            ascii_char(out, c, true);
        } else if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
            utf8_append(out, 0x10000u + ((c - 0xD800u) << 10) + (s[i + 1] - 0xDC00u));
            ++i;
        } else if (c <= 0x9F || (c >= 0xD800 && c <= 0xDFFF)) {
            out += "\\u";
            hex_byte(out, c >> 8);
            hex_byte(out, c & 0xFFu);
        } else {
            utf8_append(out, c);
        }
    }
    out += '"';
}

inline std::string plural(std::uint64_t n, const char* one, const char* many)
{
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

inline void inline_text(std::string& out, const PropValueRecord& rec)
{
    if (is_number_shape(rec.type, rec.size)) {
        if (rec.type == PROP_TYPE_INLINE1 && rec.data[0] <= 1)
            out += rec.data[0] != 0 ? "true" : "false";
        else
            out += number_text(stored_number(rec));
    } else {
        out += "0x";
        for (std::size_t i = static_cast<std::size_t>(rec.size); i-- > 0;) // most significant byte first
            hex_byte(out, rec.data[i]);
    }
    out += " (id " + std::to_string(rec.type) + ")";
}

inline void heap_text(std::string& out, PropHandle v, const PropValueRecord& rec)
{
    const where w{"dump"};
    if (rec.type == PROP_TYPE_STRING) {
        quoted_bytes(out, read_text<char>(v, PROP_TYPE_STRING, w));
    } else if (rec.type == PROP_TYPE_WSTRING) {
        const auto s = read_text<PropWChar>(v, PROP_TYPE_WSTRING, w);
        quoted_units(out, std::u16string(s.begin(), s.end()));
    } else {
        void* p = nullptr;
        check(PropValue_GetBuffer(v, &p), "PropValue_GetBuffer");
        out += "bytes (" + std::to_string(rec.size) + ", id " + std::to_string(rec.type) + ")";
        const std::uint64_t shown = rec.size < 16 ? rec.size : 16;
        for (std::uint64_t i = 0; i < shown && p; ++i) {
            out += ' ';
            hex_byte(out, static_cast<const unsigned char*>(p)[i]);
        }
        if (shown < rec.size)
            out += " ...";
    }
}

// One line of the picture still to be written.
struct dump_item {
    enum class kind { value, record, list, array };
    kind what;
    PropHandle h;
    std::size_t depth;
    where::at label;
    std::uint64_t n;
};

// Writes the line of a record, list or array and queues its entries, first
// entry last, so that they come off the stack in order.
inline void open_object(std::string& out, std::vector<dump_item>& work, dump_item::kind what, PropHandle h,
                        std::size_t depth)
{
    const std::size_t first = work.size();
    if (what == dump_item::kind::record) {
        const bool fixed = Property_IsFixed(h) == 1;
        std::uint64_t n = 0;
        check(Property_GetSize(h, &n), "Property_GetSize");
        out += std::string("record (") + (fixed ? "fixed, " : "map, ") +
               plural(n, fixed ? "slot" : "key", fixed ? "slots" : "keys") + ")\n";
        for (std::uint64_t key : all_keys(h)) {
            PropHandle v = nullptr;
            check(Property_GetValue(h, key, &v), "Property_GetValue"); // a key it has: no insertion
            work.push_back({dump_item::kind::value, v, depth + 1, where::at::key, key});
        }
    } else {
        const bool list = what == dump_item::kind::list;
        std::uint64_t n = 0;
        if (list)
            check(PropList_GetSize(h, &n), "PropList_GetSize");
        else
            check(PropArray_GetSize(h, &n), "PropArray_GetSize");
        out += std::string(list ? "list (" : "array (") + plural(n, "item", "items") + ")\n";
        for (std::uint64_t i = 0; i < n; ++i) {
            PropHandle item = nullptr;
            if (list)
                check(PropList_GetItemAt(h, i, &item), "PropList_GetItemAt");
            else
                check(PropArray_GetItemAt(h, i, &item), "PropArray_GetItemAt");
            work.push_back({dump_item::kind::record, item, depth + 1, where::at::position, i});
        }
    }
    std::reverse(work.begin() + static_cast<std::ptrdiff_t>(first), work.end());
}

// Every record, list and array drawn so far, with the line (from 1) it was
// drawn on, and those open above the line being written, one per depth.
// Each is drawn once per picture. Met again while it is open, it closes a
// cycle (a record stored into what one of its own values holds, through the
// held object's handle): followed, it would never end. Met again elsewhere
// (one record at two positions of a list, or in two lists), the line names
// where it was drawn: drawn at every place, a structure that reaches one
// record along many paths would grow exponentially with its depth.
class dump_objects {
public:
    struct drawn {
        std::size_t line;
        bool open;
    };
    void leave_to(std::size_t depth)
    {
        while (open_.size() > depth) {
            open_.back()->open = false;
            open_.pop_back();
        }
    }
    // Where `h` was drawn, or null when it is new: it is then entered as
    // drawn, and open, on `line`.
    const drawn* enter(PropHandle h, std::size_t line)
    {
        const auto entry = drawn_.emplace(h, drawn{line, true});
        if (!entry.second)
            return &entry.first->second;
        open_.push_back(&entry.first->second); // the map's nodes stay where they are
        return nullptr;
    }

private:
    std::vector<drawn*> open_;
    std::unordered_map<PropHandle, drawn> drawn_;
};

inline void draw_once(std::string& out, std::vector<dump_item>& work, dump_objects& objects,
                      dump_item::kind what, PropHandle h, std::size_t depth, std::size_t line)
{
    const dump_objects::drawn* before = objects.enter(h, line);
    if (!before) {
        open_object(out, work, what, h, depth);
        return;
    }
    out += what == dump_item::kind::record ? "record" : what == dump_item::kind::list ? "list" : "array";
    out += before->open ? " (open at line " : " (printed at line ";
    out += std::to_string(before->line);
    out += before->open ? ": a cycle, not followed)\n" : ": held again, not repeated)\n";
}

// The picture of one object and all it holds, built with a work stack of its
// own instead of recursion: the library has no depth limit, nor has this.
inline std::string dump_tree(dump_item::kind what, PropHandle root)
{
    std::string out;
    std::vector<dump_item> work{{what, root, 0, where::at::none, 0}};
    dump_objects objects;
    std::size_t line = 0; // each item is one line
    while (!work.empty()) {
        const dump_item item = work.back();
        work.pop_back();
        ++line;
        objects.leave_to(item.depth);
        out.append((item.depth < dump_indent_levels ? item.depth : dump_indent_levels) * 2, ' ');
        if (item.depth > dump_indent_levels) {
            out += "(depth ";
            out += std::to_string(item.depth);
            out += ") ";
        }
        // Appended piece by piece: GCC 12 at -O3 warns (-Wrestrict) about
        // the temporary of "[" + std::to_string(i).
        if (item.label == where::at::key) {
            out += std::to_string(item.n);
            out += ": ";
        } else if (item.label == where::at::position) {
            out += '[';
            out += std::to_string(item.n);
            out += "] ";
        }
        if (!item.h) {
            out += "null\n";
            continue;
        }
        if (item.what != dump_item::kind::value) {
            draw_once(out, work, objects, item.what, item.h, item.depth, line);
            continue;
        }
        const PropValueRecord rec = value_record(item.h);
        switch (storage_of(rec.type)) {
        case storage::empty:
            out += "empty\n";
            break;
        case storage::inline_bytes:
            inline_text(out, rec);
            out += '\n';
            break;
        case storage::heap:
            heap_text(out, item.h, rec);
            out += '\n';
            break;
        case storage::copy: {
            PropHandle object = nullptr;
            check(PropValue_GetAsVarProp(item.h, &object), "PropValue_GetAsVarProp");
            const dump_item::kind held = rec.type == PROP_TYPE_RECORD_COPY  ? dump_item::kind::record
                                         : rec.type == PROP_TYPE_LIST_COPY ? dump_item::kind::list
                                                                            : dump_item::kind::array;
            if (!object)
                out += "null\n";
            else
                draw_once(out, work, objects, held, object, item.depth, line);
            break;
        }
        case storage::shared:
            // Not followed: the kind cannot be asked, and sharing may form cycles.
            out += "shared (id " + std::to_string(rec.type) + ")\n";
            break;
        case storage::invalid:
            out += "id " + std::to_string(rec.type) + "\n";
            break;
        }
    }
    return out;
}

} // namespace detail

/**
 * @brief A readable, indented picture of a record and everything it holds,
 *        one line per entry, for logs and debugging.
 *
 * Each level indents by two spaces, down to 16 levels; deeper lines keep
 * that indentation and begin with `(depth N)` (there is no depth limit: the
 * walk keeps its own stack). Entries read `key: content`, items
 * `[position] record ...`. Numbers under the layer's number ids show as the
 * number stored (`-1 (id 3)`, `1.5 (id 9)`, `true (id 1)`), other inline
 * content as hex bytes, most significant first (`0xab0201 (id 18)`); buffers
 * show their first bytes, private copies are shown in full, shared
 * references as `shared (id 17)` without following them, and null handles
 * as `null`.
 *
 * Strings are quoted, 16-bit ones as `u"..."` converted to UTF-8, so that
 * the picture is UTF-8 text: well-formed UTF-8 is kept as it is, a quote or
 * a backslash is preceded by a backslash, and newline and tab read `\n` and
 * `\t`. Everything else that is not printable text is escaped in the
 * string's own units: in 8-bit strings each byte of a control character (C0,
 * DEL and C1, U+0080 to U+009F) and each byte that begins no well-formed
 * UTF-8 sequence reads `\xHH` (Latin-1 bytes read `caf\xe9`); in 16-bit
 * strings control characters and lone surrogates read `\uHHHH` (a lone high
 * surrogate reads `\ud800`).
 *
 * Each record, list and array is drawn once per picture, on the line where
 * it is first met; met again it takes one line naming that line, so the
 * picture grows with the number of distinct objects and entries, however
 * often they are held: `[1] record (printed at line 2: held again, not
 * repeated)` for one record at two positions of a list, and `record (open
 * at line 1: a cycle, not followed)` for one met again inside itself (a
 * cycle, made by storing a record into what one of its own values holds).
 * Lines are counted from 1. A copy holds such a record once per place
 * (clone(), set()), so its picture may be longer than the original's; equal
 * structures that hold no object twice dump alike.
 * @code
 * record (map, 2 keys)
 *   1: "Ada"
 *   3: list (2 items)
 *     [0] record (map, 1 key)
 *       0: 1 (id 3)
 *     [1] record (printed at line 4: held again, not repeated)
 * @endcode
 */
inline std::string dump(const Record& record)
{
    return detail::dump_tree(detail::dump_item::kind::record, record.handle());
}

/** @brief A picture of a list, as dump(const Record&) draws it. */
inline std::string dump(const List& list)
{
    return detail::dump_tree(detail::dump_item::kind::list, list.handle());
}

/** @brief A picture of an array, as dump(const Record&) draws it. */
inline std::string dump(const Array& array)
{
    return detail::dump_tree(detail::dump_item::kind::array, array.handle());
}

/** @brief A picture of a value, as dump(const Record&) draws it. */
inline std::string dump(const Value& value)
{
    return detail::dump_tree(detail::dump_item::kind::value, value.handle());
}

/** @brief Writes dump(record), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Record& record) { return os << dump(record); }

/** @brief Writes dump(list), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const List& list) { return os << dump(list); }

/** @brief Writes dump(array), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Array& array) { return os << dump(array); }

/**
 * @brief Writes dump(value): the one line of a single value without its
 *        newline (`std::cout << v << '\n'` prints `5 (id 3)` on a line of its
 *        own), the lines of a record, list or array the value holds with
 *        their last newline, as for the containers themselves.
 */
inline std::ostream& operator<<(std::ostream& os, const Value& value)
{
    std::string text = dump(value);
    bool container = false;
    if (value.handle()) {
        const PropValueRecord rec = detail::value_record(value.handle());
        PropHandle object = nullptr;
        if (detail::storage_of(rec.type) == detail::storage::copy)
            std::memcpy(&object, rec.data, sizeof object);
        container = object != nullptr;
    }
    if (!container && !text.empty() && text.back() == '\n')
        text.pop_back();
    return os << text;
}

/** @} */

} // namespace proptree

#endif // PROPTREE_DUMP_HPP
