/*
 * Hands control to longwave::bay::run, which does not return here.
 */
#include "parabolic_bay.hpp"

int main() { longwave::bay::run(); }
