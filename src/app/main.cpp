#include "app/filter_convert.h"
#include "core/log.h"
#include "model/state.h"

int main(int argc, char** argv) {
    ruvo::State st;
    try {
        return ruvo::ruvo_main(st, argc, argv);
    } catch (const ruvo::FatalError&) {
        return 0;
    }
}
