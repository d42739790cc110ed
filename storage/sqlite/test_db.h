// TestDb: the scene component that checks the shipped database at start-up. At its first frame
// it opens "<shipped data>/save/SaveData.db" through a short-lived table mapper, reads record 4
// of CharacterData and writes "CharacterData" (a record came back) or "Null" (none did) as an
// information line to the console log. A failing statement ends the step; the engine reports it.
//
// Ownership: `img` is a non-owning reference to an image widget of the scene (filled by the
// screen layout, unused here). The mapper lives only for TestConnectDb.
// Threads: main thread only (engine hooks).
#pragma once

#include "host/component.h"
#include "host/widgets.h"

namespace creel {

class TestDb : public host::Component {
 public:
  host::Image* img = nullptr;

  void TestConnectDb();

 protected:
  void WhenFirstFrame() override;
  void EachFrame() override {}
};

}  // namespace creel
