/* PropTyped_Print (proptree_print.h) used from C89, as a C caller would;
 * print_test.cpp sets what it writes beside the C++ layer's dump. */
#include "proptree_print.h"

#include <stdio.h>
#include <stdlib.h>

int proptree_print_capture(PropHandle object, PropResult *result, char **text, size_t *size);
PropResult proptree_print_to(FILE *out, PropHandle object);
size_t proptree_print_number(char *out, double d);

/* Prints `object` into a temporary file and reads the text back into a
 * malloc'd block (*text, *size; freed by the caller). 0 when no temporary
 * file or no memory could be had: nothing was printed then. */
int proptree_print_capture(PropHandle object, PropResult *result, char **text, size_t *size)
{
    FILE *f = tmpfile();
    long end;
    size_t n;
    char *block;
    *text = NULL;
    *size = 0;
    if (f == NULL)
        return 0;
    *result = PropTyped_Print(f, object);
    end = ftell(f);
    if (end < 0 || fseek(f, 0, SEEK_SET) != 0) {
        fclose(f);
        return 0;
    }
    n = (size_t)end;
    block = (char *)malloc(n + 1);
    if (block == NULL || fread(block, 1, n, f) != n) {
        free(block);
        fclose(f);
        return 0;
    }
    fclose(f);
    block[n] = '\0';
    *text = block;
    *size = n;
    return 1;
}

PropResult proptree_print_to(FILE *out, PropHandle object)
{
    return PropTyped_Print(out, object);
}

/* The text a double prints as, at `out` (40 bytes), and its length. */
size_t proptree_print_number(char *out, double d)
{
    return proptree_detail_print_double_text(out, d);
}
