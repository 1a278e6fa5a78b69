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
#include <ostream>
#include <string>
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

inline void quoted(std::string& out, const std::u16string& s, const char* prefix)
{
    out += prefix;
    out += '"';
    for (char16_t c : s) {
        if (c == u'"' || c == u'\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == u'\n') {
            out += "\\n";
        } else if (c == u'\t') {
            out += "\\t";
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else if (c < 0x100 && *prefix == '\0') {
            out += "\\x";
            hex_byte(out, c);
        } else {
            out += "\\u";
            hex_byte(out, static_cast<unsigned>(c >> 8));
            hex_byte(out, static_cast<unsigned>(c & 0xFFu));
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
        std::u16string units;
        for (char c : read_text<char>(v, PROP_TYPE_STRING, w))
            units += static_cast<char16_t>(static_cast<unsigned char>(c)); // bytes, not signed chars
        quoted(out, units, "");
    } else if (rec.type == PROP_TYPE_WSTRING) {
        const auto s = read_text<PropWChar>(v, PROP_TYPE_WSTRING, w);
        quoted(out, std::u16string(s.begin(), s.end()), "u");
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

// The objects open above the line being written, one per depth, with the
// line (from 1) each was drawn on. An object met again among them closes a
// cycle (a record stored into what one of its own values holds, through the
// held object's handle), which is named instead of followed: followed, it
// would never end. An object met again elsewhere (one record at two
// positions of a list) is drawn again in full, as a copy would hold it, so
// that equal objects and clones dump alike.
class dump_path {
public:
    void leave_to(std::size_t depth)
    {
        while (open_.size() > depth) {
            lines_.erase(open_.back());
            open_.pop_back();
        }
    }
    // The line `h` is open on above, or 0 when it is not open: it is then
    // entered as open on `line`.
    std::size_t enter(PropHandle h, std::size_t line)
    {
        const auto open = lines_.emplace(h, line);
        if (!open.second)
            return open.first->second;
        open_.push_back(h);
        return 0;
    }

private:
    std::vector<PropHandle> open_;
    std::unordered_map<PropHandle, std::size_t> lines_;
};

inline void open_or_name_cycle(std::string& out, std::vector<dump_item>& work, dump_path& path,
                               dump_item::kind what, PropHandle h, std::size_t depth, std::size_t line)
{
    const std::size_t open_at = path.enter(h, line);
    if (open_at == 0) {
        open_object(out, work, what, h, depth);
        return;
    }
    out += what == dump_item::kind::record ? "record" : what == dump_item::kind::list ? "list" : "array";
    out += " (open at line ";
    out += std::to_string(open_at);
    out += ": a cycle, not followed)\n";
}

// The picture of one object and all it holds, built with a work stack of its
// own instead of recursion: the library has no depth limit, nor has this.
inline std::string dump_tree(dump_item::kind what, PropHandle root)
{
    std::string out;
    std::vector<dump_item> work{{what, root, 0, where::at::none, 0}};
    dump_path path;
    std::size_t line = 0; // each item is one line
    while (!work.empty()) {
        const dump_item item = work.back();
        work.pop_back();
        ++line;
        path.leave_to(item.depth);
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
            open_or_name_cycle(out, work, path, item.what, item.h, item.depth, line);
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
                open_or_name_cycle(out, work, path, held, object, item.depth, line);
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
 * that indentation and begin with `(depth N)`, so the picture grows
 * linearly with the number of objects however deep they nest (there is no
 * depth limit: the walk keeps its own stack). Entries read `key: content`,
 * items `[position] record ...`. Numbers under the layer's number ids show
 * as the number stored (`-1 (id 3)`, `1.5 (id 9)`, `true (id 1)`), other
 * inline content as hex bytes, most significant first (`0xab0201 (id 18)`);
 * strings
 * are quoted (16-bit ones as u"..."), buffers show their first bytes,
 * private copies are shown in full, shared references as `shared (id 17)`
 * without following them, and null handles as `null`. An object is drawn
 * wherever it is held, as a copy would hold it (one record at two positions
 * of a list is drawn twice), so that equal objects and clones dump alike;
 * met again inside itself (a cycle, made by storing a record into what one
 * of its own values holds) it reads `record (open at line 1: a cycle, not
 * followed)`, naming the line, counted from 1, where it is open.
 * @code
 * record (map, 2 keys)
 *   1: "Ada"
 *   3: list (1 item)
 *     [0] record (map, 1 key)
 *       0: 1 (id 3)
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

/** @brief Writes dump(value), its last newline included. */
inline std::ostream& operator<<(std::ostream& os, const Value& value) { return os << dump(value); }

/** @} */

} // namespace proptree

#endif // PROPTREE_DUMP_HPP
