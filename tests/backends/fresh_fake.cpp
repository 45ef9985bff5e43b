/*
 * Lets each backend case start from the state FreshProcess sets up.
 */
#include "unit/support.h"

void FreshBackend() { FreshProcess(); }
