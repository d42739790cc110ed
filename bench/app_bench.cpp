// The window's start-up, idle cost and memory against an empty Qt Widgets window of the same size,
// measured in the same run, and how soon the window runs a callback queued from another thread.
// Every measurement is a fresh child process (this program started again in a child role), so
// that each one pays the whole start-up:
//   start:   from just before the child is spawned to its first painted frame (the first paint
//            of the window and the flush after it), with the child's peak resident memory;
//   idle:    after the first paint and one settling second, over ten seconds of doing nothing:
//            the child's CPU time as a share of one core, the main thread's wakeups (its
//            voluntary context switches, from /proc/self/task/<tid>/status) and, for the app, the
//            frames it ran;
//   latency: the app child; a worker thread queues a callback on the dispatcher and waits for it
//            to run, 1,000 times (median and 99th percentile from queuing to running), then 1,000
//            delayed ones of 2 ms (how late each runs after its due time).
// Start-up is measured in turns (empty, label, app; one unmeasured warm-up turn first), so that a
// busy spell of the machine hits every kind alike, and the summary gives the median of each.
// The app child is Creel's real window (first start on a fresh data folder, the consent panel
// up), which runs frames only on demand. Children use Qt's offscreen platform when no display is
// set. Targets: start within 1.5x, peak memory within 1.5x, idle CPU within 3x of the empty
// window, at most 2 main-thread wakeups a second while idle, a queued callback within 1 ms of
// being queued and a delayed one within 1 ms of its due time (medians). For scale, the start of
// the empty window with one text label is measured too (the first text brings up the font system,
// which an empty window never does).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/creel_app.h"
#include "bench/rounds.h"
#include "diagnostics/loom.h"

extern char** environ;

namespace {

std::string g_self;  // this program's path

std::int64_t MonotonicNs() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

double CpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// The main thread's voluntary context switches so far: each is a sleep it woke from.
long long MainThreadWakeups() {
  std::ifstream status("/proc/self/task/" + std::to_string(getpid()) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("voluntary_ctxt_switches:", 0) == 0) return std::atoll(line.c_str() + 24);
  }
  return -1;
}

// From a worker thread: queue a callback and wait until it has run, `tries` times; then as many
// delayed ones. Gives the microseconds from queuing to running, and how late each delayed one ran
// after its due time, sorted.
struct Latencies {
  std::vector<double> queued_us;
  std::vector<double> delayed_late_us;
};

Latencies MeasureLatencies(int tries, float delay_seconds) {
  using SteadyClock = std::chrono::steady_clock;
  Latencies out;
  std::mutex lock;
  std::condition_variable ran;
  for (int phase = 0; phase < 2; ++phase) {
    for (int i = 0; i < tries; ++i) {
      bool done = false;
      SteadyClock::time_point ran_at;
      const auto queued_at = SteadyClock::now();
      auto note = [&] {
        ran_at = SteadyClock::now();
        {
          std::lock_guard hold(lock);
          done = true;
        }
        ran.notify_one();
      };
      if (phase == 0) {
        creel::Loom::QueueOnMainThread(note);
      } else {
        creel::Loom::QueueOnMainThread([&note](std::any) { note(); }, std::any{}, delay_seconds);
      }
      std::unique_lock hold(lock);
      if (!ran.wait_for(hold, std::chrono::seconds(5), [&] { return done; })) {
        throw std::runtime_error("a queued callback never ran");
      }
      const double us = std::chrono::duration<double, std::micro>(ran_at - queued_at).count();
      if (phase == 0) {
        out.queued_us.push_back(us);
      } else {
        out.delayed_late_us.push_back(us - static_cast<double>(delay_seconds) * 1e6);
      }
      hold.unlock();
      std::this_thread::sleep_for(std::chrono::microseconds(500));  // let the window go idle
    }
  }
  std::sort(out.queued_us.begin(), out.queued_us.end());
  std::sort(out.delayed_late_us.begin(), out.delayed_late_us.end());
  return out;
}

