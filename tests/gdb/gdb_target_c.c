/* A record built by C code with the typed helpers: GDB reads a PropHandle
 * declared in a C unit, whose debug information is C's, as it reads one
 * of the C++ program's. */
#include "proptree_typed.h"

PropHandle g_from_c;

static PropHandle new_value(void)
{
    PropHandle v = NULL;
    PropValue_Create(&v);
    return v;
}

/* The record, kept with one reference; what dump returns for it is the
 * caller's to write. */
PropHandle gdb_target_c_build(void)
{
    PropHandle v;
    Property_Create(&g_from_c, 0);
    Property_AddRef(g_from_c);
    v = new_value();
    PropTyped_SetString(v, "from C");
    Property_SetValue(g_from_c, 1, v);
    v = new_value();
    PropTyped_SetInt64(v, -5);
    Property_SetValue(g_from_c, 2, v);
    v = new_value();
    PropTyped_SetDouble(v, 0.25);
    Property_SetValue(g_from_c, 3, v);
    return g_from_c;
}
