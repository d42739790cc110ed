/*
 * Drives an Engine through Start and Frame and checks what its components, widgets and clock do.
 * Most tests attach Probe components that append each hook call to a shared journal, then compare
 * that journal with the expected order; clearing it between steps isolates the hooks of the next
 * step. The failure tests read error lines through a ConsoleCapture instead. Engine::Current,
 * Application and FrameClock are reached through static calls, so a test that leaves them changed
 * could affect the next one.
 */
#include "host/engine.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "host/console_log.h"
#include "host/platform.h"

namespace creel::host {
namespace {

// Records every hook call as "name:hook" into a shared journal.
class Probe : public Component {
 public:
  // The journal is held by reference, so it must outlive the component: the tests declare it
  // before the engine, which is therefore destroyed first.
  Probe(std::vector<std::string>& journal, std::string name)
      : journal_(journal), name_(std::move(name)) {}
  bool fail_first_frame = false;

 protected:
  void WhenCreated() override { journal_.push_back(name_ + ":created"); }
  void WhenFirstFrame() override {
    journal_.push_back(name_ + ":first");
    // Thrown after the journal entry, so the failed call is still recorded.
    if (fail_first_frame) throw std::runtime_error("first frame failed");
  }
  void WhenEnabled() override { journal_.push_back(name_ + ":enabled"); }
  void WhenDisabled() override { journal_.push_back(name_ + ":disabled"); }
  void EachFrame() override { journal_.push_back(name_ + ":frame"); }