// Notes the first paint of a window; the flush that follows it is done once the event loop
// comes back, where a zero timer fires (for Creel's window that is inside Start, which paints
// the first frame and lets events through once).
class FirstPaint final : public QObject {
 public:
  explicit FirstPaint(std::function<void()> done) : done_(std::move(done)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!seen_ && event->type() == QEvent::Paint) {
      seen_ = true;
      QTimer::singleShot(0, this, [this] { done_(); });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  std::function<void()> done_;
  bool seen_ = false;
};

// The child: "app" or "empty", mode "start" (report the first paint and leave) or "idle".
int RunChild(int argc, char** argv, const std::string& kind, const std::string& mode) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
      qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
  }
  QApplication application(argc, argv);
  QTemporaryDir home;
  std::unique_ptr<creel::app::CreelWindow> creel_window;
  std::unique_ptr<QWidget> empty;
  QWidget* window = nullptr;
  if (kind == "app") {
    creel::app::ApplyLook(application);
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    creel_window = std::make_unique<creel::app::CreelWindow>(creel::app::DefaultDataDirs());
    creel_window->Screen().mainUI->serverEndpoint = "127.0.0.1:1";  // nothing listens there
    window = &creel_window->Window();
  } else {
    empty = std::make_unique<QWidget>();
    empty->resize(creel::app::CreelWindow::kWidth, creel::app::CreelWindow::kHeight);
    if (kind == "label") {
      // The same empty window with one line of text: what the font system's start costs.
      auto* label = new QLabel(QStringLiteral("Creel"), empty.get());  // owned by the window
      label->move(16, 16);
    }
    window = empty.get();
  }
  bool started = false;  // the start is measured: the child may leave
  FirstPaint first([&] {
    std::printf("paint %lld\n", static_cast<long long>(MonotonicNs()));
    std::fflush(stdout);
    if (mode == "start") {
      // The window paints inside Start (before the event loop runs), so quit() alone may come
      // too early to end a loop.
      started = true;
      QApplication::quit();
      return;
    }
    if (mode == "latency") {
      // On a worker, once the start-up has settled; the GUI thread runs its event loop meanwhile.
      QTimer::singleShot(1000, [] {
        std::thread([] {
          const Latencies l = MeasureLatencies(1000, 0.002F);
          const auto at = [](const std::vector<double>& v, double q) {
            return v[static_cast<std::size_t>(q * static_cast<double>(v.size() - 1))];
          };
          std::printf("queued %.1f %.1f delayed %.1f %.1f\n", at(l.queued_us, 0.5),
                      at(l.queued_us, 0.99), at(l.delayed_late_us, 0.5),
                      at(l.delayed_late_us, 0.99));
          std::fflush(stdout);
          QMetaObject::invokeMethod(
              qApp, [] { QApplication::quit(); }, Qt::QueuedConnection);
        }).detach();
      });
      return;
    }
    // Settle for a second, then measure ten seconds of idling.
    QTimer::singleShot(1000, [&creel_window] {
      const double cpu = CpuSeconds();
      const long long wakeups = MainThreadWakeups();
      const unsigned long long frames = creel_window ? creel_window->Engine().FrameCount() : 0;
      QElapsedTimer wall;
      wall.start();
      QTimer::singleShot(10000, [cpu, wall, wakeups, frames, &creel_window] {
        const double seconds = static_cast<double>(wall.nsecsElapsed()) / 1e9;
        const double share = (CpuSeconds() - cpu) / seconds;
        const long long woke = MainThreadWakeups() - wakeups;
        const unsigned long long ran =
            creel_window ? creel_window->Engine().FrameCount() - frames : 0;
        std::printf("idle %.6f wakeups %.3f frames %.3f\n", share,
                    static_cast<double>(woke) / seconds, static_cast<double>(ran) / seconds);
        std::fflush(stdout);
        QApplication::quit();
      });
    });
  });
  window->installEventFilter(&first);
  if (creel_window) {
    creel_window->Start();
  } else {
    empty->show();
  }
  if (started) return 0;
  return QApplication::exec();
}

