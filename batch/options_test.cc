/*
 * Checks parseBatchCommand from the outside: each test passes a list of arguments through the
 * parse() helper and looks at the command that comes back. Accepted command lines are compared
 * field by field. Refused ones sit in tables with their exact messages, so a change of wording in
 * the parser or in the tree's extension and pattern checks has to be made here as well. Many
 * parses run in one process, which works because the parser resets getopt_long's state each time.
 */
#include "batch/options.h"

#include <gtest/gtest.h>

namespace id3sift::batch {

using tree::Format;

namespace {

// Builds the argv a real program would get: a program name first, a null pointer last and not
// counted in argc. The strings are taken by value because getopt_long wants writable char pointers
// and may reorder them. `args` must not change once the pointers are taken. The default of 7 jobs
// is passed so that a test can tell it from a -j value.
BatchCommand parse(std::vector<std::string> args) {
  args.insert(args.begin(), "id3sift-batch");
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);
  return parseBatchCommand(static_cast<int>(args.size()), argv.data(), 7);
}

TEST(ParseBatchCommand, DefaultsAndEveryOption) {
  const BatchCommand plain = parse({});
  ASSERT_EQ(plain.kind, CommandKind::Run);
  EXPECT_EQ(plain.options.jobs, 7);
  EXPECT_EQ(plain.options.format, Format::Report);
  EXPECT_EQ(plain.options.progress, ProgressMode::Auto);
  EXPECT_EQ(plain.options.paths, std::vector<std::string>{"."});

  // Mixes short and long spellings, with values both attached and separate. The two -T values must
  // keep their order, and "-q" after "--" must come out as a path, not as an unknown option.
  const BatchCommand all = parse({"-a", "--hidden", "-L", "-0", "-j", "3", "-f", "jsonl", "-T", "x",
                                  "--files-from=-", "--index", "i.db", "--progress", "p", "--",
                                  "-q"});
  ASSERT_EQ(all.kind, CommandKind::Run);
  const BatchOptions& o = all.options;
  EXPECT_TRUE(o.allFiles && o.hidden && o.follow && o.nullSeparated);
  EXPECT_EQ(o.jobs, 3);
  EXPECT_EQ(o.format, Format::Jsonl);
  EXPECT_EQ(o.filesFrom, (std::vector<std::string>{"x", "-"}));
  EXPECT_EQ(o.indexPath, "i.db");
  EXPECT_EQ(o.progress, ProgressMode::On);
  EXPECT_EQ(o.paths, (std::vector<std::string>{"p", "-q"}));

  // A --files-from list alone replaces the default ".".
  EXPECT_TRUE(parse({"-T", "x"}).options.paths.empty());
  EXPECT_EQ(parse({"--no-progress"}).options.progress, ProgressMode::Off);
  // Help wins because parsing ends there, before the unknown option is reached.
  EXPECT_EQ(parse({"-h", "--bogus"}).kind, CommandKind::Help);
  EXPECT_EQ(parse({"--version"}).kind, CommandKind::Version);
  EXPECT_EQ(parse({"--index="}).kind, CommandKind::UsageError);
}

TEST(ParseBatchCommand, WalkOptions) {
  const BatchCommand plain = parse({});
  EXPECT_FALSE(plain.options.oneFileSystem);
  EXPECT_EQ(plain.options.maxDepth, -1);
  EXPECT_TRUE(plain.options.extensions.empty() && plain.options.excludes.empty());

  // --max-depth appears twice and is overwritten, 3 then 0, while --ext and --exclude add to their
  // lists. The texts are kept as typed: ".OGG" retains its dot and its capitals.
  const BatchCommand all =
      parse({"-x", "--max-depth=3", "--ext=flac", "--exclude", "*.bak", "--ext", ".OGG",
             "--exclude=Live/", "--max-depth", "0", "--one-file-system", "p"});
  ASSERT_EQ(all.kind, CommandKind::Run) << all.error;
  const BatchOptions& o = all.options;
  EXPECT_TRUE(o.oneFileSystem);
  EXPECT_EQ(o.maxDepth, 0);  // the last one counts
  EXPECT_EQ(o.extensions, (std::vector<std::string>{"flac", ".OGG"}));
  EXPECT_EQ(o.excludes, (std::vector<std::string>{"*.bak", "Live/"}));
  EXPECT_EQ(o.paths, std::vector<std::string>{"p"});
  // The largest int is still accepted; one more, in the table below, overflows and is refused.
  EXPECT_EQ(parse({"--max-depth=2147483647"}).options.maxDepth, 2147483647);

  struct Refused {
    std::vector<std::string> args;
    const char* error;
  };
  // The last two rows give the conflicting pair in both orders, since the check must not depend on
  // which came first.
  const Refused refused[] = {
      {{"--ext="}, "--ext needs an extension"},
      {{"--ext=."}, "--ext needs an extension"},
      {{"--ext=a/b"}, "invalid extension 'a/b' (a name holds no '/')"},
      {{"--exclude="}, "--exclude needs a pattern"},
      {{"--exclude=//"}, "invalid pattern '//' (it matches no name)"},
      {{"--max-depth="}, "invalid depth '' (0 or more)"},
      {{"--max-depth=+1"}, "invalid depth '+1' (0 or more)"},
      {{"--max-depth=2147483648"}, "invalid depth '2147483648' (0 or more)"},
      {{"--ext=mp3", "--all-files"}, "--ext and --all-files cannot be used together"},
      {{"-a", "--ext=flac"}, "--ext and --all-files cannot be used together"},
  };
  for (const Refused& r : refused) {
    const BatchCommand command = parse(r.args);
    // The row's first argument is printed on failure to show which row broke.
    EXPECT_EQ(command.kind, CommandKind::UsageError) << r.args[0];
    EXPECT_EQ(command.error, r.error) << r.args[0];
  }
}

// --list reads no file: it takes the walk's options and -0, and refuses
// the options that say how a file is read or kept, in either order.
TEST(ParseBatchCommand, List) {
  const BatchCommand list = parse({"-0", "--list", "--hidden", "-T", "-"});
  ASSERT_EQ(list.kind, CommandKind::Run) << list.error;
  EXPECT_EQ(list.options.mode, tree::Mode::List);
  EXPECT_TRUE(list.options.nullSeparated && list.options.hidden);
  EXPECT_EQ(parse({"--parse"}).options.mode, tree::Mode::Parse);
  EXPECT_EQ(parse({}).options.mode, tree::Mode::Scan);
  // "-f report" names the default format and is still refused: what counts is that the option was
  // given, not its value.
  const std::pair<std::vector<std::string>, const char*> refused[] = {
      {{"--list", "--parse"}, "--list and --parse cannot be used together"},
      {{"--parse", "--list"}, "--list and --parse cannot be used together"},
      {{"-f", "report", "--list"}, "--list and --format cannot be used together"},
      {{"--list", "--format=jsonl"}, "--list and --format cannot be used together"},
      {{"--index=i.db", "--list"}, "--list and --index cannot be used together"},
  };
  for (const auto& [args, error] : refused) {
    const BatchCommand command = parse(args);
    EXPECT_EQ(command.kind, CommandKind::UsageError) << args[0];
    EXPECT_EQ(command.error, error) << args[0];
  }
}

}  // namespace
}  // namespace id3sift::batch