 private:
  std::vector<std::string>& journal_;
  std::string name_;
};

TEST(Engine, CreationHooksAllRunBeforeEnableAndFirstFrame) {
  std::vector<std::string> journal;
  Engine engine;
  SceneObject& a = engine.CreateObject("a");
  a.AddComponent<Probe>(journal, "A");
  a.CreateChild("b").AddComponent<Probe>(journal, "B");
  engine.Start();
  engine.Frame(0.0F);
  // Hooks run in phases across the whole scene, not object by object: B is created before A is
  // enabled, and both first-frame hooks come before either EachFrame.
  EXPECT_EQ(journal, (std::vector<std::string>{"A:created", "B:created", "A:enabled", "B:enabled",
                                               "A:first", "B:first", "A:frame", "B:frame"}));
  journal.clear();
  engine.Frame(0.1F);
  EXPECT_EQ(journal, (std::vector<std::string>{"A:frame", "B:frame"}));
}

TEST(Engine, HiddenObjectIsCreatedButNotEnabledUntilShown) {
  std::vector<std::string> journal;
  Engine engine;
  SceneObject& parent = engine.CreateObject("parent");
  SceneObject& child = parent.CreateChild("child");
  child.AddComponent<Probe>(journal, "C");
  parent.SetShown(false);
  engine.Start();
  engine.Frame(0.0F);
  EXPECT_EQ(journal, (std::vector<std::string>{"C:created"}));
  // IsShown reports the object's own flag, while IsVisible also depends on its ancestors, so
  // hiding the parent changes only the second.
  EXPECT_TRUE(child.IsShown());
  EXPECT_FALSE(child.IsVisible());

  journal.clear();
  parent.SetShown(true);
  engine.Frame(0.1F);
  EXPECT_EQ(journal, (std::vector<std::string>{"C:enabled", "C:first", "C:frame"}));

  journal.clear();
  child.SetShown(false);
  child.SetShown(false);   // no change, no hook
  parent.SetShown(false);  // child already hidden: its state does not change
  // No Frame has run since the clear, so WhenDisabled is called from within SetShown itself.
  EXPECT_EQ(journal, (std::vector<std::string>{"C:disabled"}));
  child.SetShown(true);  // parent still hidden
  EXPECT_EQ(journal, (std::vector<std::string>{"C:disabled"}));
}

TEST(Engine, FirstFrameRunsOnceEvenAcrossReenabling) {
  std::vector<std::string> journal;
  Engine engine;
  SceneObject& object = engine.CreateObject("o");
  object.AddComponent<Probe>(journal, "P");
  engine.Start();
  engine.Frame(0.0F);
  object.SetShown(false);
  object.SetShown(true);
  // Drops the entries of the hide and show above, so a repeated "P:first" would be the only thing
  // to spoil the comparison.
  journal.clear();
  engine.Frame(0.1F);
  EXPECT_EQ(journal, (std::vector<std::string>{"P:frame"}));
}

TEST(Engine, ComponentAddedAfterStartIsCreatedAndEnabledAtOnce) {
  std::vector<std::string> journal;
  Engine engine;
  engine.Start();
  EXPECT_TRUE(Application::IsRunning());
  EXPECT_EQ(Engine::Current(), &engine);
  SceneObject& late = engine.CreateObject("late");
  late.AddComponent<Probe>(journal, "L");
  EXPECT_EQ(journal, (std::vector<std::string>{"L:created", "L:enabled"}));
  engine.Frame(1.0F);
  EXPECT_EQ(journal.back(), "L:frame");
}

TEST(Engine, FailingHookIsLoggedAndOthersGoOn) {
  ConsoleCapture console;
  std::vector<std::string> journal;
  Engine engine;
  auto& first = engine.CreateObject("x").AddComponent<Probe>(journal, "X");
  first.fail_first_frame = true;
  engine.CreateObject("y").AddComponent<Probe>(journal, "Y");
  engine.Start();
  engine.Frame(0.0F);
  EXPECT_EQ(console.Texts(ConsoleLevel::Error), std::vector<std::string>{"first frame failed"});
  EXPECT_EQ(journal.back(), "Y:frame");
}

TEST(Engine, ButtonHandlerFailureEndsThatHandlerOnly) {
  ConsoleCapture console;
  Engine engine;
  auto& button = engine.CreateObject("b").SetWidget<Button>("OK");
  int ran = 0;
  // Registered before the counting handler, so ran reaching 1 shows that the click carried on past
  // the exception.
  button.AddHandler([] { throw std::runtime_error("boom"); });
  button.AddHandler([&ran] { ++ran; });
  button.Click();
  EXPECT_EQ(ran, 1);
  EXPECT_EQ(console.Texts(ConsoleLevel::Error), std::vector<std::string>{"boom"});
}

TEST(Engine, FrameSetsTheClockAndWidgetsBumpTheRevision) {
  Engine engine;
  engine.Start();
  engine.Frame(2.5F);
  EXPECT_FLOAT_EQ(FrameClock::Now(), 2.5F);

  SceneObject& root = engine.CreateObject("root");
  auto& label = root.CreateChild("label").SetWidget<TextLabel>("a");
  // Taken after the label exists, so only the SetText calls below can move it: setting the same
  // text leaves it equal, a different text raises it.
  const auto before = SceneRevision::Current();
  label.SetText("a");
  EXPECT_EQ(SceneRevision::Current(), before);
  label.SetText("b");
  EXPECT_GT(SceneRevision::Current(), before);
  EXPECT_EQ(&root.Child(0), root.Find("label"));
  EXPECT_THROW((void)root.Child(1), std::out_of_range);
  EXPECT_EQ(root.Child(0).GetWidget<TextLabel>(), &label);
  EXPECT_EQ(root.Child(0).GetWidget<Button>(), nullptr);
}

// A live clock (frames on demand): between frames it reads the time since StartLive, within a
// frame it holds that frame's value, also when read from another thread; a hook that throws
// still ends the frame's hold.
TEST(Engine, ALiveClockRunsBetweenFramesAndHoldsStillWithinOne) {
  // Samples the clock twice per frame, the second time from another thread after a 20 ms sleep. A
  // clock still running would give two different values, so equal samples prove the hold.
  class ClockProbe : public Component {
   public:
    std::vector<float> seen;
    bool fail = false;

   protected:
    void EachFrame() override {
      seen.push_back(FrameClock::Now());
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      float other = -1.0F;
      std::thread([&other] { other = FrameClock::Now(); }).join();
      seen.push_back(other);
      if (fail) throw std::runtime_error("frame failed");
    }
  };
  Engine engine;
  auto& probe = engine.CreateObject("probe").AddComponent<ClockProbe>();
  engine.Start();
  FrameClock::StartLive();
  // On the normal path StopLive runs twice, once explicitly near the end and once here, so it has
  // to tolerate a repeated call.
  struct StopLive {
    ~StopLive() { FrameClock::StopLive(); }  // also when a check ends the test early
  } const stop_live;
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  const float between = FrameClock::Now();
  // The 30 ms sleep gives the lower bound. The wide upper bound allows for a slow machine yet
  // still rejects a reading that does not count from StartLive.
  EXPECT_GE(between, 0.03F);
  EXPECT_LT(between, 60.0F);
  engine.Frame(0.01F);  // a frame's own value wins inside it
  ASSERT_EQ(probe.seen.size(), 2U);
  EXPECT_FLOAT_EQ(probe.seen[0], 0.01F);
  EXPECT_FLOAT_EQ(probe.seen[1], 0.01F);
  // A clock stuck at the frame's 0.01 would fail here, since between is at least 0.03.
  EXPECT_GT(FrameClock::Now(), between);  // live again after the frame

  probe.fail = true;
  engine.Frame(0.02F);
  EXPECT_GT(FrameClock::Now(), between);  // the failed frame let go of its clock too
  FrameClock::StopLive();
  EXPECT_FLOAT_EQ(FrameClock::Now(), 0.02F);  // not live: the value last set
}

TEST(Engine, DestroyingTheStartedEngineEndsTheApplication) {
  {
    Engine engine;
    engine.Start();
    EXPECT_TRUE(Application::IsRunning());
  }
  // Checked outside the inner scope, because the engine's destructor is what resets both the
  // running flag and the current engine.
  EXPECT_FALSE(Application::IsRunning());
  EXPECT_EQ(Engine::Current(), nullptr);
}

}  // namespace
}  // namespace creel::host
