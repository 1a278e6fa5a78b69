/**
 * @file proptree.hpp
 * @brief C++17 layer over the proptree C interface: owning handles, typed
 *        reads and writes, sorts that take any callable, and exceptions.
 *
 * Header-only; it uses nothing but the 72 functions of proptree.h. It needs
 * exceptions: built with -fno-exceptions it stops with an error that says so.
 *
 * Ownership. proptree::Value, proptree::Record, proptree::List and
 * proptree::Array each own one reference to their object. Constructing one
 * makes a new object and takes that reference; copying shares the object and
 * adds a reference; moving transfers it (the source becomes null); the
 * destructor gives it back. clone() makes a deep copy. handle() meets the C
 * interface, and adopt() / borrow() wrap a handle the C side gave you.
 *
 * Constness is the handle's, as with std::shared_ptr: through a const
 * reference you can only read, but a copy of it shares the same object and
 * can change it. Handles compare equal (`==`) when they name the same
 * object; proptree::equal() compares content deeply.
 *
 * Building and walking:
 * @code
 * namespace pt = proptree;
 * pt::Record person{{1, "Ada"}, {2, 1815}};          // map mode
 * pt::Record slots = pt::Record::fixed({{0, 1.5}});   // fixed mode
 * pt::List friends{person, slots};                    // items shared
 * person[3] = friends;                                // a private copy, id 11
 * for (auto [key, value] : person) { ... }            // keys 1, 2, 3
 * int year = person[2].get<int>();                    // absent: std::out_of_range
 * bool same = pt::equal(person, person.clone());      // true; == is false
 * std::cout << person;                                // pt::dump(person)
 * @endcode
 *
 * Failures. A result code that is not a success throws proptree::error,
 * whose code() is the PropResult. std::bad_alloc and std::length_error from
 * the library pass through as they are. After an exception every object is
 * in the state the C call leaves, and nothing leaks.
 *
 * Threads. As with the C interface, all calls that touch one object graph
 * must come from one thread at a time.
 *
 * Cycles. Storing into what a value holds, through the handle a read gives
 * (get<List>() and the like), can make a structure hold itself. dump()
 * names such a cycle instead of following it, and equal() ends on it; a
 * copy of it (clone(), set(), a C copy) would not end, as the C interface
 * states: it grows until memory runs out (std::bad_alloc). Break the cycle
 * first.
 */
/**
 * @defgroup layer C++ layer
 * @brief proptree.hpp, the one header to include, and the parts of
 *        include/proptree/ it gathers: one group per part, from the error
 *        type at the bottom to equal() and dump() on top. Each part may be
 *        included on its own; its first lines say which parts it uses.
 */
#ifndef PROPTREE_HPP
#define PROPTREE_HPP

#include "proptree/error.hpp"
#include "proptree/fwd.hpp"
#include "proptree/value.hpp"
#include "proptree/record.hpp"
#include "proptree/sequence.hpp"
#include "proptree/equal.hpp"
#include "proptree/dump.hpp"

#endif // PROPTREE_HPP
