/*
 * Hands control to run(), which ends the process with its exit code.
 */
#include "app/run.h"

int main() { morvo::app::run(); }
