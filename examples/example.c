#include <stdio.h>
#include "proptree.h"
int main(void) { PropHandle v = NULL; PropValue_Create(&v); printf("created\n"); return 0; }
