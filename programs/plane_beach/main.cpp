/*
 * Hands the whole process to run(), which never comes back here.
 */
#include "plane_beach.hpp"

int main() { longwave::beach::run(); }
