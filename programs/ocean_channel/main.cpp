/*
 * Hands control to longwave::ocean::run, which does not return here.
 */
#include "ocean_channel.hpp"

int main() { longwave::ocean::run(); }
