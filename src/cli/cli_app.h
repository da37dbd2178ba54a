// qv2-encoder-cli from argv to exit status: read the command line, print help, version or a
// usage error, or run the command with Ctrl-C, a hang-up, SIGTERM, SIGQUIT, a closed output
// and Ctrl-Z during a motion turned into a clean stop (sys::InterruptWatch).
#pragma once

namespace qv2::cli {

int runCli(int argc, char** argv);

}  // namespace qv2::cli
