// Where a failure happened and the one way the layer throws for it: fail()
// and check(). Uses error.hpp only.
#ifndef PROPTREE_DETAIL_FAILURE_HPP
#define PROPTREE_DETAIL_FAILURE_HPP

#include "../error.hpp"

#include <cstdint>
#include <string>

namespace proptree {

/** @brief Internals of the layer; not part of its interface. */
namespace detail {

// Where a failure happened: the operation (a C function or a call of the
// layer), and the key or position it was about, if any.
struct where {
    enum class at { none, key, position };
    const char* op;
    at kind = at::none;
    std::uint64_t n = 0;
};

inline where at_key(const char* op, std::uint64_t key) noexcept { return where{op, where::at::key, key}; }
inline where at_position(const char* op, std::uint64_t pos) noexcept { return where{op, where::at::position, pos}; }

// "proptree: <op>[, key K | , position P][: <detail>]", to which error adds
// ": <code name>"; the library's name comes once, from here.
[[noreturn]] inline void fail(PropResult r, const where& w, const std::string& detail = std::string())
{
    std::string text = std::string("proptree: ") + w.op;
    if (w.kind == where::at::key)
        text += ", key " + std::to_string(w.n);
    else if (w.kind == where::at::position)
        text += ", position " + std::to_string(w.n);
    if (!detail.empty())
        text += ": " + detail;
    throw error(r, text);
}

[[noreturn]] inline void fail(PropResult r, const char* op) { fail(r, where{op}); }

inline PropResult check(PropResult r, const char* call)
{
    if (!PROP_SUCCEEDED(r))
        fail(r, where{call});
    return r;
}

// A C call made on behalf of the layer operation `w`.
inline PropResult check(PropResult r, const where& w, const char* call)
{
    if (!PROP_SUCCEEDED(r))
        fail(r, w, call ? std::string(call) : std::string());
    return r;
}

} // namespace detail
} // namespace proptree

#endif // PROPTREE_DETAIL_FAILURE_HPP