struct ChildResult {
  double start_seconds = 0;   // spawn to first paint
  double idle_share = -1;     // CPU share of one core while idle
  double peak_rss_mib = 0;    // the child's peak resident memory
  double wakeups_per_s = -1;  // the main thread's, while idle
  double frames_per_s = -1;   // the app's, while idle
  double queued_median_us = -1, queued_p99_us = -1, delayed_median_us = -1, delayed_p99_us = -1;
};

ChildResult Spawn(const std::string& kind, const std::string& mode) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::string role = "--child=" + kind + ":" + mode;
  std::vector<char*> args = {g_self.data(), role.data(), nullptr};
  const std::int64_t started = MonotonicNs();
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, g_self.c_str(), &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  if (failed != 0) {
    close(out[0]);
    throw std::runtime_error(std::string("cannot start the child: ") + std::strerror(failed));
  }
  std::string text;
  char buffer[256];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, got);
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    throw std::runtime_error("the " + kind + " child failed: " + text);
  }
  ChildResult result;
  long long painted = 0;
  double idle = -1;
  if (const auto at = text.find("paint "); at != std::string::npos) {
    painted = std::atoll(text.c_str() + at + 6);
  }
  if (const auto at = text.find("idle "); at != std::string::npos) {
    idle = std::atof(text.c_str() + at + 5);
  }
  if (const auto at = text.find("wakeups "); at != std::string::npos) {
    result.wakeups_per_s = std::atof(text.c_str() + at + 8);
  }
  if (const auto at = text.find("frames "); at != std::string::npos) {
    result.frames_per_s = std::atof(text.c_str() + at + 7);
  }
  if (const auto at = text.find("queued "); at != std::string::npos) {
    std::sscanf(text.c_str() + at, "queued %lf %lf delayed %lf %lf", &result.queued_median_us,
                &result.queued_p99_us, &result.delayed_median_us, &result.delayed_p99_us);
  }
  if (painted == 0) throw std::runtime_error("the " + kind + " child never painted: " + text);
  result.start_seconds = static_cast<double>(painted - started) / 1e9;
  result.idle_share = idle;
  result.peak_rss_mib = static_cast<double>(usage.ru_maxrss) / 1024.0;
  return result;
}

std::map<std::string, double> g_figures;  // for the summary after the run

constexpr int kStartRounds = 15;
const char* const kStartKinds[] = {"empty", "label", "app"};
std::map<std::string, std::vector<ChildResult>> g_starts;  // per kind, one result per round

// All start-ups, in turns, on the first call.
const std::vector<ChildResult>& Starts(const std::string& kind) {
  if (g_starts.empty()) {
    for (const char* warm : kStartKinds) (void)Spawn(warm, "start");
    for (int round = 0; round < kStartRounds; ++round) {
      for (const char* each : kStartKinds) g_starts[each].push_back(Spawn(each, "start"));
    }
  }
  return g_starts.at(kind);
}

using creel::bench::Median;

void BM_StartToFirstPaint(benchmark::State& state, const std::string& kind) {
  const std::vector<ChildResult>& results = Starts(kind);
  std::vector<double> seconds;
  double peak = 0;
  for (const ChildResult& result : results) {
    seconds.push_back(result.start_seconds);
    peak = std::max(peak, result.peak_rss_mib);
  }
  std::size_t next = 0;
  for (auto _ : state) state.SetIterationTime(seconds[next++ % seconds.size()]);
  state.counters["median_ms"] = Median(seconds) * 1e3;
  state.counters["peak_rss_MiB"] = peak;
  g_figures[kind + ".start_ms"] = Median(seconds) * 1e3;
  g_figures[kind + ".rss_mib"] = peak;
}

void BM_Idle(benchmark::State& state, const std::string& kind) {
  double share = 0;
  double wakeups = 0;
  double frames = 0;
  for (auto _ : state) {
    const ChildResult result = Spawn(kind, "idle");
    state.SetIterationTime(result.start_seconds);
    share = result.idle_share;
    wakeups = result.wakeups_per_s;
    frames = result.frames_per_s;
  }
  state.counters["idle_cpu_percent"] = share * 100;
  state.counters["main_thread_wakeups_per_s"] = wakeups;
  g_figures[kind + ".idle_percent"] = share * 100;
  g_figures[kind + ".wakeups"] = wakeups;
  if (kind == "app") {
    state.counters["frames_per_s"] = frames;
    g_figures["app.frames"] = frames;
  }
}

