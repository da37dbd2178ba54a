// The link says why a port could not be opened, each reason from a real cause, before the
// unchanged "Error: Cannot open port." and without opening anything.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "link/comm_control.h"
#include "model/app_model.h"
#include "model/status.h"
#include "support/fixed_utc_clock.h"
#include "support/line_peer.h"
#include "support/recording_listener.h"
#include "sys/open_failure.h"
#include "sys/serial_port.h"

namespace qv2::testing {
namespace {

using namespace std::chrono_literals;
using Call = RecordingListener::Call;

// Each case expects the opening status, a PortOpenFailed message naming the reason, and the
// cannot-open status, in that order. The recorded failure also carries the port number and the
// system error, which is non-zero only for the directory.
TEST(PortOpenFailureTest, ReasonComesBeforeTheStatusForEachCause) {
    // mkstemp replaces XXXXXX with a unique suffix and creates an ordinary file, which exists but
    // is not a terminal.
    char regularFile[] = "/tmp/qv2-not-a-port-XXXXXX";
    const int fileFd = ::mkstemp(regularFile);
    ASSERT_GE(fileFd, 0);
    ::close(fileFd);
    LinePeer peer;
    // Opening the peer's device first makes the link's own open of the same path fail as Busy; the
    // holder stays open for the whole loop.
    sys::SerialPort holder;  // another program's hold on the line
    ASSERT_EQ(holder.open(peer.devicePath(), 115200), sys::SerialPort::OpenResult::Ok);

    FixedUtcClock clock;
    AppModel model{clock};
    RecordingListener listener;
    sys::PortDirectory ports;
    CommControl link(listener, model, ports);

    const struct {
        const char* name;
        int32_t portNumber;
        sys::OpenFailure reason;
        int32_t systemError;
    } cases[] = {
        {"missing path", ports.registerPort("/dev/qv2-no-such-port"), sys::OpenFailure::NotFound, 0},
        {"regular file", ports.registerPort(regularFile), sys::OpenFailure::NotATerminal, 0},
        {"held by another program", ports.registerPort(peer.devicePath()), sys::OpenFailure::Busy, 0},
        {"directory", ports.registerPort("/tmp"), sys::OpenFailure::Failed, EISDIR},
        {"number nobody registered", 200, sys::OpenFailure::UnknownPort, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing before each connect keeps only this case's calls for the exact-sequence check.
        listener.clear();
        link.connect(c.portNumber, 115200);
        // Waiting for the final status first means the whole sequence has arrived before it is
        // compared.
        ASSERT_TRUE(listener.waitForStatus(int32_t(StatusCode::ErrorCannotOpenPort), 3s));
        EXPECT_EQ(listener.calls(), (std::vector<Call>{
                                        {UserMessageKind::Status, int32_t(StatusCode::OpeningPort)},
                                        {UserMessageKind::PortOpenFailed, int32_t(c.reason)},
                                        {UserMessageKind::Status, int32_t(StatusCode::ErrorCannotOpenPort)},
                                    }));
        EXPECT_EQ(listener.portOpenFailures(),
                  (std::vector<PortOpenFailure>{{c.portNumber, int32_t(c.reason), c.systemError}}));
    }
    ::unlink(regularFile);
}

}  // namespace
}  // namespace qv2::testing
