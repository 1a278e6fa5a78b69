/* PropTyped_Print (proptree_print.h) used from C89, as a C caller would;
 * print_test.cpp sets what it writes beside the C++ layer's dump. */
#include "proptree_print.h"

#include <stdio.h>

PropResult proptree_print_to(FILE *out, PropHandle object);
size_t proptree_print_number(char *out, double d);

PropResult proptree_print_to(FILE *out, PropHandle object)
{
    return PropTyped_Print(out, object);
}

/* The text a double prints as, at `out` (40 bytes), and its length. */
size_t proptree_print_number(char *out, double d)
{
    return proptree_detail_print_double_text(out, d);
}
