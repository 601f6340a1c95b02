#pragma once
// Runs a program in a child process within limits of time, memory and output, and brings back
// what it wrote: its standard output as the result, the first part of its standard error for
// messages. Its standard input is empty. On Windows, where a process cannot be copied as RunBounded
// copies it, this is the bounded child: the program runs in a job object that ends it with its
// last handle, so that nothing of it outlives the call.
//
//   Outcome outcome = RunBoundedProgram({.time = 5s}, u"C:\\Tools\\reader.exe", {u"file.mdb"});
//   if (!outcome.Finished()) Report("the reader " + outcome.Describe(limits));

#include <string>
#include <vector>

#include "platform/process/bounded_call.h"

namespace dab::process {

// `program` is a full path; each argument is quoted for the child's command line as the C
// library of the child splits it. A crash (an exception the child does not handle) ends it as
// kKilled, with its status (0xC0000005, ...) in exitCode.
Outcome RunBoundedProgram(const Limits& limits, const std::u16string& program,
                          const std::vector<std::u16string>& arguments);

// The command line that gives the child `arguments` as they are (quotes and backslashes
// escaped the way CommandLineToArgvW and the C library read them back).
std::u16string QuoteCommandLine(const std::u16string& program, const std::vector<std::u16string>& arguments);

}  // namespace dab::process
