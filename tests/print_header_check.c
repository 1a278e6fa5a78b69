/* proptree_print.h compiles without a warning under strict flags as C89,
 * C99, C11 and, through print_header_check.cpp, C++ (built, never run). */
#include "proptree_print.h"

typedef PropResult (*proptree_print_check_fn)(FILE *, PropHandle);

extern const proptree_print_check_fn proptree_print_check_entry;
const proptree_print_check_fn proptree_print_check_entry = &PropTyped_Print;
