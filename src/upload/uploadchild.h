#pragma once

namespace kvc {

// The first and only argument with which the window starts its own program
// again as its upload process. No user types it.
inline constexpr char UploadChildArgument[] = "--upload-process-of-the-window";

// The upload process: reads the job from standard input (see
// childprotocol.h), sends it through the network, reports on standard output,
// and returns the exit status.
//
// What it promises, whatever becomes of the window:
// 1. A device whose first message went out gets its whole sequence at the
//    normal pace, "/endprog" included.
// 2. When its input ends (the window closed it, was killed or crashed), or
//    any signal arrives that would end it (SIGINT, SIGTERM, SIGHUP, SIGQUIT,
//    SIGUSR1, SIGALRM, ..., see interruption.h), no further device begins;
//    the devices in progress are finished first (1).
// 3. Once the window is gone, it says on standard error which devices were
//    programmed and which were not.
// 4. It runs in a session of its own (UploadProcess starts it so): a signal
//    to the window's whole process group or session (Ctrl+\ in its terminal,
//    a hang-up, a session manager's kill) never reaches it.
// 5. It takes each device's lock before the device's first message and
//    waits while another upload holds it (devicelock.h).
int runUploadChild();

} // namespace kvc
