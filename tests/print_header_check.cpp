// The C header check of proptree_print.h, compiled as C++.
#include "print_header_check.c"
