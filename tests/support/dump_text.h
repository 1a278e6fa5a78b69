// Test-only reading of dump()'s picture: ExpandDump draws every record, list
// and array again wherever the picture names the line it was printed on
// ("record (printed at line 4: held again, not repeated)"), its lines copied
// from there and indented for the new place. The result is the picture as it
// would be if each object were drawn wherever it is held, which is what a
// copy of the structure (holding such an object once per place) dumps as: the
// two compare equal after expansion, and a reference to a wrong line shows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace proptest {

struct DumpLine {
    std::size_t depth = 0;
    std::string label;   // "7: ", "[2] " or "" for the first line
    std::string content; // what follows the label
};

// The lines of a picture, with the depth each names by its indentation or
// its "(depth N) " prefix.
inline std::vector<DumpLine> ParseDump(const std::string& text)
{
    std::vector<DumpLine> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        at = end + 1;
        DumpLine d;
        std::size_t i = line.find_first_not_of(' ');
        if (i == std::string::npos)
            i = line.size();
        d.depth = i / 2;
        if (line.compare(i, 7, "(depth ") == 0) {
            const std::size_t close = line.find(") ", i);
            d.depth = std::stoul(line.substr(i + 7, close - i - 7));
            i = close + 2;
        }
        std::size_t label_end = i;
        if (line.compare(i, 1, "[") == 0)
            label_end = line.find("] ", i) + 2;
        else if (d.depth > 0)
            label_end = line.find(": ", i) + 2;
        d.label = line.substr(i, label_end - i);
        d.content = line.substr(label_end);
        lines.push_back(d);
    }
    return lines;
}

// The line (from 1) that a reference line names, or 0 for any other line.
inline std::size_t ReferencedLine(const std::string& content)
{
    const std::string tail = ": held again, not repeated)"; // no static: the leak checks count blocks
    for (const char* kind : {"record", "list", "array"}) {
        const std::string head = std::string(kind) + " (printed at line ";
        if (content.size() > head.size() + tail.size() && content.compare(0, head.size(), head) == 0 &&
            content.compare(content.size() - tail.size(), tail.size(), tail) == 0)
            return std::stoul(content.substr(head.size(), content.size() - head.size() - tail.size()));
    }
    return 0;
}

namespace detail {

inline bool Expand(const std::vector<DumpLine>& lines, std::size_t index, std::size_t depth, const std::string& label,
                   std::string& out, std::size_t& budget)
{
    if (budget == 0)
        return false;
    --budget;
    const std::size_t target = ReferencedLine(lines[index].content);
    const std::size_t from = target ? target - 1 : index;
    out.append(2 * (depth < 16 ? depth : 16), ' ');
    if (depth > 16)
        out += "(depth " + std::to_string(depth) + ") ";
    // A reference names a line drawn in full, or the picture is wrong: the
    // drawing out says so where the reference stood.
    if (from >= lines.size() || (target && ReferencedLine(lines[from].content))) {
        out += label + "(a reference to no object's line: " + lines[index].content + ")\n";
        return true;
    }
    out += label + lines[from].content + "\n";
    for (std::size_t c = from + 1; c < lines.size() && lines[c].depth > lines[from].depth; ++c)
        if (lines[c].depth == lines[from].depth + 1 &&
            !Expand(lines, c, depth + 1, lines[c].label, out, budget))
            return false;
    return true;
}

} // namespace detail

// The picture with every reference drawn out in full, or nothing when that
// takes more than `max_lines` lines. A reference to a line that draws no
// object in full stays, marked, in the result.
inline std::optional<std::string> ExpandDump(const std::string& text, std::size_t max_lines = 1u << 20)
{
    const std::vector<DumpLine> lines = ParseDump(text);
    std::string out;
    std::size_t budget = max_lines;
    if (lines.empty())
        return out;
    if (!detail::Expand(lines, 0, 0, lines[0].label, out, budget))
        return std::nullopt;
    return out;
}

} // namespace proptest
