// A cluster that is missing, silent or lacks the partition stops a run before anything is made.
#include "qxgui/jobs/backend_check.h"

#include "qxgui/jobs/scheduler.h"
#include "qxgui/protocols/run_bookkeeping.h"
#include "qxgui/widgets/dialogs.h"

namespace qxgui {

bool backend_ready(RunBookkeeping& runs) {
  const ExecutionBackend* backend = runs.scheduler().backend();
  const QString problem = backend ? backend->problem() : QString();
  if (problem.isEmpty()) return true;
  runs.host().report("ERROR    ----> " + backend->name() + ": " +
                     QString(problem).replace('\n', ' ').simplified() + "\n");
  runs.host().show_error(backend->name(), problem);
  return false;
}

}  // namespace qxgui
