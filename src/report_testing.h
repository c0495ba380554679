// The report path with settings that tests change (see tuning.h).
#ifndef DEPKEEPER_REPORT_TESTING_H_
#define DEPKEEPER_REPORT_TESTING_H_

#include <string_view>

#include "report.h"
#include "reportsink.h"
#include "tuning.h"

// makereport with other sizes or another name hash; the report is the same
// whatever they are.
verdictpath makereport(std::string_view bytes, reportsink& out, const reporttuning& tuning);

#endif  // DEPKEEPER_REPORT_TESTING_H_
