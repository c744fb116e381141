// The help text and the version line of id3sift-batch (both on stdout).
#pragma once

#include "io/output.h"

namespace id3sift::batch {

void printBatchHelp(Output& out);

// "id3sift-batch <project version>" and a newline.
void printBatchVersion(Output& out);

}  // namespace id3sift::batch
