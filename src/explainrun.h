// One run of depkeeper-explain: read the input, explain it, write the explanation.
#ifndef DEPKEEPER_EXPLAINRUN_H_
#define DEPKEEPER_EXPLAINRUN_H_

#include <cstdio>
#include <filesystem>
#include <optional>

#include "explainwrite.h"
#include "run.h"

// Reads the input file at `inpath`, or all of `in` when there is none, and
// writes its explanation to `out`, which must be open in binary mode. The
// result is inputfailed when the input cannot be read or changed while it was
// read (the output written is then not to be used), outputfailed when `out`
// could not take every byte, outofmemory when the memory the explanation
// needs could not be had.
runresult explainrun(const std::optional<std::filesystem::path>& inpath, std::FILE* in,
                     explainform form, std::FILE* out);

#endif  // DEPKEEPER_EXPLAINRUN_H_
