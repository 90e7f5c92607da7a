#pragma once
// The part of a download that the `file` and `location` commands share: build the request,
// download it and report the outcome, one message per event.

#include "ferrowick/log_characteristics_model.h"

namespace ferrowick::cli::commands {

// Builds the request from `fields` and downloads it. A rejected request prints its validation
// report; an interface, dependency or unsupported-operation failure prints its failure line
// (the short text, with the whole report in the debug log, when the unit sent an unexpected
// page); a download that returns prints the success line. Anything else passes out to the
// caller's error boundary.
void download_item(const LogCharacteristicsModel::Fields& fields);

}  // namespace ferrowick::cli::commands
