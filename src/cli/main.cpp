// qv2-encoder-cli: every operator command of the encoder tool, for headless rigs and scripts.
#include "cli/cli_app.h"

int main(int argc, char** argv) {
    return qv2::cli::runCli(argc, argv);
}
