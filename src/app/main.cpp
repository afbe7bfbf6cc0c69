#include "app/filter_convert.h"
#include "core/processes.h"
#include "model/state.h"

int main(int argc, char** argv) {
    ruvo::ProcessSession session(argc, argv);
    ruvo::State st;
    st.processes = &session.group();
    return ruvo::ruvo_main(st, argc, argv);
}
