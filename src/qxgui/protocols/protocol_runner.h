// The step machine of one protocol, driven by the scheduler's finish reports through RunBookkeeping.
#pragma once

#include <QString>

namespace qxgui {

/// One protocol's step function and closing work. RunBookkeeping calls `step` with the next step
/// number when a job's command finished normally, and `closing_work` when every process is idle.
class ProtocolRunner {
 public:
  virtual ~ProtocolRunner() = default;

  /// Runs step `step` of the job in `folder`; `identifier` is the job identifier (the file
  /// identifier of the run in a phase search). Usually queues the job's next command.
  virtual void step(int step, const QString& folder, const QString& identifier) = 0;

  /// The protocol's work once all processes are idle (result tables, editors, run buttons).
  virtual void closing_work() {}

  /// A run of step `step` ended with crash status. Only the phase search reacts here (it drops the
  /// candidate or the quantification and goes on); other protocols are handled by the bookkeeping.
  virtual void crashed(int step, const QString& folder, const QString& identifier) {
    (void)step;
    (void)folder;
    (void)identifier;
  }
};

}  // namespace qxgui
