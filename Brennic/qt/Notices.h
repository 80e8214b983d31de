// The library's notices (the connection-lost notice, a failed stop) as message boxes of this
// program.
#pragma once

namespace brennic::qt {

// Call once the QApplication exists.
void showLibraryNoticesAsMessageBoxes();

}  // namespace brennic::qt
