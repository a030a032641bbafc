// The batch commands beside the phase search; each returns the process's exit code.
#pragma once

#include <QStringList>

#include "batch_options.h"

namespace qxapp {

/// The phase search (its own option handling, kept as scripts know it).
int batch_search(QStringList args);
int batch_generate(const BatchOptions& options);
int batch_refine(const BatchOptions& options);
int batch_sequential(const BatchOptions& options);
int batch_manual(const BatchOptions& options);
int batch_simulate(const BatchOptions& options);

}  // namespace qxapp
