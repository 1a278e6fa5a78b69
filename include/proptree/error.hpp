// proptree::error, the exception thrown for every result code that is not a
// success, and the names of the codes. Uses proptree.h only; every part may use it.
#ifndef PROPTREE_ERROR_HPP
#define PROPTREE_ERROR_HPP

#include "../proptree.h"

// The layer reports every failure by throwing; built without exceptions it
// could only end the program or hide the failure.
#if !defined(__cpp_exceptions) && !defined(__EXCEPTIONS) && !defined(_CPPUNWIND)
#error "proptree.hpp needs exceptions: the C++ layer reports every failure by throwing (build without -fno-exceptions, or use the C interface, proptree.h)"
#endif

#include <stdexcept>
#include <string>

/** @brief The C++ layer of proptree. */
namespace proptree {

/**
 * @defgroup layer_error Errors (proptree/error.hpp)
 * @ingroup layer
 * @brief proptree::error, thrown for every result code that is not a success.
 * @{
 */

/**
 * @brief The exception thrown for a result code that is not a success.
 *
 * what() reads "proptree: <operation>[, key K | , position P][: <detail>]:
 * <result>", for example "proptree: Record::get, key 7: the key holds no
 * value: PROP_E_INVALIDARG"; code() gives the result itself.
 */
class error : public std::runtime_error {
public:
    /**
     * @brief Makes an error for `code`.
     * @param code the result code that failed
     * @param context what was being done (usually the C function's name)
     */
    error(PropResult code, const std::string& context)
        : std::runtime_error(context + ": " + code_name(code)), code_(code)
    {
    }

    /** @brief The result code, a PropResult such as PROP_E_INVALIDARG. */
    PropResult code() const noexcept { return code_; }

    /**
     * @brief The name of a result code ("PROP_E_INVALIDARG"), or
     *        "unknown result" for a value that is none of the eight.
     */
    static const char* code_name(PropResult code) noexcept
    {
        switch (code) {
        case PROP_S_OK: return "PROP_S_OK";
        case PROP_S_NOMORE: return "PROP_S_NOMORE";
        case PROP_E_INVALIDHANDLE: return "PROP_E_INVALIDHANDLE";
        case PROP_E_INVALIDARG: return "PROP_E_INVALIDARG";
        case PROP_E_INVALIDSIZE: return "PROP_E_INVALIDSIZE";
        case PROP_E_OUTOFMEMORY: return "PROP_E_OUTOFMEMORY";
        case PROP_E_NOMOREITEMS: return "PROP_E_NOMOREITEMS";
        case PROP_E_EMPTY: return "PROP_E_EMPTY";
        default: return "unknown result";
        }
    }

private:
    PropResult code_;
};

/** @} */

} // namespace proptree

#endif // PROPTREE_ERROR_HPP
