// qv2-encoder-cli from argv to exit status: read the command line, print help, version or a
// usage error, or run the command with Ctrl-C (and SIGTERM) turned into a clean stop.
#pragma once

namespace qv2::cli {

int runCli(int argc, char** argv);

}  // namespace qv2::cli
