// What the in-memory system tier's UsableProcessorCount answers (platform/process.h).
#pragma once

namespace pw::platform::fake {

// The count UsableProcessorCount returns from now on (4 until this is called; below 1 counts
// as 1).
void SetUsableProcessors(int count);

}  // namespace pw::platform::fake
