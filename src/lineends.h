// The report with CR LF line ends, as the Windows build writes it.
#ifndef DEPKEEPER_LINEENDS_H_
#define DEPKEEPER_LINEENDS_H_

#include <string>

// Puts a CR before every line feed of `report`, a report written with LF line
// ends. A name never holds a line feed, so the report's only line feeds are
// the line ends its writer adds, and the result is the Windows build's report
// byte for byte, a CR inside a name included.
void tocrlf(std::string& report);

#endif  // DEPKEEPER_LINEENDS_H_
