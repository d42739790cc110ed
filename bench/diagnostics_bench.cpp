// Benchmarks of the main-thread dispatcher and the on-screen log (one line's cost, and the frame
// after a flood of lines).
//
// End to end: 8 producer threads queue 1,000,000 callbacks each while the main thread runs a frame
// every 16 ms; the time runs from the producers' start until the last callback has run. The same
// harness drives a bare std::mutex + std::vector swap queue, the yardstick; LoomVsSwapQueue runs
// both in interleaved rounds and reports their ratio; LoomWakeHookVsNone does the same for the
// dispatcher with and without a wake hook (frames on demand).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/rounds.h"
#include "diagnostics/callback_logger.h"
#include "diagnostics/loom.h"
#include "diagnostics/screen_log.h"
#include "host/engine.h"
#include "host/scene_object.h"
#include "host/widgets.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kProducers = 8;
constexpr std::int64_t kPerProducer = 1'000'000;
constexpr std::int64_t kTotal = kProducers * kPerProducer;
constexpr auto kFramePeriod = 16ms;

// The yardstick: producers append under one mutex, the main thread swaps the list out once per
// frame and runs it.
class SwapQueue {
 public:
  void Push(std::function<void()> f) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(f));
  }
  void Frame() {
    {
      std::lock_guard lock(mutex_);
      running_.swap(items_);
    }
    for (auto& f : running_) f();
    running_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::function<void()>> items_;
  std::vector<std::function<void()>> running_;
};

// Runs kTotal callbacks through push/frame; returns the seconds from start to the last callback.
template <class Push, class Frame>
double EndToEnd(Push push, Frame frame) {
  std::atomic<std::int64_t> done{0};  // written by callbacks on the main thread only
  std::atomic<bool> go{false};
  std::vector<std::thread> producers;
  producers.reserve(kProducers);
  for (int p = 0; p < kProducers; ++p) {
    producers.emplace_back([&] {
      while (!go.load(std::memory_order_acquire)) std::this_thread::yield();
      for (std::int64_t i = 0; i < kPerProducer; ++i) {
        push([&done] {
          done.store(done.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        });
      }
    });
  }
  const auto start = Clock::now();
  go.store(true, std::memory_order_release);
  auto next = start;
  while (done.load(std::memory_order_relaxed) < kTotal) {
    next += kFramePeriod;
    std::this_thread::sleep_until(next);
    frame();
  }
  const auto end = Clock::now();
  for (auto& t : producers) t.join();
  return std::chrono::duration<double>(end - start).count();
}

double RunSwapQueue() {
  SwapQueue queue;
  return EndToEnd([&](std::function<void()> f) { queue.Push(std::move(f)); },
                  [&] { queue.Frame(); });
}

// One engine with a dispatcher in its scene.
struct LoomScene {
  creel::host::Engine engine;
  float clock = 0.0F;
  LoomScene() {
    engine.CreateObject("Dispatcher").AddComponent<creel::Loom>();
    engine.Start();
  }
  void Frame() {
    clock += 0.016F;
    engine.Frame(clock);
  }
};

double RunLoom() {
  LoomScene scene;
  return EndToEnd([](std::function<void()> f) { creel::Loom::QueueOnMainThread(std::move(f)); },
                  [&] { scene.Frame(); });
}

using creel::bench::InTurn;
using creel::bench::Median;

// The dispatcher and the yardstick in one run, in interleaved rounds (A B B A ...) so that drift
// in the machine's load falls on both alike. Reports the median throughput of each and the median
// of the per-round ratios (dispatcher / yardstick).
void BM_LoomVsSwapQueue(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  std::vector<double> loom_rates;
  std::vector<double> swap_rates;
  std::vector<double> ratios;
  double loom_seconds = 0;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      const auto [swap_s, loom_s] = InTurn(r, RunSwapQueue, RunLoom);
      loom_seconds += loom_s;
      loom_rates.push_back(static_cast<double>(kTotal) / loom_s);
      swap_rates.push_back(static_cast<double>(kTotal) / swap_s);
      ratios.push_back(swap_s / loom_s);
    }
    state.SetIterationTime(loom_seconds);
  }
  state.counters["loom_items_per_s"] = benchmark::Counter(Median(loom_rates));
  state.counters["swap_items_per_s"] = benchmark::Counter(Median(swap_rates));
  state.counters["ratio"] = benchmark::Counter(Median(ratios));
  state.counters["ratio_min"] = benchmark::Counter(*std::min_element(ratios.begin(), ratios.end()));
}
BENCHMARK(BM_LoomVsSwapQueue)
    ->Arg(8)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The same end to end with a wake hook installed (as the window installs one: frames on demand),
