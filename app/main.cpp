/*
 * Process entry point that hands the arguments to RunStartUp and returns its result.
 */
#include "StartUp.h"

int main(int argc, char **argv)
{
    return RunStartUp(argc, argv);
}
