#include "app/filter_convert.h"
#include "model/state.h"

int main(int argc, char** argv) {
    ruvo::State st;
    return ruvo::ruvo_main(st, argc, argv);
}
