// basic_handle, what the four owning handles share: one reference, moves,
// comparison by identity. Uses detail/families.hpp.
#ifndef PROPTREE_HANDLE_HPP
#define PROPTREE_HANDLE_HPP

#include "../proptree.h"
#include "detail/families.hpp"

#include <utility>

namespace proptree {

/**
 * @defgroup layer_handle Owning handles (proptree/handle.hpp)
 * @ingroup layer
 * @brief proptree::basic_handle, what Value, Record, List and Array share.
 * @{
 */

/**
 * @brief What the four owning handles share: the handle, its reference, and
 *        comparison by identity.
 * @tparam Traits the family's AddRef and Release (internal)
 */
template <class Traits>
class basic_handle {
public:
    /** @brief The C handle, without a reference (null for a null handle). */
    PropHandle handle() const noexcept { return h_; }

    /** @brief True unless this is a null handle (moved from, or adopted null). */
    explicit operator bool() const noexcept { return h_ != nullptr; }

    /**
     * @brief Gives up ownership: returns the handle with the reference this
     *        object held, which the caller must now release. This becomes null.
     */
    PropHandle detach() noexcept { return std::exchange(h_, nullptr); }

    /** @brief Exchanges the objects of two handles. */
    void swap(basic_handle& other) noexcept { std::swap(h_, other.h_); }

    /** @brief True when both name the same object (or both are null). */
    friend bool operator==(const basic_handle& a, const basic_handle& b) noexcept { return a.h_ == b.h_; }
    /** @brief True when they name different objects. */
    friend bool operator!=(const basic_handle& a, const basic_handle& b) noexcept { return a.h_ != b.h_; }

protected:
    /** @brief A null handle. */
    basic_handle() noexcept = default;
    /** @brief Takes over one reference to `h`. */
    basic_handle(PropHandle h, detail::adopt_t) noexcept : h_(h) {}
    /** @brief Shares the object: one more reference. */
    basic_handle(const basic_handle& other) noexcept : h_(other.h_)
    {
        if (h_)
            Traits::add_ref(h_);
    }
    /** @brief Takes the other's reference; the other becomes null. */
    basic_handle(basic_handle&& other) noexcept : h_(std::exchange(other.h_, nullptr)) {}
    /** @brief Shares the other's object and gives back the former one. */
    basic_handle& operator=(const basic_handle& other) noexcept
    {
        basic_handle copy(other); // the new reference first, then the old one goes
        swap(copy);
        return *this;
    }
    /** @brief Takes the other's reference and gives back the former one. */
    basic_handle& operator=(basic_handle&& other) noexcept
    {
        basic_handle moved(std::move(other));
        swap(moved);
        return *this;
    }
    /** @brief Gives back the reference; the last one destroys the object. */
    ~basic_handle()
    {
        if (h_)
            Traits::release(h_);
    }

    /** @brief The handle owned (one reference), or null. */
    PropHandle h_ = nullptr;
};

/** @} */

} // namespace proptree

#endif // PROPTREE_HANDLE_HPP
