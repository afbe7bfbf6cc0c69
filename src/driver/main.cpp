/*
 * Runs ruvo_main on one State and returns its result as exit status.
 */
#include "driver/filter_convert.h"
#include "driver/log.h"
#include "driver/state.h"

int main(int argc, char** argv) {
    ruvo::State st;
    try {
        return ruvo::ruvo_main(st, argc, argv);
    } catch (const ruvo::FatalError&) {
        return 0;
    }
}
