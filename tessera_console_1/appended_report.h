#ifndef TESSERA_CONSOLE_APPENDED_REPORT_H
#define TESSERA_CONSOLE_APPENDED_REPORT_H

// A report that grows by one piece per run (the build report). A piece is
// never written into the existing file: the file is copied beside it under
// a name of the run's own, the piece is added to the copy, and the copy is
// renamed over the report. So a run that fails at any point leaves the
// report as it was, a link planted at its name is replaced rather than
// written through, a hard link to someone else's file leaves that file
// alone, and a FIFO there is refused instead of blocking the run. Runs into
// one directory take turns under a lock on it, so no run's piece is lost.

#include <string>

// Whether the report can take pieces: it is absent or a regular file, and a
// file can be made beside it. False with the reason in why.
bool report_usable(const std::string& name, std::string& why);

// Adds piece to the report; a report that does not exist yet starts with
// header. created tells whether this call made the report. False with the
// reason in why (naming the file), the report untouched.
bool append_to_report(const std::string& name, const std::string& header,
                      const std::string& piece, bool& created, std::string& why);

#endif
