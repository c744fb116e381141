// scan_bench [benchmark flags] [FILE...]: the scan and the report in
// process, without the cost of starting one.
//
// For each input, two benchmarks:
//   scan/<name>         a fresh ScanState and scanBytes over the input
//   scan+report/<name>  the same, then printReport into a StringOutput
// Bytes per second count the positions the scan handled (16384, or fewer
// when a stop mark ends it), so a slow path per byte shows as a low rate
// whatever the input's length. Counters: positions handled and, for the
// report, its length.
//
// With no FILE, the synthetic inputs of make_inputs are used from memory.
// A FILE contributes its first 16384 bytes, all the scan ever reads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "inputs.h"
#include "io/output.h"
#include "report/tag_report.h"
#include "scan/scan.h"

namespace {

struct Input {
  std::string name;
  std::string bytes;
};

bool readHead(const char* path, std::string& bytes) {
  std::FILE* f = std::fopen(path, "rb");
  if (f == nullptr) return false;
  bytes.resize(id3sift::scanner::kWindowSize);
  bytes.resize(std::fread(bytes.data(), 1, bytes.size(), f));
  const bool ok = std::ferror(f) == 0;
  std::fclose(f);
  return ok;
}

std::string stemOf(const std::string& path) {
  std::string name = path.substr(path.find_last_of('/') + 1);
  const std::size_t dot = name.rfind('.');
  return dot == 0 || dot == std::string::npos ? name : name.substr(0, dot);
}

void scanOnly(benchmark::State& run, const Input* input) {
  std::size_t positions = 0;
  for (auto _ : run) {
    id3sift::scanner::ScanState state;
    id3sift::scanner::scanBytes(input->bytes, state);
    positions = state.scannedLength;
    benchmark::DoNotOptimize(positions);
    benchmark::ClobberMemory();
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * positions));
  run.counters["positions"] = static_cast<double>(positions);
}

void scanAndReport(benchmark::State& run, const Input* input) {
  std::size_t positions = 0;
  std::size_t reportBytes = 0;
  for (auto _ : run) {
    id3sift::scanner::ScanState state;
    id3sift::scanner::scanBytes(input->bytes, state);
    id3sift::io::StringOutput out;
    id3sift::report::printReport(input->name, state, out);
    positions = state.scannedLength;
    reportBytes = out.text().size();
    benchmark::DoNotOptimize(out.text().data());
    benchmark::ClobberMemory();
  }
  run.SetBytesProcessed(static_cast<std::int64_t>(run.iterations() * positions));
  run.counters["positions"] = static_cast<double>(positions);
  run.counters["report_bytes"] = static_cast<double>(reportBytes);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);

  std::vector<std::unique_ptr<Input>> inputs;
  for (int a = 1; a < argc; ++a) {
    auto input = std::make_unique<Input>();
    input->name = stemOf(argv[a]);
    if (!readHead(argv[a], input->bytes)) {
      std::fprintf(stderr, "scan_bench: cannot read %s\n", argv[a]);
      return 1;
    }
    inputs.push_back(std::move(input));
  }
  if (inputs.empty()) {
    std::vector<unsigned char> bytes(BENCH_INPUT_MAX_SIZE);
    for (int kind = 0; kind < BENCH_INPUT_COUNT; ++kind) {
      auto input = std::make_unique<Input>();
      input->name = bench_input_name(kind);
      const std::size_t n = bench_input_make(kind, bytes.data());
      input->bytes.assign(reinterpret_cast<const char*>(bytes.data()),
                          n < id3sift::scanner::kWindowSize ? n : id3sift::scanner::kWindowSize);
      inputs.push_back(std::move(input));
    }
  }

  for (const auto& input : inputs) {
    benchmark::RegisterBenchmark(("scan/" + input->name).c_str(), scanOnly, input.get());
  }
  for (const auto& input : inputs) {
    benchmark::RegisterBenchmark(("scan+report/" + input->name).c_str(), scanAndReport,
                                 input.get());
  }
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
