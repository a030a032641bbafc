// The check before a run starts: can the scheduler's backend take jobs now?
#pragma once

namespace qxgui {

class RunBookkeeping;

/// True when the scheduler's backend can run jobs now; otherwise a critical box (and a terminal
/// line) says why, nothing is started, and false comes back.
bool backend_ready(RunBookkeeping& runs);

}  // namespace qxgui
