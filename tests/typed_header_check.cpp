// The C header check of proptree_typed.h, compiled as C++.
#include "typed_header_check.c"