// against none, in interleaved rounds: the cost of asking for a frame, once per burst. The hook
// counts its calls; wakes_per_frame says how well a burst folds into one wake.
void BM_LoomWakeHookVsNone(benchmark::State& state) {
  const int rounds = static_cast<int>(state.range(0));
  std::vector<double> ratios;
  std::vector<double> wakes_per_frame;
  double hooked_seconds = 0;
  for (auto _ : state) {
    for (int r = 0; r < rounds; ++r) {
      std::atomic<std::int64_t> wakes{0};
      const auto hooked = [&wakes] {
        creel::Loom::SetWakeHook([&wakes] { wakes.fetch_add(1, std::memory_order_relaxed); });
        const double seconds = RunLoom();
        creel::Loom::SetWakeHook({});
        return seconds;
      };
      const auto [with_hook, without] = InTurn(r, hooked, RunLoom);
      hooked_seconds += with_hook;
      ratios.push_back(with_hook / without);
      const double frames = with_hook / std::chrono::duration<double>(kFramePeriod).count();
      wakes_per_frame.push_back(static_cast<double>(wakes.load()) / frames);
    }
    state.SetIterationTime(hooked_seconds);
  }
  state.counters["hooked_over_none_ratio"] = benchmark::Counter(Median(ratios));
  state.counters["wakes_per_frame"] = benchmark::Counter(Median(wakes_per_frame));
}
BENCHMARK(BM_LoomWakeHookVsNone)
    ->Arg(6)
    ->UseManualTime()
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

// The per-frame step with both lists empty (it takes no lock).
struct OpenLoom : creel::Loom {
  using creel::Loom::EachFrame;
};

void BM_LoomEmptyStep(benchmark::State& state) {
  OpenLoom loom;
  for (auto _ : state) {
    loom.EachFrame();
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_LoomEmptyStep);

// A whole engine frame whose only component is an idle dispatcher.
void BM_EngineFrameIdleLoom(benchmark::State& state) {
  LoomScene scene;
  for (auto _ : state) scene.Frame();
}
BENCHMARK(BM_EngineFrameIdleLoom);

// Formatting one line alone (callback does nothing).
void BM_LogLineFormat(benchmark::State& state) {
  creel::CallbackLogger logger(
      [](const std::string& line) { benchmark::DoNotOptimize(line.data()); });
  for (auto _ : state) logger.Info("connect success 127.0.0.1:7790");
}
BENCHMARK(BM_LogLineFormat);

// One line through the process-wide logger: format and hand to the main thread. The pending lines
// are moved outside the timing every 4096 lines; past 200 pending lines a line takes the oldest
// one's place (and storage), as in a flood.
void BM_LogLineFormatAndQueue(benchmark::State& state) {
  creel::host::Engine engine;
  creel::host::SceneObject& screen = engine.CreateObject("Screen");
  creel::host::LineLog& log = screen.SetWidget<creel::host::LineLog>();
  screen.AddComponent<creel::ScreenLog>().text_Log = &log;
  engine.Start();
  const auto logger = creel::ScreenLog::Logger();
  float clock = 0.0F;
  std::int64_t n = 0;
  for (auto _ : state) {
    logger->Info("connect success 127.0.0.1:7790");
    if (++n % 4096 == 0) {
      state.PauseTiming();
      engine.Frame(clock += 0.016F);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_LogLineFormatAndQueue);

// A flood of lines between two frames (100,000, as a server flooding the link gives): the
// frame that follows moves at most the log's 200 lines, whatever the flood's size. Times that
// frame only.
void BM_LogFrameAfterFlood(benchmark::State& state) {
  creel::host::Engine engine;
  creel::host::SceneObject& screen = engine.CreateObject("Screen");
  creel::host::LineLog& log = screen.SetWidget<creel::host::LineLog>();
  screen.AddComponent<creel::ScreenLog>().text_Log = &log;
  engine.Start();
  const auto logger = creel::ScreenLog::Logger();
  float clock = 0.0F;
  std::uint64_t moved = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 0; i < 100'000; ++i) logger->Info("flood frame 0000000");
    const std::uint64_t before = log.Added();
    state.ResumeTiming();
    engine.Frame(clock += 0.016F);
    moved += log.Added() - before;
  }
  state.counters["lines_per_frame"] =
      static_cast<double>(moved) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_LogFrameAfterFlood)->Iterations(20)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
