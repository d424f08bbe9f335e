// Standard error for the log and Qt's own messages: a reader that went away never ends the program.
#pragma once

#include <string>

namespace pelmix {

// Writes `text` to standard error in one write; when no one reads it any more the text is dropped.
void writeStandardError(const std::string& text);
// Qt's own warnings go to standard error the same way (its default handler would let SIGPIPE end the program).
void writeQtMessagesSafely();

} // namespace pelmix
