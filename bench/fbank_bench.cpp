// Speed of the SenseVoice front end (log-mel filterbank + LFR stacking) on one core, reported as a
// multiple of real time: "x_realtime" is seconds of 16 kHz audio processed per second of CPU.
// Side by side, the filterbank alone and the LFR stacking alone show where the time goes.
#include "speech/features/lfr.h"
#include "speech/features/mel.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

using namespace tamberly::speech::features;

// Speech-like test audio on the 16-bit scale: a few harmonics with a slow amplitude swing.
std::vector<float> test_audio(double seconds) {
  const auto count = static_cast<std::size_t>(seconds * 16000.0);
  std::vector<float> samples(count);
  for (std::size_t i = 0; i < count; ++i) {
    const double t = static_cast<double>(i) / 16000.0;
    const double swing = 0.5 + 0.5 * std::sin(2.0 * std::numbers::pi * 3.0 * t);
    double value = 0.0;
    for (int harmonic = 1; harmonic <= 5; ++harmonic) {
      value += std::sin(2.0 * std::numbers::pi * 180.0 * harmonic * t) / harmonic;
    }
    samples[i] = static_cast<float>(8000.0 * swing * value);
  }
  return samples;
}

void report_realtime(benchmark::State& state, double seconds) {
  state.counters["x_realtime"] =
      benchmark::Counter(seconds * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void FbankAndLfr(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const auto samples = test_audio(seconds);
  for (auto _ : state) {
    auto stacked = apply_lfr(compute_fbank(samples), 7, 6);
    benchmark::DoNotOptimize(stacked.values.data());
  }
  report_realtime(state, seconds);
}
BENCHMARK(FbankAndLfr)->Arg(1)->Arg(10)->Arg(60)->Unit(benchmark::kMillisecond);

void FbankOnly(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const auto samples = test_audio(seconds);
  for (auto _ : state) {
    auto features = compute_fbank(samples);
    benchmark::DoNotOptimize(features.values.data());
  }
  report_realtime(state, seconds);
}
BENCHMARK(FbankOnly)->Arg(10)->Unit(benchmark::kMillisecond);

void LfrOnly(benchmark::State& state) {
  const double seconds = static_cast<double>(state.range(0));
  const auto features = compute_fbank(test_audio(seconds));
  for (auto _ : state) {
    auto stacked = apply_lfr(features, 7, 6);
    benchmark::DoNotOptimize(stacked.values.data());
  }
  report_realtime(state, seconds);
}
BENCHMARK(LfrOnly)->Arg(10)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
