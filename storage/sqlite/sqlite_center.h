// SqliteCenter: an empty scene component; its first-frame and per-frame hooks do nothing.
// Owned by its scene object. Threads: main thread only.
#pragma once

#include "host/component.h"

namespace creel {

class SqliteCenter : public host::Component {
 protected:
  void WhenFirstFrame() override {}
  void EachFrame() override {}
};

}  // namespace creel
