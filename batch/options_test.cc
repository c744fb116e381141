#include "batch/options.h"

#include <gtest/gtest.h>

namespace id3sift::batch {
namespace {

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
  EXPECT_EQ(parse({"-h", "--bogus"}).kind, CommandKind::Help);
  EXPECT_EQ(parse({"--version"}).kind, CommandKind::Version);
  EXPECT_EQ(parse({"--index="}).kind, CommandKind::UsageError);
}

}  // namespace
}  // namespace id3sift::batch
