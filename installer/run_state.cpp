/*
 * Defines g_run, the one RunState that the whole installer run shares.
 */
#include "installer/run_state.h"

RunState g_run;
