#include "host/engine.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "host/console_log.h"
#include "host/platform.h"

namespace creel::host {
namespace {

// Records every hook call as "name:hook" into a shared journal.
class Probe : public Component {
 public:
  Probe(std::vector<std::string>& journal, std::string name) : journal_(journal), name_(std::move(name)) {}
  bool fail_first_frame = false;

 protected:
  void WhenCreated() override { journal_.push_back(name_ + ":created"); }
  void WhenFirstFrame() override {
    journal_.push_back(name_ + ":first");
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
  EXPECT_TRUE(child.IsShown());
  EXPECT_FALSE(child.IsVisible());

  journal.clear();
  parent.SetShown(true);
  engine.Frame(0.1F);
  EXPECT_EQ(journal, (std::vector<std::string>{"C:enabled", "C:first", "C:frame"}));

  journal.clear();
  child.SetShown(false);
  child.SetShown(false);  // no change, no hook
  parent.SetShown(false);  // child already hidden: its state does not change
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

TEST(Engine, DestroyingTheStartedEngineEndsTheApplication) {
  {
    Engine engine;
    engine.Start();
    EXPECT_TRUE(Application::IsRunning());
  }
  EXPECT_FALSE(Application::IsRunning());
  EXPECT_EQ(Engine::Current(), nullptr);
}

}  // namespace
}  // namespace creel::host
