// The help text and the version line of id3sift-batch (both on stdout).
#pragma once

#include "io/output.h"

namespace id3sift::batch {

void printBatchHelp(io::Output& out);

// "id3sift-batch <project version>" and a newline.
void printBatchVersion(io::Output& out);

}  // namespace id3sift::batch
