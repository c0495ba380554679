// One run of the tool on files: read the input, write the report, decide.
#ifndef DEPKEEPER_RUN_H_
#define DEPKEEPER_RUN_H_

#include <filesystem>

#include "fileio.h"

// How a run ended.
enum class runresult {
  complete,      // the whole report is written
  inputfailed,   // the input could not be read, or changed while it was read
  outputfailed,  // the report could not be created or written
  outofmemory,   // the memory the run needed could not be had
};

// The message that a run ending with `result` leaves on standard error, without
// a line end; null for a complete run.
const char* failuremessage(runresult result);

// Reads the input file at `inpath` and writes its report to the file at
// `outpath`, which may be the input file itself. When the input cannot be
// opened the report file is not touched; when it changes while it is read the
// report file is left empty. Any other failure leaves the report file cut back
// to what was written before it, or, when it is the input file, holding the
// input again.
runresult run(const std::filesystem::path& inpath, const std::filesystem::path& outpath);

// The run from the report's creation on, with the input's bytes in hand. The
// memory for a copy of the input, when the report is the input file, is
// asked for here: without it, std::bad_alloc leaves the file untouched.
runresult runwith(filebytes input, const std::filesystem::path& outpath);

#endif  // DEPKEEPER_RUN_H_
