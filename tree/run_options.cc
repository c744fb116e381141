/*
 * Each string option is tried on a throwaway NameFilter, so what is refused here is what the
 * filter itself refuses; walkOptionsProblem runs these checks over a whole RunOptions and returns
 * the first message it meets.
 */
#include "tree/run_options.h"

#include <sched.h>

#include "walk/name_filter.h"

namespace id3sift::tree {
namespace {

std::string quoted(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '\'';
  quoted += text;
  quoted += '\'';
  return quoted;
}

}  // namespace

int availableCpus() {
  cpu_set_t set;
  // The call fails, for one, when the kernel's CPU mask is larger than cpu_set_t; the answer is
  // then one job.
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  const int count = CPU_COUNT(&set);
  return count < 1 ? 1 : count > kMaxJobs ? kMaxJobs : count;
}

std::string extensionProblem(std::string_view extension) {
  // A lone dot is refused like an empty string, before the filter sees it.
  if (extension.empty() || extension == ".") return "--ext needs an extension";
  if (!walk::NameFilter().addExtension(extension))
    return "invalid extension " + quoted(extension) + " (a name holds no '/')";
  return {};
}

std::string excludeProblem(std::string_view glob) {
  if (glob.empty()) return "--exclude needs a pattern";
  if (!walk::NameFilter().addExclude(glob))
    return "invalid pattern " + quoted(glob) + " (it matches no name)";
  return {};
}

std::string walkOptionsProblem(const RunOptions& options) {
  for (const std::string& extension : options.extensions) {
    if (std::string problem = extensionProblem(extension); !problem.empty()) return problem;
  }
  for (const std::string& glob : options.excludes) {
    if (std::string problem = excludeProblem(glob); !problem.empty()) return problem;
  }
  // -1 means no limit and passes; -2 gives "invalid depth '-2' (0 or more)".
  if (options.maxDepth < -1) return "invalid depth " + quoted(std::to_string(options.maxDepth)) + " (0 or more)";
  // --ext says which names to take, -a takes every name: one or the other.
  if (options.allFiles && !options.extensions.empty())
    return "--ext and --all-files cannot be used together";
  return {};
}

}  // namespace id3sift::tree
