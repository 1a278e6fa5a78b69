/* Compiled as C99: the public header must be usable from C. */
#include "proptree.h"

#include <string.h>

int proptree_c_header_roundtrip(void);

/* Builds a record holding a string through the C interface and reads it
 * back; returns 1 when everything answered as expected. */
int proptree_c_header_roundtrip(void)
{
    PropHandle record = NULL, value = NULL, got = NULL;
    const char *text = "from C";
    char *read = NULL;
    PropBool fixed = 2;
    int ok = 1;

    if (Property_Create(&record, fixed) != PROP_S_OK || PropValue_Create(&value) != PROP_S_OK)
        return 0;
    Property_AddRef(record);
    ok &= PropValue_SetValue(value, PROP_TYPE_STRING, &text, 0) == PROP_S_OK;
    ok &= Property_SetValue(record, 3, value) == PROP_S_OK;
    ok &= Property_IsFixed(record) == 1;
    ok &= PROP_SUCCEEDED(Property_GetValue(record, 3, &got));
    ok &= got == value;
    ok &= PropValue_GetAsPSTR(got, &read) == PROP_S_OK;
    ok &= read != NULL && strcmp(read, text) == 0;
    ok &= Property_Release(record) == 0;
    return ok;
}
