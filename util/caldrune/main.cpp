/*
 * Passes the command line on and exits with NormaliserMain's result.
 */
#include "util/caldrune/normaliser.h"

int main(int argc, char** argv) {
    return zarn::caldrune::NormaliserMain(argc, argv);
}