void BM_Latency(benchmark::State& state) {
  ChildResult result;
  for (auto _ : state) {
    result = Spawn("app", "latency");
    state.SetIterationTime(result.start_seconds);
  }
  state.counters["queued_median_us"] = result.queued_median_us;
  state.counters["queued_p99_us"] = result.queued_p99_us;
  state.counters["delayed_late_median_us"] = result.delayed_median_us;
  state.counters["delayed_late_p99_us"] = result.delayed_p99_us;
  g_figures["queued_median_us"] = result.queued_median_us;
  g_figures["queued_p99_us"] = result.queued_p99_us;
  g_figures["delayed_median_us"] = result.delayed_median_us;
  g_figures["delayed_p99_us"] = result.delayed_p99_us;
}

}  // namespace

int main(int argc, char** argv) {
  g_self = argv[0];
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--child=", 0) == 0) {
      const std::string role = arg.substr(8);
      const auto colon = role.find(':');
      return RunChild(argc, argv, role.substr(0, colon), role.substr(colon + 1));
    }
  }
  for (const char* kind : kStartKinds) {
    benchmark::RegisterBenchmark((std::string("StartToFirstPaint/") + kind).c_str(),
                                 BM_StartToFirstPaint, std::string(kind))
        ->UseManualTime()
        ->Iterations(kStartRounds)
        ->Unit(benchmark::kMillisecond);
  }
  for (const char* kind : {"empty", "app"}) {
    benchmark::RegisterBenchmark((std::string("Idle/") + kind).c_str(), BM_Idle, std::string(kind))
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::RegisterBenchmark("Latency/app", BM_Latency)
      ->UseManualTime()
      ->Iterations(1)
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  if (g_figures.count("app.start_ms") && g_figures.count("empty.start_ms")) {
    const double start = g_figures["app.start_ms"] / g_figures["empty.start_ms"];
    const double memory = g_figures["app.rss_mib"] / g_figures["empty.rss_mib"];
    std::printf(
        "start to first paint (medians): app %.1f ms, empty window %.1f ms, ratio %.2f (target <= "
        "1.5)\n",
        g_figures["app.start_ms"], g_figures["empty.start_ms"], start);
    if (g_figures.count("label.start_ms")) {
      std::printf("  (an empty window with one text label: %.1f ms; app / that: %.2f)\n",
                  g_figures["label.start_ms"],
                  g_figures["app.start_ms"] / g_figures["label.start_ms"]);
    }
    std::printf("peak memory: app %.1f MiB, empty window %.1f MiB, ratio %.2f (target <= 1.5)\n",
                g_figures["app.rss_mib"], g_figures["empty.rss_mib"], memory);
  }
  if (g_figures.count("app.idle_percent")) {
    std::printf("idle CPU: app %.3f %% of a core, empty window %.3f %%, ratio %.2f (target <= 3)\n",
                g_figures["app.idle_percent"], g_figures["empty.idle_percent"],
                g_figures["app.idle_percent"] / g_figures["empty.idle_percent"]);
    std::printf(
        "idle main-thread wakeups: app %.2f/s (%.2f frames/s), empty window %.2f/s (target <= "
        "2/s)\n",
        g_figures["app.wakeups"], g_figures["app.frames"], g_figures["empty.wakeups"]);
  }
  if (g_figures.count("queued_median_us")) {
    std::printf(
        "queued from a thread to run: median %.0f us, p99 %.0f us (target: median <= 1000 us)\n",
        g_figures["queued_median_us"], g_figures["queued_p99_us"]);
    std::printf(
        "delayed, late after its due time: median %.0f us, p99 %.0f us (target: median <= 1000 "
        "us)\n",
        g_figures["delayed_median_us"], g_figures["delayed_p99_us"]);
  }
  return 0;
}
