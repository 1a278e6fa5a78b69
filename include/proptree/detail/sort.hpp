// How a sort reaches a C++ callable through the C ordering function: the
// thread-local context and the C trampoline. Uses proptree.h only.
#ifndef PROPTREE_DETAIL_SORT_HPP
#define PROPTREE_DETAIL_SORT_HPP

#include "../../proptree.h"

#include <exception>

namespace proptree {
namespace detail {

// The sort's context: the C ordering function has no context pointer, so
// the callable travels through a thread-local pointer that each sort sets
// for its length and restores after, which lets a callable sort another
// container in turn.
struct sort_context {
    bool (*call)(void* callable, PropHandle a, PropHandle b);
    void* callable;
    std::exception_ptr failure;
};

inline sort_context*& current_sort() noexcept
{
    static thread_local sort_context* current = nullptr;
    return current;
}

class sort_scope {
public:
    explicit sort_scope(sort_context* ctx) noexcept : saved_(current_sort()) { current_sort() = ctx; }
    sort_scope(const sort_scope&) = delete;
    sort_scope& operator=(const sort_scope&) = delete;
    ~sort_scope() { current_sort() = saved_; }

private:
    sort_context* saved_;
};

} // namespace detail
} // namespace proptree

extern "C" {
// C linkage, as PropCompareFn has. Nothing may unwind through the library's
// frames, so every exception is kept for the sort to rethrow, and from then
// on every answer is "no": the sort ends quickly with every item kept.
inline PropBool proptree_detail_sort_trampoline(PropHandle a, PropHandle b) noexcept
{
    proptree::detail::sort_context* ctx = proptree::detail::current_sort();
    if (ctx == nullptr || ctx->failure)
        return 0;
    try {
        return ctx->call(ctx->callable, a, b) ? 1 : 0;
    } catch (...) {
        ctx->failure = std::current_exception();
        return 0;
    }
}
}

#endif // PROPTREE_DETAIL_SORT_HPP
