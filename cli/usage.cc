#include "cli/usage.h"


namespace id3sift::cli {

using io::Output;

void printUsage(std::string_view program, Output& err) {
  err.write("Usage: ");
  err.write(program);
  err.write(
      " <option(s)>\n"
      "Options:\n"
      "\t -h,--help\t\tShow this help message and exit\n"
      "\t -v,--version\t\tDisplay version information and exit\n\n"
      "\t For example:\n"
      "\t ");
  err.write(program);
  err.write(" File.mp3\n\n");
}

// id3sift's version line is fixed, as scripts that match it expect; it does
// not follow the project's version (id3sift-batch --version does).
void printVersion(Output& err) { err.write("Version: 1.0.0.0\n"); }

}  // namespace id3sift::cli
