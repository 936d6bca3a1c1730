/*
 * Hands the command line to the application and returns its result as the exit status.
 */
#include "app/run.hpp"

int main(int argc, char** argv) { return tressival::app::run(argc, argv); }
