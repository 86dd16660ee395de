#pragma once

namespace vantrel {

// Ends the Qt event loop with status 0 on SIGTERM, SIGINT or SIGHUP, so that
// the program leaves the panel and removes its files as on a normal quit.
// Call once, after the application object exists.
void quitEventLoopOnTerminationSignals();

}  // namespace vantrel
